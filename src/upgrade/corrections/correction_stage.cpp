// SPDX-License-Identifier: MIT
// The correction stage: the register of the numbered data corrections.
#include "upgrade/corrections/corrections.h"
#include "upgrade/levels/level_stages.h"

namespace vostry {
namespace upgrade {
namespace {

// The tests and fixes of the corrections are built one group at a time;
// until a correction's are, its test finds nothing and its fix changes
// nothing, so the register, its order and the loop are already the final
// ones.
bool notBuiltYet(UpgradeSession&) {
    return false;
}
void fixNotBuiltYet(UpgradeSession&) {}

const std::map<int, CorrectionWork>& builtWork() {
    static const std::map<int, CorrectionWork> work = [] {
        auto all = CorrectionWork1To25();
        all.merge(CorrectionWork3And26To50());
        return all;
    }();
    return work;
}

Correction correction(int number, const char* title, bool hasFix = true) {
    const auto& work = builtWork();
    if (const auto it = work.find(number); it != work.end())
        return {number, QString::fromLatin1(title), it->second.pending, it->second.fix};
    return {number, QString::fromLatin1(title), notBuiltYet,
            hasFix ? Step(fixNotBuiltYet) : Step()};
}

} // namespace

const std::vector<Correction>& CorrectionRegister() {
    static const std::vector<Correction> corrections = {
        correction(1, "1 - Invalid Parameter 1 for PUTO"),
        correction(2, "2 - Change of 'any key' to 'ENTER'"),
        correction(3, "3 - Add of Flags 256 to 275"),
        correction(4, "4 - Duplicate FieldNames in Tables"),
        correction(5, "5 - Invalid TableName for Table 14"),
        correction(6, "6 - Invalid TableName for Table 15"),
        correction(7, "7 - Setting Allow Zero Length in Table 12"),
        correction(8, "8 - Invalid Location Words in CondActs"),
        // 9 has neither test nor fix; 10, 12 and 13 keep only their tests.
        correction(10, "10 - Removed", false),
        correction(11, "11 - Invalid Line delimiters in Descriptions"),
        correction(12, "12 - Removed", false),
        correction(13, "13 - Removed", false),
        correction(14, "14 - Colors, Font Name or Size not correct for new default fonts & colors"),
        correction(15, "15 - Action FNTSIZE needs added"),
        correction(16, "16 - Action CHARSET needs parameter 1 maxval changed"),
        correction(17, "17 - Remove the BOLD, ITALIC, UNDLINE, & FONT Actions"),
        correction(18, "18 - Change of strOldChr to strCurChr"),
        correction(19, "19 - Action BRIGHT needs added"),
        correction(20, "20 - Change in MaxVal1 for PAPER"),
        correction(21, "21 - Check for Invalid descriptions"),
        correction(22, "22 - Add of Characters & Pictures option to DataBases Table"),
        correction(23, "23 - Add of FLASH, INVERSE, & OVER Actions"),
        correction(24, "24 - Add of Special Font Sizes"),
        correction(25, "25 - Setting up Adventype & Graphics"),
        correction(26, "26 - Duplicate keys in datasets"),
        correction(27, "27 - Moved flags 256-275 to 1000-1019 and added more flags up to 1024"),
        correction(28, "28 - Corrected flags 28 & 255 If they were 'System'"),
        correction(29, "29 - Check CondActs for flags 256-275"),
        correction(30, "30 - Add of actions AGAIN, OOPS, AUTODEC, & AUTOINC"),
        correction(31, "31 - Add of actions MESF, MESSGF, & SYSMSGF"),
        correction(50, "50 - .Ini file changed(Table attributes or CA SubNames or Pages)"),
    };
    return corrections;
}

const Correction& MissingColumnsStep() {
    static const Correction step = [] {
        const CorrectionWork work = MissingColumnsWork();
        return Correction{0, QStringLiteral("Columns of the current layout"), work.pending,
                          work.fix};
    }();
    return step;
}

} // namespace upgrade

void DoDBCorrections(UpgradeSession& s, const QString& /*DBPath*/, bool ShowProgress) {
    // The stage works on strDBPath itself, which its caller passes.
    upgrade::RunMendingStep(s, upgrade::MissingColumnsStep(), ShowProgress);
    upgrade::RunCorrectionStage(s, upgrade::CorrectionRegister(), ShowProgress);
}

} // namespace vostry
