// SPDX-License-Identifier: MIT
// The formatter of report and label lines, and the word wrap of printed
// reports.
#include "platform/runtime_error.h"
#include "test_support.h"
#include "upgrade/tools/upgrade_tools.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace vostry;
using namespace vostry::upgrade;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString Blanks(int n) {
    return QString(n, QLatin1Char(' '));
}

} // namespace

TEST(FormatLineTest, DirectivesAndWidths) {
    // 5 January 2004, 13:07:09 as a date serial.
    const Variant date = Variant::FromDate(37991.0 + (13 * 3600 + 7 * 60 + 9) / 86400.0);
    struct Case {
        const char* fmt;
        std::vector<Variant> args;
        QString expected;
    } cases[] = {
        {"", {}, ""},
        {"%n!|!%a", {12, "North"}, "12|North"},
        {"SET !%z4", {7}, "SET 0007"},
        {"%a5", {"abc"}, "abc  "},
        {"%a5", {"abcdefg"}, "abcde"},
        {"%r5", {"abcdefg"}, "cdefg"},
        {"%R5", {"abc"}, "  abc"},
        {"%s3", {7}, "  7"},
        {"%s3", {1234}, "***"},
        {"%z2", {123}, "**"},
        {"%a*", {4, "xy"}, "xy  "},
        {"%a*!%n", {4, "xy", 9}, "xy  9"}, // "*" and the text: two values
        {"%r*", {3, "abcdef"}, "def"},
        // Under three characters: no width, the text neither filled nor cut.
        {"%a", {"abcdefg"}, "abcdefg"},
        {"%s", {-42}, "-42"},
        {"%a0", {"abc"}, ""},
        {"%a", {Variant::Null()}, ""},
        {"%a3", {2.5}, "2.5"},
        {"%n7", {70000}, "70000"}, // N ignores its tail
        {"abc!%t10", {}, "abc" + Blanks(6)},
        {"abcdefghijkl!%t10", {}, "abcdefghijkl" + kCrLf + Blanks(9)},
        // T counts from the start of the whole result, not from its last break.
        {"ab!%l!cd!%t6", {}, "ab\r\ncd" + kCrLf + Blanks(5)},
        {"ab!%t*", {5}, "ab  "},
        {"x!%t1", {}, "x" + kCrLf},
        {"%c27 ", {}, Blanks(27)},
        {"%C6-", {}, "------"},
        {"%c*=", {3}, "==="},
        {"%e!%p!%q!%l!%f", {}, "!%\"\r\n\f"},
        {"%x!a", {}, "a"}, // nothing, and no value consumed
        {"a!", {}, "a"},   // an empty last segment
        {"%d%", {date}, "05-Jan-2004 13:07:09"},
        {"%d6%", {date}, "05-Jan"},
        {"%d*%", {2, date}, "05"},
        {"%i%", {date}, "13:07:09"},
        {"%i10%", {date}, "13:07:09  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLine(QString::fromUtf8(c.fmt), c.args), c.expected) << c.fmt;
}

TEST(FormatLineTest, CurrentDateAndTime) {
    const QRegularExpression dateTime(
        QStringLiteral("^\\d\\d-[A-Z][a-z]{2}-\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(dateTime.match(FormatLine(QStringLiteral("%d"), {})).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                    .match(FormatLine(QStringLiteral("%I"), {}))
                    .hasMatch());
}

TEST(FormatLineTest, ValuesThatCannotBeFormattedAreErrors) {
    struct Case {
        const char* fmt;
        std::vector<Variant> args;
        int32_t error;
    } cases[] = {
        {"%s", {Variant::Null()}, err::InvalidUseOfNull},
        {"%n", {"abc"}, err::TypeMismatch},
        {"%z3", {40000}, err::Overflow},
        {"%d%", {Variant::Null()}, err::InvalidUseOfNull},
        {"%a!%a", {"one"}, err::SubscriptOutOfRange},
        {"%a*", {0, "xy"}, err::TypeMismatch}, // a "*" width of 0 reads the tail
        {"%a", {}, err::SubscriptOutOfRange},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::ErrorOf([&] { FormatLine(QString::fromUtf8(c.fmt), c.args); }), c.error)
            << c.fmt;
}

TEST(WrapTextTest, Cases) {
    QStringList hundred;
    for (int i = 0; i < 100; ++i)
        hundred << QStringLiteral("word");
    QString fourteen;
    for (int i = 0; i < 14; ++i)
        fourteen += QStringLiteral("word ");
    const QString hundredWrapped = (fourteen + kCrLf).repeated(7) + "word word" + kCrLf;

    const QString longWord = QString(25, QLatin1Char('x'));
    struct Case {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {hundred.join(' '), 70, hundredWrapped},
        {"", 10, kCrLf},
        {"  one two  ", 10, "one two" + kCrLf},
        {"one two three", 6, "one " + kCrLf + "two " + kCrLf + "three" + kCrLf},
        // A line holds Width characters and the blank after its last word.
        {"one two three", 7, "one two " + kCrLf + "three" + kCrLf},
        // A text without a blank is never cut.
        {longWord, 10, longWord + kCrLf},
        // Breaks the text holds are kept when what comes before them fits;
        // the line feed goes out with the next word.
        {"ab cd\r\nef gh", 20, "ab cd\r\nef gh" + kCrLf},
        {"one\r\ntwo\r\nthree", 10, "one\r\ntwo\r\nthree" + kCrLf},
        // A word longer than a line, followed by more: the pending line
        // first, then the word in pieces, then the rest, all in order.
        {"ab " + longWord + " cd", 10,
         "ab " + kCrLf + "xxxxxxxxxx" + kCrLf + "xxxxxxxxxx" + kCrLf + "xxxxx cd" + kCrLf},
        {longWord + " cd", 10, "xxxxxxxxxx" + kCrLf + "xxxxxxxxxx" + kCrLf + "xxxxx cd" + kCrLf},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapText(c.text, static_cast<int16_t>(c.width)), c.expected)
            << c.text.toStdString();
}

// However long its words, a wrapped text keeps every character in order and
// no line is longer than the width plus its trailing blank.
TEST(WrapTextTest, LinesStayInOrderAndWithinTheWidth) {
    const QString text = QStringLiteral(
        "Table Messages entry 12 holds averyveryveryverylongwordwithoutanyblank and then "
        "short words follow, more words, and anotherwordthatismuchlongerthanaline at the end");
    for (int16_t width : {8, 12, 20, 70}) {
        const QString wrapped = WrapText(text, width);
        ASSERT_TRUE(wrapped.endsWith(kCrLf));
        QStringList lines = wrapped.chopped(2).split(kCrLf);
        QString joined = lines.join(QString());
        joined.remove(QLatin1Char(' '));
        QString original = text;
        original.remove(QLatin1Char(' '));
        EXPECT_EQ(joined, original) << width;
        for (const QString& line : lines)
            EXPECT_LE(line.size(), width + 1) << width << " " << line.toStdString();
    }
}
