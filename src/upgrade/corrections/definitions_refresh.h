// SPDX-License-Identifier: MIT
#pragma once

#include "platform/variant.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace vostry::upgrade {

// The form in which the database keeps the definitions file's date: ISO 8601
// with the offset from UTC ("2026-03-07T14:05:09+01:00"), so that it names
// one instant in every time zone, also in the hour repeated when summer time
// ends.
QString IniDateText(const QDateTime& when);
// A stored definitions-file date in any of the forms databases hold: this
// engine's ISO 8601 form with its offset ("Z" or "+hh:mm"), and the older
// forms without one, read as local time: "yyyy-MM-dd HH:mm:ss", the US form
// with AM/PM, or a date alone. Nothing when the value is Null or cannot be
// read.
std::optional<QDateTime> ParseIniDate(const Variant& stored);
// Export versions compared number by number ("10.0.0" above "2.1.0"); an
// empty text is below every other. -1, 0 or 1.
int CompareVersions(const QString& a, const QString& b);

} // namespace vostry::upgrade
