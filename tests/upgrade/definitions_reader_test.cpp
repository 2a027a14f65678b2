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
        // The name is fixed, so a second call within one test replaces the earlier file.
        const QString path = tmp.file(QStringLiteral("Vostry.ini"));
        test::WriteAllBytes(path, bytes);
        return path;
    }

    test::TempFolder tmp;
    Runtime runtime;
};

// The euro sign lies outside ASCII, so the comparisons also cover the ANSI conversion in both
// directions.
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
        QStringList read;
        while (!reader.AtEnd())
            read << reader.ReadLine();
        EXPECT_EQ(read, kBody);
        EXPECT_EQ(reader.LineNumber(), 9);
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

TEST_F(DefinitionsReaderTest, ReadingPastTheLastLineIsAnErrorNamingTheFileAndWhatWasSought) {
    struct Case {
        QStringList file;
        int reads; // lines read after line 1
        int lastLine;
    };
    const Case cases[] = {
        {{"PLAIN", "::INFO", "Delimiter=|"}, 3, 3},
        {{"PLAIN"}, 1, 1},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.join(QLatin1Char('/')).toStdString());
        const QString path = write(c.file);
        auto readAll = [&] {
            DefinitionsReader reader(runtime, path);
            for (int i = 0; i < c.reads; ++i)
                reader.ReadLine(QStringLiteral("the section \"::ZUNCODES\""));
        };
        const QString message = test::MessageOf(readAll);
        EXPECT_TRUE(message.contains(QLatin1Char('"') + path + QLatin1Char('"')))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("ends at line %1 without ").arg(c.lastLine)))
            << message.toStdString();
        // The caller's description of what it seeks arrives with ReadLine, so a failure in the
        // constructor names the encoding line instead.
        EXPECT_TRUE(message.contains(c.file.isEmpty() ? QStringLiteral("its encoding line")
                                                      : QStringLiteral("\"::ZUNCODES\"")))
            << message.toStdString();
        EXPECT_EQ(test::ErrorOf(readAll), err::InputPastEndOfFile);
    }
}

TEST_F(DefinitionsReaderTest, AMissingFileIsAnErrorNamingIt) {
    // The null path must fail the same way, its message holding just a pair of quotes.
    for (const QString& path : {tmp.file(QStringLiteral("absent.ini")), QString()}) {
        EXPECT_EQ(test::ErrorOf([&] { DefinitionsReader(runtime, path); }), err::FileNotFound);
        const QString message = test::MessageOf([&] { DefinitionsReader(runtime, path); });
        EXPECT_TRUE(message.contains(QLatin1Char('"') + path + QLatin1Char('"')))
            << message.toStdString();
    }
}

TEST_F(DefinitionsReaderTest, LinesEndedByLineFeedAloneReadTheSame) {
    DefinitionsReader reader(runtime,
                             write(QStringList{QStringLiteral("PLAIN")} + kBody, {}, "\n"));
    QStringList read;
    while (!reader.AtEnd())
        read << reader.ReadLine();
    EXPECT_EQ(read, kBody);
}

TEST_F(DefinitionsReaderTest, EveryLineReadRunsTheCallersHookOnce) {
    int yields = 0;
    DefinitionsReader reader(runtime, write(QStringList{QStringLiteral("PLAIN")} + kBody),
                             [&] { ++yields; });
    EXPECT_EQ(yields, 1);
    while (!reader.AtEnd())
        reader.ReadLine();
    EXPECT_EQ(yields, reader.LineNumber());
    EXPECT_EQ(yields, 9);
}

} // namespace
