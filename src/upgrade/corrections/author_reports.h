// SPDX-License-Identifier: MIT
#pragma once

// Findings of the corrections that only the author can settle (a condact
// number that the adventure's own action holds, an entry naming a condact
// the table lacks): the report window says what and where once, and the
// adventure file keeps which findings it was told of, in a table of ours
// that no catalog listing shows. A finding that changes is reported again.

#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace vostry::upgrade {

// Whether the finding of the correction was reported on an earlier opening.
bool AlreadyReported(UpgradeSession& s, int correction, const QString& finding);
// Shows the report and records the finding (on a file that cannot be
// written it is only shown, and shown again next time).
void ReportOnce(UpgradeSession& s, int correction, const QString& finding, const QString& caption,
                const QString& text);

// Whether correction 17 removes the old formatting actions (BOLD, ITALIC,
// UNDLINE and FONT at 284 to 287): BOLD is at its old number.
bool OldFormattingActionsGo(UpgradeSession& s);

// An action the corrections add under a fixed number.
struct AddedAction {
    int16_t number;
    QString name;
};
// The numbers of the actions that the adventure's own condacts hold, as
// "283 SPARKLE, 287 GLOW"; the old formatting actions, where correction 17
// removes them first, hold none.
QString HeldNumbers(UpgradeSession& s, const std::vector<AddedAction>& actions);
// Whether at least one of the numbers is free for its action.
bool AnyNumberFree(UpgradeSession& s, const std::vector<AddedAction>& actions);
// Reports, once, that the action `missing` could not be added because its
// numbers are held.
void ReportHeldNumbers(UpgradeSession& s, int correction, const QString& missing,
                       const std::vector<AddedAction>& actions);

} // namespace vostry::upgrade
