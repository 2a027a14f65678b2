// SPDX-License-Identifier: MIT
#pragma once

#include "upgrade/framework/stage_frame.h"

#include <vector>

namespace vostry {

// The stages of the schema upgrade chain. Each re-keys the database, brings
// its levels up to date and always ends by calling the next; the last level
// stage hands over to the correction stage, which returns to the caller.
void UpgradeDB1To10(UpgradeSession& s);
void UpgradeDB11To20(UpgradeSession& s);
void UpgradeDB21To31(UpgradeSession& s);
void UpgradeDB32To44(UpgradeSession& s);
void UpgradeDB45To50(UpgradeSession& s);
void DoDBCorrections(UpgradeSession& s, const QString& DBPath, bool ShowProgress);

namespace upgrade {
// Detection tests of the level tables, on the field dictionary (table 12).
inline Test whenNoRow(const char* where) {
    return MissingWhenNoRow(QString::fromLatin1(where));
}
inline Test whenRow(const char* where) {
    return MissingWhenRow(QString::fromLatin1(where));
}

// The level tables of the stages, in detection order.
const std::vector<Level>& Levels1To10();
const std::vector<Level>& Levels11To20();
const std::vector<Level>& Levels21To31();
const std::vector<Level>& Levels32To44();
const std::vector<Level>& Levels45To50();
// Every level of every stage, in the order the chain runs them.
std::vector<const Level*> AllLevels();
// The register of the data corrections, in the order their tests run.
const std::vector<Correction>& CorrectionRegister();
// The step before the corrections that adds the columns of the current
// layout that the adventure lacks.
const Correction& MissingColumnsStep();
} // namespace upgrade

} // namespace vostry
