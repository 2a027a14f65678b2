// SPDX-License-Identifier: MIT
#include "data/string_routines.h"
#include "platform/ansi.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"
#include "test_support.h"
#include "upgrade/definitions/definitions_reader.h"

#include <gtest/gtest.h>

using namespace vostry;
using namespace vostry::definitions;

namespace {

class DefinitionsReaderTest : public ::testing::Test {
  protected:
    // Writes the lines (CR LF after each); every line after the first is
    // stored through `encodeOp` when one is given.
    QString write(const QStringList& lines, const QString& encodeOp = {},
                  const QByteArray& lineEnd = "\r\n") {
        QByteArray bytes;
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (i > 0 && !encodeOp.isEmpty()) line = ApplyStrOps(runtime, line, encodeOp);
            bytes += EncodeAnsi(line) + lineEnd;
        }
        const QString path = tmp.file(QStringLiteral("Vostry.ini"));
        test::WriteAllBytes(path, bytes);
        return path;
    }

    test::TempFolder tmp;
    Runtime runtime;
};

const QStringList kBody = {QStringLiteral("::INFO"),
                           QStringLiteral("Delimiter=|"),
                           QStringLiteral("ExportVersion=6.0.0"),
                           QStringLiteral("::END"),
                           QStringLiteral("::ZUNCODES"),
                           QStringLiteral("0|Piano|DejaVu Sans|0"),
                           QStringLiteral("1|Organ €|x|5"),
                           QStringLiteral("::END")};

TEST_F(DefinitionsReaderTest, LineOneNamesTheDecodingOfEveryLaterLine) {
    struct Case {
        const char* lineOne;
        const char* encodeOp; // how the later lines are stored
    };
    const Case cases[] = {
        {"  SCRAMBLED  ", "scramble"},
        {"SCRAMBLECED", "scramblec"},
        {"ENCODED", "scramblec"},
        {"CRYPTED", "crypt"},
        {"scrambled", ""},
        {"PLAIN", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineOne);
        const QString path = write(QStringList{QString::fromLatin1(c.lineOne)} + kBody,
                                   QString::fromLatin1(c.encodeOp));
        DefinitionsReader reader(runtime, path);
        EXPECT_EQ(reader.Mode(), QString::fromLatin1(c.lineOne).trimmed());
        reader.ReadHeader(HeaderForm::ScanFromLineOne);
        EXPECT_EQ(reader.HeaderValue(QStringLiteral("ExportVersion")), QStringLiteral("6.0.0"));
        Section codes = reader.ReadSection(QStringLiteral("ZUNCODES"));
        ASSERT_EQ(codes.Lines().size(), 2u);
        EXPECT_EQ(codes.Lines()[1].text, QStringLiteral("1|Organ €|x|5"));
        EXPECT_EQ(codes.Lines()[1].number, 8);
        EXPECT_EQ(codes.Field(codes.Lines()[1], 1), QStringLiteral("Organ €"));
    }
}

TEST_F(DefinitionsReaderTest, AnEmptyEncodingReadsTheLineAsStored) {
    const QString path =
        write({QStringLiteral("SCRAMBLED"), QStringLiteral("::INFO")}, QStringLiteral("scramble"));
    DefinitionsReader reader(runtime, path);
    const QString stored =
        ApplyStrOps(runtime, QStringLiteral("::INFO"), QStringLiteral("scramble"));
    EXPECT_EQ(reader.ReadImportLine(QString()), stored);
}

TEST_F(DefinitionsReaderTest, EachHeaderFormFindsItsDelimiter) {
    // Two delimiter lines; a scan keeps the last, the stop form the first.
    const QStringList twoDelimiters = {QStringLiteral("PLAIN"),       QStringLiteral("::INFO"),
                                       QStringLiteral("Delimiter=;"), QStringLiteral("Delimiter=|"),
                                       QStringLiteral("::END"),       QStringLiteral("::ZUNX"),
                                       QStringLiteral("a;b|c"),       QStringLiteral("::END")};
    // An "::END" before "::INFO": only the form that skips to "::INFO" reads
    // the header's delimiter.
    const QStringList endFirst = {QStringLiteral("PLAIN"),  QStringLiteral("::END"),
                                  QStringLiteral("::INFO"), QStringLiteral("Delimiter=;"),
                                  QStringLiteral("::END"),  QStringLiteral("::ZUNX"),
                                  QStringLiteral("a;b|c"),  QStringLiteral("::END")};
    // No delimiter line: a scan keeps the one in force before.
    const QStringList none = {QStringLiteral("PLAIN"), QStringLiteral("::INFO"),
                              QStringLiteral("::END"), QStringLiteral("::ZUNX"),
                              QStringLiteral("a;b|c"), QStringLiteral("::END")};
    struct Case {
        const QStringList* file;
        HeaderForm form;
        const char* before;
        const char* delimiter;
        const char* field0;
    };
    const Case cases[] = {
        {&twoDelimiters, HeaderForm::ScanFromLineOne, "#", "|", "a;b"},
        {&twoDelimiters, HeaderForm::StopAtDelimiter, "#", ";", "a"},
        {&twoDelimiters, HeaderForm::ScanAfterInfo, "#", "|", "a;b"},
        {&twoDelimiters, HeaderForm::NoneBar, "#", "|", "a;b"},
        {&endFirst, HeaderForm::ScanFromLineOne, "#", "#", "a;b|c"},
        {&endFirst, HeaderForm::ScanAfterInfo, "#", ";", "a"},
        {&endFirst, HeaderForm::NoneBar, ";", "|", "a;b"},
        {&none, HeaderForm::ScanFromLineOne, "|", "|", "a;b"},
        {&none, HeaderForm::ScanFromLineOne, ";", ";", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        SCOPED_TRACE(c.file->join(QLatin1Char('/')).toStdString());
        DefinitionsReader reader(runtime, write(*c.file), {}, QString::fromLatin1(c.before));
        reader.ReadHeader(c.form);
        EXPECT_EQ(reader.Delimiter(), QString::fromLatin1(c.delimiter));
        Section x = reader.ReadSection(QStringLiteral("ZUNX"));
        ASSERT_EQ(x.Lines().size(), 1u);
        EXPECT_EQ(x.Field(x.Lines()[0], 0), QString::fromLatin1(c.field0));
    }
}

TEST_F(DefinitionsReaderTest, AFileThatEndsTooSoonIsAnErrorNamingTheFileAndWhatWasSought) {
    struct Case {
        QStringList file;
        HeaderForm form;
        const char* section;
        const char* sought; // part of the message
        int lastLine;
    };
    const Case cases[] = {
        // A marker with a trailing blank is not the marker.
        {{"PLAIN", "::INFO", "Delimiter=|", "::END", "::ZUNCODES ", "0|a", "::END"},
         HeaderForm::ScanFromLineOne,
         "ZUNCODES",
         "the section \"::ZUNCODES\"",
         7},
        {{"PLAIN", "::INFO", "Delimiter=|", "::END", "::ZUNCODES", "0|a"},
         HeaderForm::ScanFromLineOne,
         "ZUNCODES",
         "the \"::END\" of section \"::ZUNCODES\"",
         6},
        {{"PLAIN", "::INFO", "Delimiter=|"},
         HeaderForm::ScanFromLineOne,
         "ZUNCODES",
         "the \"::END\" of its header",
         3},
        {{"PLAIN", "::INFO", "::END"}, HeaderForm::StopAtDelimiter, "ZUNCODES", "Delimiter=", 3},
        {{"PLAIN", "::END"}, HeaderForm::ScanAfterInfo, "ZUNCODES", "::INFO", 2},
        {{}, HeaderForm::NoneBar, "ZUNCODES", "encoding line", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sought);
        const QString path = write(c.file);
        const QString message = test::MessageOf([&] {
            DefinitionsReader reader(runtime, path);
            reader.ReadHeader(c.form);
            reader.ReadSection(QString::fromLatin1(c.section));
        });
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.sought))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("line %1 ").arg(c.lastLine)))
            << message.toStdString();
        EXPECT_EQ(test::ErrorOf([&] {
                      DefinitionsReader reader(runtime, path);
                      reader.ReadHeader(c.form);
                      reader.ReadSection(QString::fromLatin1(c.section));
                  }),
                  err::InputPastEndOfFile);
    }
}

TEST_F(DefinitionsReaderTest, AMissingFileIsAnErrorNamingIt) {
    for (const QString& path : {tmp.file(QStringLiteral("absent.ini")), QString()}) {
        EXPECT_EQ(test::ErrorOf([&] { DefinitionsReader(runtime, path); }), err::FileNotFound);
        const QString message = test::MessageOf([&] { DefinitionsReader(runtime, path); });
        EXPECT_TRUE(message.contains(QLatin1Char('"') + path + QLatin1Char('"')))
            << message.toStdString();
    }
}

TEST_F(DefinitionsReaderTest, ColumnDefinitionsAreCheckedWholeBeforeAnyIsUsed) {
    const QString good = QStringLiteral("word|advarwchar|30|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y");
    struct Case {
        QString badLine;
        const char* why;
    };
    const Case cases[] = {
        {QStringLiteral("word|advarwchar|30|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0|Y"), "21 fields"},
        {QStringLiteral("word|advarwchar|30|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y|"), "23 fields"},
        {QStringLiteral("word|advarwchar|x|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"), "\"x\""},
        {QStringLiteral("word|advarwchar|-1|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"), "\"-1\""},
        {QStringLiteral("|advarwchar|30|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"), "no name"},
        {QStringLiteral("word|advarwchar|32768.0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"),
         "\"32768.0\""},
        {QStringLiteral("word|advarwchar||Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"), "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DefinitionsReader reader(
            runtime,
            write({QStringLiteral("PLAIN"), QStringLiteral("::INFO"), QStringLiteral("Delimiter=|"),
                   QStringLiteral("::END"), QStringLiteral("::ZUNVOCABULARYDB"), good, c.badLine,
                   QStringLiteral("::END")}));
        reader.ReadHeader(HeaderForm::ScanFromLineOne);
        Section section = reader.ReadSection(QStringLiteral("ZUNVOCABULARYDB"));
        const QString message = test::MessageOf([&] { section.ColumnDefinitions(); });
        EXPECT_TRUE(message.contains(QStringLiteral("\"::ZUNVOCABULARYDB\", line 7:")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.why))) << message.toStdString();
        EXPECT_TRUE(message.contains(reader.Path()));
    }
    DefinitionsReader reader(runtime, write({QStringLiteral("PLAIN"), QStringLiteral("::ZUNA"),
                                             good, QStringLiteral("::END")}));
    reader.ReadHeader(HeaderForm::NoneBar);
    const auto defs = reader.ReadSection(QStringLiteral("ZUNA")).ColumnDefinitions();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].name, QStringLiteral("word"));
    EXPECT_EQ(defs[0].type, QStringLiteral("advarwchar"));
    EXPECT_EQ(defs[0].size, 30);
    EXPECT_EQ(defs[0].fields.size(), 22);
    EXPECT_EQ(defs[0].line, 3);
}

// Sizes written with decimals read as the number they are, as the column
// they are written into converts them.
TEST_F(DefinitionsReaderTest, ColumnSizesWrittenWithDecimalsAreNumbers) {
    const struct {
        const char* written;
        int32_t size;
    } cases[] = {{"30.0", 30}, {"0.0", 0}, {" 12 ", 12},
                 {"2.5", 2},   {"3.5", 4}, {"32767.0", 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        DefinitionsReader reader(
            runtime, write({QStringLiteral("PLAIN"), QStringLiteral("::ZUNA"),
                            QStringLiteral("word|advarwchar|%1|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y")
                                .arg(QLatin1String(c.written)),
                            QStringLiteral("::END")}));
        reader.ReadHeader(HeaderForm::NoneBar);
        const auto defs = reader.ReadSection(QStringLiteral("ZUNA")).ColumnDefinitions();
        ASSERT_EQ(defs.size(), 1u);
        EXPECT_EQ(defs[0].size, c.size);
    }
}

TEST_F(DefinitionsReaderTest, LinesEndedByLineFeedAloneReadTheSame) {
    DefinitionsReader reader(runtime,
                             write(QStringList{QStringLiteral("PLAIN")} + kBody, {}, "\n"));
    reader.ReadHeader(HeaderForm::ScanFromLineOne);
    Section codes = reader.ReadSection(QStringLiteral("ZUNCODES"));
    ASSERT_EQ(codes.Lines().size(), 2u);
    EXPECT_EQ(codes.Lines()[0].text, QStringLiteral("0|Piano|DejaVu Sans|0"));
}

TEST_F(DefinitionsReaderTest, EveryLineReadRunsTheCallersHookOnce) {
    int yields = 0;
    DefinitionsReader reader(runtime, write(QStringList{QStringLiteral("PLAIN")} + kBody),
                             [&] { ++yields; });
    EXPECT_EQ(yields, 1);
    reader.ReadHeader(HeaderForm::ScanFromLineOne);
    reader.ReadSection(QStringLiteral("ZUNCODES"));
    EXPECT_EQ(yields, reader.LineNumber());
    EXPECT_EQ(yields, 9);
}

} // namespace
