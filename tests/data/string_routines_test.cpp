// SPDX-License-Identifier: MIT
#include "data/string_routines.h"

#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"

#include "test_support.h"
#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <memory>

namespace vostry {
namespace {

// An underscore stands for a blank, so that blanks at the ends and in runs can be counted by eye.
// A text passed through here cannot contain a real underscore.
QString Blank(const char* s) {
    return QString::fromUtf8(s).replace(u'_', u' ');
}

// A runtime whose clock stands at the given second and whose generator
// starts from a fixed seed.
std::unique_ptr<Runtime> MakeRuntime(int second, uint32_t seed) {
    auto rt = std::make_unique<Runtime>(
        std::make_unique<ManualClock>(QDateTime(QDate(2024, 3, 9), QTime(14, 30, second))));
    rt->random().Seed(seed);
    return rt;
}

// Every character with a code from 32 to 126, in code order.
QString Printable() {
    QString s;
    for (int c = 32; c <= 126; ++c)
        s.append(QChar(c));
    return s;
}

// start counts from 1 but expected counts from 0. A needle that is not found gives the length of
// the haystack, which no real hit of a non-empty needle can reach.
struct IndexOfCase {
    const char* needle;
    const char* haystack;
    int16_t start;
    int16_t expected;
};

TEST(StringRoutinesTest, IndexOfCountsFromOneAndAnswersTheLengthWhenNotFound) {
    const IndexOfCase cases[] = {
        {"b", "abc", 1, 1},  {"x", "abc", 1, 3},    {"a", "abca", 2, 3}, {"a", "abca", 1, 0},
        {"B", "abc", 1, 3},  {"c", "abc", 3, 2},    {"c", "abc", 4, 3},  {"c", "abc", 99, 3},
        {"bc", "abc", 1, 1}, {"abcd", "abc", 1, 3}, {"a", "", 1, 0},
    };
    for (const auto& c : cases) {
        const QString needle = QString::fromUtf8(c.needle);
        const QString haystack = QString::fromUtf8(c.haystack);
        SCOPED_TRACE(QString("%1 in %2 from %3").arg(needle, haystack).arg(c.start).toStdString());
        EXPECT_EQ(IndexOf(needle, haystack, c.start), c.expected);
        EXPECT_EQ(Contains(needle, haystack, c.start), c.expected != haystack.size());
    }
}

struct SubStrCase {
    const char* text;
    int16_t start;
    int16_t length;
    const char* expected;
};

TEST(StringRoutinesTest, SubStrTakesAZeroBasedStart) {
    // A negative length means up to the end, so both -1 and -5 take the rest. A length that is too
    // great is cut short ("ef" for 10 characters from position 4), and a start at or past the end
    // gives an empty text.
    const SubStrCase cases[] = {
        {"abcdef", 2, 3, "cde"}, {"abcdef", 2, -1, "cdef"}, {"abc", 5, 1, ""},
        {"abc", 3, -1, ""},      {"abcdef", 0, 0, ""},      {"abcdef", 4, 10, "ef"},
        {"abc", 0, -5, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.text).arg(c.start).arg(c.length).toStdString());
        EXPECT_EQ(SubStr(QString::fromUtf8(c.text), c.start, c.length),
                  QString::fromUtf8(c.expected));
    }
}

struct GetFieldCase {
    int16_t index;
    QString delimiter;
    QString text;
    QString expected;
};

TEST(StringRoutinesTest, GetFieldAnswersTheDelimiterPastTheLastField) {
    const QString nul(QChar(0));
    // A returned delimiter tells that the field does not exist, while "a,b," has a real field 2
    // that is empty. With Chr(0) as the delimiter, a field missing from a non-empty text gives an
    // empty text instead. An empty delimiter splits nothing, so the whole text is field 0.
    const GetFieldCase cases[] = {
        {0, ",", "a,b,c", "a"},    {1, ",", "a,b,c", "b"},
        {2, ",", "a,b,c", "c"},    {3, ",", "a,b,c", ","},
        {1, ",", "a,,c", ""},      {2, ",", "a,b,", ""},
        {0, ",", "", ""},          {1, ",", "", ","},
        {5, nul, "a", ""},         {1, nul, QString("a") + nul + "b", "b"},
        {1, nul, "", nul}, // an empty text answers the delimiter even when it is Chr(0)
        {1, "::", "x::y::z", "y"}, {3, "::", "x::y::z", "::"},
        {1, "A", "xaxAy", "y"}, // exact comparison
        {0, "", "abc", "abc"},     {1, "", "abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QString("%1 of '%2' at '%3'").arg(c.index).arg(c.text, c.delimiter).toStdString());
        EXPECT_EQ(GetField(c.index, c.delimiter, c.text), c.expected);
    }
}

TEST(StringRoutinesTest, IndexInListIsExactAndCountsFromZero) {
    const QString ops = QString::fromLatin1(kStrOpNames);
    // The first match wins, so "b" in "a,b,b" gives 1. An empty item is found between two commas,
    // yet an empty list has no items at all and gives -1 even for it.
    struct {
        const char* item;
        QString list;
        int16_t expected;
    } const cases[] = {
        {"LOWERCASE", ops, 0}, {"TRIM", ops, 2},   {"UNSCRAMBLERR", ops, 14},
        {"trim", ops, -1},     {" TRIM", ops, -1}, {"", ops, -1},
        {"a", "", -1},         {"", "", -1},       {"b", "a,b,b", 1},
        {"", "a,,b", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(IndexInList(QString::fromUtf8(c.item), ",", c.list), c.expected);
    }
}

// IndexInList answers with a position in this list, so inserting or moving a name would change the
// number of the ones behind it.
TEST(StringRoutinesTest, OperationNamesKeepTheirOrder) {
    EXPECT_STREQ(kStrOpNames, "LOWERCASE,UPCASE,TRIM,COLLAPSE,COMPRESS,SCRAMBLE,UNSCRAMBLE,"
                              "SCRAMBLEC,UNSCRAMBLEC,CRYPT,UNCRYPT,ENCODE,UNENCODE,SCRAMBLERR,"
                              "UNSCRAMBLERR");
}

struct OpsCase {
    QString text;
    const char* ops;
    QString expected;
};

TEST(StringRoutinesTest, ApplyStrOpsAppliesExactlyMatchedNamesLeftToRight) {
    auto rt = MakeRuntime(0, 1);
    // Each operation works on the result of the one before it. With a blank, a tab and a blank
    // before Hi, compress makes one blank of the gap and trim then removes it; trim first would
    // stop at the tab, and compress would leave a blank there. Unknown names are passed over.
    // scramblec replaces each letter by a fixed one: both h of "lighthouse" become k.
    const OpsCase cases[] = {
        {Blank("__Hello___World__"), "compress,trim", "Hello World"},
        {Blank("__Hello___World__"), "compress", Blank("_Hello_World_")},
        // The lists the engine passes itself, spelt otherwise: the same.
        {Blank("__Hello___World__"), "COMPRESS,Trim", "Hello World"},
        {Blank("_\t_Hi_\x01_"), "Compress", Blank("_Hi_")},
        {Blank("_\t_Hi_\x01_"), "compress,trim", "Hi"},
        {Blank("__Hi__"), "TRIM", "Hi"},
        {"abc", "upcase,nosuchop", "ABC"},
        {"abc", "", "abc"},
        {"AbC", "LowerCase", "abc"},
        {Blank("_abc_"), "upcase, trim", Blank("_ABC_")}, // the blank disables "trim"
        {Blank("_abc_"), "upcase,,trim", "ABC"},
        {Blank("_abc_"), "trim,upcase", "ABC"},
        {Blank("\t_a_\r\n"), "trim", Blank("\t_a_\r\n")}, // blanks only
        {Blank("_a_b~c_"), "collapse", "abc"},
        {Blank("a\t_b"), "collapse,upcase", "AB"},
        {"lighthouse", "scramblec", "uAjkakP5Qz"},
        {"lighthouse", "encode", "uAjkakP5Qz"},
        {"uAjkakP5Qz", "unscramblec", "lighthouse"},
        {"uAjkakP5Qz", "unencode", "lighthouse"},
        {"Hello, World!", "scramble", "1InnV[\\2VDn,&"},
        {"Hello, World!", "scramble,unscramble", "Hello, World!"},
        // Names are upper-cased as text: a dotless i upper-cases to I.
        {Blank("_abc_"), "trım", "abc"},
        {Blank("_abc_"), "UpCase,trım", "ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("'%1' with '%2'").arg(c.text, c.ops).toStdString());
        EXPECT_EQ(ApplyStrOps(*rt, c.text, QString::fromUtf8(c.ops)), c.expected);
    }
}

TEST(StringRoutinesTest, CompressAndCollapseClassifyByAnsiCode) {
    const QString eAcute = QString(QChar(0xE9));    // code 233
    const QString lStroke = QString(QChar(0x0141)); // no Windows-1252 code
    const QString nbsp = QString(QChar(0xA0));      // code 160
    // The two routines disagree about the tilde: compress keeps codes 33 to 126, collapse keeps 33
    // to 125. What is not kept becomes one blank for a whole run in compress and vanishes in
    // collapse.
    struct {
        QString text;
        QString compressed;
        QString collapsed;
    } const cases[] = {
        {"a\tb\r\nc", "a b c", "abc"},
        {"caf" + eAcute + "s", "caf s", "cafs"},
        {"x" + lStroke + "y", "x y", "xy"},
        {"a" + nbsp + " b", "a b", "ab"},
        {QString("a") + kCurChr + "b", "a b", "ab"},
        {Blank("___"), Blank("_"), ""},
        {"!}~", "!}~", "!}"},
        {QString(QChar(0x7F)) + "z", " z", "z"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(CompressText(c.text), c.compressed);
        EXPECT_EQ(CollapseText(c.text), c.collapsed);
        // The load reads a stream's words without the compressed text.
        std::vector<QStringView> words;
        CompressedWords(" " + c.text + "\t", words);
        QStringList read;
        for (QStringView w : words)
            read << w.toString();
        EXPECT_EQ(read, c.compressed.trimmed().split(' ', Qt::SkipEmptyParts));
    }
}

TEST(StringRoutinesTest, WhiteSpaceAndVisibleCharacterBoundaries) {
    // White space is 9 to 13 and 32, visible is 33 to 125, and a character may be neither. A
    // no-break space is not white, although compress treats it as a gap; 126 is not visible,
    // although compress keeps it.
    struct {
        QChar c;
        bool white;
        bool visible;
    } const cases[] = {
        {QChar(8), false, false},      {QChar(9), true, false},    {QChar(13), true, false},
        {QChar(14), false, false},     {QChar(32), true, false},   {QChar(33), false, true},
        {QChar(125), false, true},     {QChar(126), false, false}, {QChar(0xA0), false, false},
        {QChar(0x0141), false, false}, // outside Windows-1252, not a "?"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c.unicode()));
        EXPECT_EQ(IsWhiteSpace(c.c), c.white);
        EXPECT_EQ(IsVisibleChar(c.c), c.visible);
    }
}

TEST(StringRoutinesTest, SubstitutionTablesArePermutationsUndoneByTheirReverse) {
    auto rt = MakeRuntime(0, 1);
    const QString all = Printable();
    // Substituting every printable character in code order yields the table itself.
    const QString table1 = ScrambleText(*rt, all, 0);
    // Modes 0 and 2 substitute by the first and the second table; modes 1 and 3 are their
    // reverses.
    const QString table2 = ScrambleText(*rt, all, 2);
    for (const QString& table : {table1, table2}) {
        ASSERT_EQ(table.size(), 95);
        QString sorted = table;
        std::sort(sorted.begin(), sorted.end());
        // Sorting gives back the full set of 95 characters only if none is missing or occurs
        // twice, which is what makes the table reversible.
        EXPECT_EQ(sorted, all);
        EXPECT_NE(table, all);
    }
    EXPECT_NE(table1, table2);
    EXPECT_EQ(ScrambleText(*rt, table1, 1), all);
    EXPECT_EQ(ScrambleText(*rt, table2, 3), all);
    EXPECT_EQ(ScrambleText(*rt, ScrambleText(*rt, all, 1), 0), all);

    // Characters outside the printable range pass unchanged.
    const QString other = QString("\t\r\n") + QChar(0xE9) + kCurChr + QChar(0x0141);
    for (int16_t mode = 0; mode <= 3; ++mode)
        EXPECT_EQ(ScrambleText(*rt, other, mode), other);
}

TEST(StringRoutinesTest, CryptRoundTripsAndDiffersFromCallToCall) {
    const QString texts[] = {"Hello, World!", Printable(), "x", QString("caf") + QChar(0xE9)};
    for (int second : {10, 11}) {
        for (uint32_t seed : {1u, 77u, 4242u}) {
            auto rt = MakeRuntime(second, seed);
            for (const QString& text : texts) {
                SCOPED_TRACE(QString("%1 %2 %3").arg(second).arg(seed).arg(text).toStdString());
                // UNCRYPT needs nothing but the text: the key travels in its first character, so
                // it does not matter that the generator has moved on in between.
                EXPECT_EQ(ApplyStrOps(*rt, ApplyStrOps(*rt, text, "CRYPT"), "UNCRYPT"), text);
                EXPECT_EQ(ApplyStrOps(*rt, ApplyStrOps(*rt, text, "scramblerr"), "unscramblerr"),
                          text);
            }
        }
    }

    auto rt = MakeRuntime(0, 5);
    // The clock stands still, so the results can differ by the key alone. There are 15 keys and
    // two calls may draw the same one, hence the check for more than one result and not for eight.
    QSet<QString> results;
    for (int i = 0; i < 8; ++i)
        results.insert(ApplyStrOps(*rt, "secret", "crypt"));
    EXPECT_GT(results.size(), 1);

    EXPECT_EQ(ApplyStrOps(*rt, "", "CRYPT"), "");
    EXPECT_EQ(ApplyStrOps(*rt, "", "UNCRYPT"), "");
}

TEST(StringRoutinesTest, CryptMarksTheKeyByTheParityOfTheSeconds) {
    for (int second : {0, 1, 58, 59}) {
        SCOPED_TRACE(second);
        // A separate runtime with the same second and seed tells which key CRYPT is about to draw.
        // Drawing it from rt itself would advance that generator, and CRYPT would get the next
        // number.
        auto probe = MakeRuntime(second, 99);
        const int32_t key = RandomInt(*probe, 15);
        auto rt = MakeRuntime(second, 99);
        const QString crypted = ScrambleText(*rt, "AB", 4);
        // Undo only the final substitution: marker, then the codes lowered by the key.
        const QString shifted = ScrambleText(*rt, crypted, 1);
        // The marker is the key added to "A" in an even second or to "a" in an odd one. With key 2
        // and an even second, "AB" becomes "C?@": 65 + 2, 65 - 2 and 66 - 2.
        const int base = second % 2 == 0 ? 65 : 97;
        EXPECT_EQ(shifted, QString(QChar(base + key)) + QChar(65 - key) + QChar(66 - key));
    }
}

TEST(StringRoutinesTest, UncryptReadsTheKeyFromTheMarker) {
    auto rt = MakeRuntime(0, 1);
    // The key is the distance of the marker from its letter: C is 67 - 65 = 2, so ? (63) becomes A
    // (65), and P gives 15. Reading does not hold the key to 15: a marker of code 96 gives 31 and
    // turns A into code 96. A lone marker leaves an empty text.
    struct {
        const char* shifted; // the crypted text before its final substitution
        const char* expected;
    } const cases[] = {
        {"C?@", "AB"}, {"c?@", "AB"}, {"P23", "AB"},
        {"p23", "AB"}, {"`A", "`"}, // codes up to 96 count from "A"
        {"aA", "A"},                // codes above 96 count from "a"
        {"X", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shifted);
        const QString crypted = ScrambleText(*rt, QString::fromUtf8(c.shifted), 0);
        EXPECT_EQ(ScrambleText(*rt, crypted, 5), QString::fromUtf8(c.expected));
    }
}

TEST(StringRoutinesTest, CryptDoesNotDrawAKeyForAnEmptyText) {
    auto rt = MakeRuntime(0, 123);
    auto fresh = MakeRuntime(0, 123);
    ScrambleText(*rt, "", 4);
    // Equal numbers show that both generators are at the same point. A key drawn for the empty
    // text would have put rt one number ahead.
    EXPECT_EQ(RandomInt(*rt, 1000), RandomInt(*fresh, 1000));
}

TEST(StringRoutinesTest, CountOfCountsOverlappingOccurrences) {
    // The search goes on one character after the start of a hit, not after its end, so "aa" is in
    // "aaa" at 0 and at 1. An empty sub is counted once for each character, which gives 3 for
    // "abc" and 0 for an empty text.
    struct {
        const char* text;
        const char* sub;
        int16_t expected;
    } const cases[] = {
        {"aaa", "aa", 2},   {"abc", "", 3},  {"", "", 0},       {"a,b,c", ",", 2},
        {"abc", "abcd", 0}, {"aAa", "a", 2}, {"abab", "ab", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 in %2").arg(c.sub, c.text).toStdString());
        EXPECT_EQ(CountOf(QString::fromUtf8(c.text), QString::fromUtf8(c.sub)), c.expected);
    }
}

TEST(StringRoutinesTest, RepeatStrAndAppending) {
    EXPECT_EQ(RepeatStr(3, "ab"), "ababab");
    EXPECT_EQ(RepeatStr(0, "ab"), "");
    EXPECT_EQ(RepeatStr(-2, "ab"), "");
    QString s = "a";
    AppendStr(s, "b");
    AppendLine(s, "c");
    AppendLine(s, "");
    EXPECT_EQ(s, "abc\r\n\r\n");
}

TEST(StringRoutinesTest, RandomIntStaysWithinOneToN) {
    auto rt = MakeRuntime(0, 31337);
    QSet<int32_t> seen;
    // Both ends belong to the range. Each should come up about 20 times in 2000 draws, and the
    // fixed seed makes the outcome the same in every run.
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(RandomInt(*rt, 1), 1);
        const int32_t r = RandomInt(*rt, 100);
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 100);
        seen.insert(r);
    }
    EXPECT_TRUE(seen.contains(1));
    EXPECT_TRUE(seen.contains(100));
}

TEST(StringRoutinesTest, InPlaceArithmeticKeepsTheValueOnOverflow) {
    int16_t a = 32760;
    EXPECT_EQ(IncInt(a, 7), 32767);
    EXPECT_EQ(a, 32767);
    // The error is raised before anything is stored, so the variable keeps its old value, as the
    // next check shows.
    EXPECT_EQ(test::ErrorOf([&] { IncInt(a, 1); }), err::Overflow);
    EXPECT_EQ(a, 32767);

    int16_t b = -32760;
    EXPECT_EQ(DecInt(b, 8), -32768);
    EXPECT_EQ(test::ErrorOf([&] { DecInt(b, 1); }), err::Overflow);
    EXPECT_EQ(b, -32768);
    // Taking away -32768 adds 32768, a number that does not fit 16 bits, but the result 0 does. It
    // is the result that decides about the overflow.
    EXPECT_EQ(DecInt(b, -32768), 0);

    int32_t l = 2147483600;
    EXPECT_EQ(IncLong(l, 47), 2147483647);
    EXPECT_EQ(test::ErrorOf([&] { IncLong(l, 1); }), err::Overflow);
    EXPECT_EQ(l, 2147483647);
}

TEST(StringRoutinesTest, CallerErrorsRaiseTheRuntimesNumbers) {
    auto rt = MakeRuntime(0, 1);
    // Lengths and positions are 16-bit values, so 32767 characters is the limit and this text is
    // one over it.
    const QString tooLong(32768, u'a');
    const QString maxLong(32767, u'a');
    QString manyFields = RepeatStr(32767, ","); // 32768 fields
    // A crypted text whose marker asks for a key of 15 and whose character
    // would go past code 255.
    const QString garbled = ScrambleText(*rt, QString("P") + QChar(0xFF), 0);
    // A request can fail although its answer seems plain. Field 0 of manyFields exists, but 32768
    // fields are too many. SubStr from 32767 fails on three characters, since that position
    // counted from 1 is 32768. CRYPT adds a marker, so maxLong grows to 32768, and its key is at
    // least 1, so code 0 would fall below 0. The garbled text asks for 255 + 15 = 270.
    struct {
        const char* what;
        std::function<void()> call;
        int expected;
    } const cases[] = {
        {"IndexOf start 0", [] { IndexOf("a", "abc", 0); }, err::InvalidProcedureCall},
        {"Contains start -1", [] { Contains("a", "abc", -1); }, err::InvalidProcedureCall},
        {"SubStr start -1", [] { SubStr("abc", -1, 1); }, err::InvalidProcedureCall},
        {"SubStr start 32767", [] { SubStr("abc", 32767, 1); }, err::Overflow},
        {"GetField index -1", [] { GetField(-1, ",", "a,b"); }, err::SubscriptOutOfRange},
        {"GetField on empty, index -1", [] { GetField(-1, ",", ""); }, err::SubscriptOutOfRange},
        {"GetField 32768 fields", [&] { GetField(0, ",", manyFields); }, err::Overflow},
        {"IndexOf long haystack", [&] { IndexOf("b", tooLong, 1); }, err::Overflow},
        {"CompressText long", [&] { CompressText(tooLong); }, err::Overflow},
        {"CompressedWords long",
         [&] {
             std::vector<QStringView> words;
             CompressedWords(tooLong, words);
         },
         err::Overflow},
        {"CollapseText long", [&] { CollapseText(tooLong); }, err::Overflow},
        {"ScrambleText long", [&] { ScrambleText(*rt, tooLong, 2); }, err::Overflow},
        {"CRYPT with marker past 32767", [&] { ScrambleText(*rt, maxLong, 4); }, err::Overflow},
        {"CountOf 32768 occurrences", [&] { CountOf(tooLong, ""); }, err::Overflow},
        {"CRYPT of code 0", [&] { ApplyStrOps(*rt, QString(QChar(0)), "crypt"); },
         err::InvalidProcedureCall},
        {"UNCRYPT past code 255", [&] { ApplyStrOps(*rt, garbled, "uncrypt"); },
         err::InvalidProcedureCall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test::ErrorOf(c.call), c.expected);
    }
    // The limits themselves are still fine.
    EXPECT_EQ(IndexOf("b", maxLong, 1), 32767);
    EXPECT_EQ(CountOf(maxLong, ""), 32767);
    // Start 32766 is position 32767 counted from 1, the last one that fits. It lies past the text,
    // so the answer is empty.
    EXPECT_EQ(SubStr("abc", 32766, 1), "");
}

} // namespace
} // namespace vostry
