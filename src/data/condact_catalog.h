// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <span>

namespace vostry {

// The kind of a condact parameter, as the condact definitions store it in
// `caparam1` and `caparam2`. Only these kinds exist: everything that is not
// a location, a vocabulary word or a flag (objects, messages, values,
// colours, table numbers) is a plain number up to the parameter's maximum.
enum class ParamKind : int16_t {
    None = 0,
    Location = 1, // with maximum 255 it also takes NOTCR, WORN, CARRIED and HERE in condact text
    Word = 8,     // a vocabulary word; only ever the first parameter
    Flag = 9,     // maximum -1
    Number = 10,
};

// One condition or action: its number, its name as written in condact texts
// (upper case) and as shown in mixed case, and its parameters.
struct CondActDef {
    int16_t number;
    const char* name;
    const char* subName;
    int16_t paramCount;
    ParamKind kind1;
    int16_t max1;
    ParamKind kind2;
    int16_t max2;
    // The vocabulary type that the word parameter is looked up as (1 adverb,
    // 2 noun, 3 adjective, 4 preposition); -1 for condacts without one.
    int16_t wordType;

    constexpr bool IsCondition() const { return number < 200; }
};

namespace condact_detail {
constexpr int16_t kMaxNumber = 32767;
constexpr CondActDef None0(int16_t n, const char* name, const char* sub) {
    return {n, name, sub, 0, ParamKind::None, 0, ParamKind::None, 0, -1};
}
constexpr CondActDef One(int16_t n, const char* name, const char* sub, ParamKind k, int16_t max) {
    return {n, name, sub, 1, k, max, ParamKind::None, 0, -1};
}
constexpr CondActDef Two(int16_t n, const char* name, const char* sub, ParamKind k1, int16_t max1,
                         ParamKind k2, int16_t max2) {
    return {n, name, sub, 2, k1, max1, k2, max2, -1};
}
constexpr CondActDef WordCond(int16_t n, const char* name, const char* sub, int16_t vocType) {
    return {n, name, sub, 1, ParamKind::Word, 255, ParamKind::None, 0, vocType};
}
// A location parameter with maximum 251 names a place; with maximum 255 it
// also takes the location codes (252 not created .. 255 here).
constexpr ParamKind L = ParamKind::Location;
constexpr ParamKind F = ParamKind::Flag;
constexpr ParamKind N = ParamKind::Number;
} // namespace condact_detail

// Every condition (101 to 128 and 150) and action (201 to 294), in number
// order. The parameter counts are the ones the interpreter steps over.
inline constexpr std::array<CondActDef, 123> kCondActs = [] {
    using namespace condact_detail;
    return std::array<CondActDef, 123>{{
        One(101, "AT", "At", L, 251),
        One(102, "NOTAT", "NotAt", L, 251),
        One(103, "ATGT", "AtGt", L, 251),
        One(104, "ATLT", "AtLt", L, 251),
        One(105, "PRESENT", "Present", N, 255),
        One(106, "ABSENT", "Absent", N, 255),
        One(107, "WORN", "Worn", N, 255),
        One(108, "NOTWORN", "NotWorn", N, 255),
        One(109, "CARRIED", "Carried", N, 255),
        One(110, "NOTCARR", "NotCarr", N, 255),
        Two(111, "ISAT", "IsAt", N, 255, L, 255),
        Two(112, "ISNOTAT", "IsNotAt", N, 255, L, 255),
        One(113, "ZERO", "Zero", F, -1),
        One(114, "NOTZERO", "NotZero", F, -1),
        Two(115, "EQ", "Eq", F, -1, N, kMaxNumber),
        Two(116, "NOTEQ", "NotEq", F, -1, N, kMaxNumber),
        Two(117, "GT", "Gt", F, -1, N, kMaxNumber),
        Two(118, "LT", "Lt", F, -1, N, kMaxNumber),
        Two(119, "SAME", "Same", F, -1, F, -1),
        Two(120, "NOTSAME", "NotSame", F, -1, F, -1),
        WordCond(121, "ADJECT1", "Adject1", 3),
        WordCond(122, "ADVERB", "Adverb", 1),
        WordCond(123, "PREP", "Prep", 4),
        WordCond(124, "NOUN2", "Noun2", 2),
        WordCond(125, "ADJECT2", "Adject2", 3),
        One(126, "CHANCE", "Chance", N, 100),
        None0(127, "TIMEOUT", "TimeOut"),
        One(128, "YESNO", "YesNo", N, kMaxNumber),
        None0(150, "QUIT", "Quit"),

        One(201, "GET", "Get", N, 255),
        One(202, "DROP", "Drop", N, 255),
        One(203, "WEAR", "Wear", N, 255),
        One(204, "REMOVE", "Remove", N, 255),
        One(205, "CREATE", "Create", N, 255),
        One(206, "DESTROY", "Destroy", N, 255),
        Two(207, "SWAP", "Swap", N, 255, N, 255),
        Two(208, "PLACE", "Place", N, 255, L, 255),
        One(209, "PUTO", "PutO", L, 255),
        Two(210, "PUTIN", "PutIn", N, 255, N, 255),
        Two(211, "TAKEOUT", "TakeOut", N, 255, N, 255),
        None0(212, "DROPALL", "DropAll"),
        None0(213, "AUTOG", "AutoG"),
        None0(214, "AUTOD", "AutoD"),
        None0(215, "AUTOW", "AutoW"),
        None0(216, "AUTOR", "AutoR"),
        One(217, "AUTOP", "AutoP", N, 255),
        One(218, "AUTOT", "AutoT", N, 255),
        Two(219, "COPYOO", "CopyOO", N, 255, N, 255),
        Two(220, "COPYOF", "CopyOF", N, 255, F, -1),
        Two(221, "COPYFO", "CopyFO", F, -1, N, 255),
        None0(222, "WHATO", "WhatO"),
        Two(223, "WEIGH", "Weigh", N, 255, F, -1),
        One(224, "SET", "Set", F, -1),
        One(225, "CLEAR", "Clear", F, -1),
        Two(226, "PLUS", "Plus", F, -1, N, kMaxNumber),
        Two(227, "MINUS", "Minus", F, -1, N, kMaxNumber),
        Two(228, "LET", "Let", F, -1, N, kMaxNumber),
        Two(229, "ADD", "Add", F, -1, F, -1),
        Two(230, "SUB", "Sub", F, -1, F, -1),
        Two(231, "COPYFF", "CopyFF", F, -1, F, -1),
        One(232, "RANDOM", "Random", F, -1),
        One(233, "MOVE", "Move", F, -1),
        One(234, "GOTO", "Goto", L, 251),
        One(235, "WEIGHT", "Weight", F, -1),
        Two(236, "ABILITY", "Ability", N, 255, N, kMaxNumber),
        Two(237, "MODE", "Mode", N, 255, N, 255),
        One(238, "LINE", "Line", N, 255),
        One(239, "GRAPHIC", "Graphic", N, 255),
        One(240, "PROMPT", "Prompt", N, kMaxNumber),
        One(241, "INPUT", "Input", N, 255),
        Two(242, "TIME", "Time", N, 255, N, 255),
        None0(243, "PROTECT", "Protect"),
        One(244, "PRINT", "Print", F, -1),
        None0(245, "TURNS", "Turns"),
        None0(246, "SCORE", "Score"),
        None0(247, "CLS", "Cls"),
        None0(248, "NEWLINE", "NewLine"),
        One(249, "MES", "Mes", N, kMaxNumber),
        One(250, "MESSAGE", "Message", N, kMaxNumber),
        One(251, "SYSMESS", "SysMess", N, kMaxNumber),
        One(252, "PICTURE", "Picture", N, kMaxNumber),
        One(253, "PAPER", "Paper", N, 15),
        One(254, "INK", "Ink", N, 15),
        One(255, "BORDER", "Border", N, 15),
        One(256, "CHARSET", "CharSet", N, 4),
        None0(257, "SAVEAT", "SaveAt"),
        None0(258, "BACKAT", "BackAt"),
        Two(259, "PRINTAT", "PrintAt", N, 255, N, 255),
        None0(260, "LISTOBJ", "ListObj"),
        One(261, "LISTAT", "ListAt", L, 255),
        None0(262, "INVEN", "Inven"),
        None0(263, "DESC", "Desc"),
        None0(264, "END", "End"),
        None0(265, "DONE", "Done"),
        None0(266, "NOTDONE", "NotDone"),
        None0(267, "OK", "Ok"),
        None0(268, "SAVE", "Save"),
        None0(269, "LOAD", "Load"),
        None0(270, "RAMSAVE", "RamSave"),
        One(271, "RAMLOAD", "RamLoad", F, -1),
        None0(272, "ANYKEY", "AnyKey"),
        One(273, "PAUSE", "Pause", N, 255),
        None0(274, "PARSE", "Parse"),
        None0(275, "NEWTEXT", "NewText"),
        Two(276, "BEEP", "Beep", N, 255, N, 255),
        One(277, "PROCESS", "Process", N, 256),
        One(278, "DOALL", "DoAll", L, 255),
        One(279, "RESET", "Reset", L, 251),
        One(280, "EXTERN", "Extern", N, 255),
        One(281, "SCRIPT", "Script", N, 255),
        One(282, "SOUND", "Sound", N, 127),
        One(283, "FNTSIZE", "FntSize", N, 24),
        One(284, "BRIGHT", "Bright", N, 1),
        One(285, "FLASH", "Flash", N, 1),
        One(286, "INVERSE", "Inverse", N, 1),
        One(287, "OVER", "Over", N, 1),
        None0(288, "AGAIN", "Again"),
        One(289, "OOPS", "Oops", N, 10),
        Two(290, "AUTODEC", "AutoDec", F, -1, N, 10),
        Two(291, "AUTOINC", "AutoInc", F, -1, N, 10),
        One(292, "MESF", "MesF", F, -1),
        One(293, "MESSGF", "MessgF", F, -1),
        One(294, "SYSMSGF", "SysMsgF", F, -1),
    }};
}();

// Every condact, in number order.
std::span<const CondActDef> AllCondActs();
// The condact with that number, or nullptr.
const CondActDef* FindCondAct(int number);
// The condact with that name (without regard to case), or nullptr.
const CondActDef* FindCondAct(QStringView name);

} // namespace vostry
