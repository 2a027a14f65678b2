// SPDX-License-Identifier: MIT
// The reading of the definitions file into its model, without an
// adventure: the shipped file with one fault is refused naming the file, the
// section and the line that holds the fault, and what is wrong there;
// values are read as the columns they go to take them.
#include "test_support.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <numeric>

using namespace vostry;
using namespace vostry::definitions;

namespace {

// Checks the reader by editing the shipped file as a list of lines: a test finds a line by its
// text, replaces or drops it, writes the result to a temporary file and compares the message the
// reading gives. Line numbers count from 1 and are looked up in the unedited file, so a case that
// inserts lines must add the shift itself. The tests of declarations read no file; they hold the
// model's tables of column names, sort orders and copies against the engine's layout, and the list
// of levels against the current level.
QList<QByteArray> shippedLines() {
    QList<QByteArray> lines = test::ReadAllBytes(test::kShippedDefinitions).split('\n');
    // The newline that ends the file leaves an empty last element after the split. Kept, it would
    // count as one more line and, once written back, be an empty line, which the reading refuses.
    if (lines.last().isEmpty()) lines.removeLast();
    // Without their carriage returns the lines compare equal to plain texts such as "::END"; the
    // tests put CRLF back when they join the lines.
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    return lines;
}

// The number of the first line of the shipped file that equals `text`, or
// starts with it.
int lineOf(const QByteArray& text, bool whole = true) {
    const QList<QByteArray> lines = shippedLines();
    // The first match wins and the search runs over the whole file, not one section. A prefix
    // therefore needs its delimiter: "130|" finds code 130, where "130" could stop at a longer
    // number.
    for (int i = 0; i < lines.size(); ++i)
        if (whole ? lines[i] == text : lines[i].startsWith(text)) return i + 1;
    // The failure is recorded but does not stop the test. 0 marks the miss, as real line numbers
    // begin at 1.
    ADD_FAILURE() << "no line " << text.toStdString();
    return 0;
}

class DefinitionsModelTest : public ::testing::Test {
  protected:
    // The shipped file with `count` lines from line `line` (from 1) replaced
    // by `with`, written and read: what its reading said.
    QString withLine(int line, const QList<QByteArray>& with, int count = 1) {
        // Starts again from the shipped file on each call, so the cases of a loop do not build on
        // one another although they share one path.
        QList<QByteArray> lines = shippedLines();
        for (int i = 0; i < count; ++i)
            lines.removeAt(line - 1);
        // Inserting at a rising index keeps the order of `with`. An empty list makes the call a
        // plain deletion, and a list longer than `count` pushes the later lines down.
        for (int i = 0; i < with.size(); ++i)
            lines.insert(line - 1 + i, with[i]);
        test::WriteAllBytes(path, lines.join("\r\n") + "\r\n");
        // The model is dropped and just the message kept; an empty message means the file was
        // accepted.
        return test::MessageOf([&] { ReadDefinitionsFile(path); });
    }
    QString where(const char* section, int line) const {
        // The form of arg with several arguments fills the places in one pass, so a percent sign
        // in the temporary path is not taken for a place marker.
        return QStringLiteral("Definitions file \"%1\", section \"%2\", line %3: ")
            .arg(path, QLatin1String(section), QString::number(line));
    }

    // Must stay declared before path, whose initializer calls folder.file(); members are
    // initialized in the order of their declaration.
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("Vostry.ini"));
};

TEST_F(DefinitionsModelTest, TheShippedFileIsReadWhole) {
    const auto model = ReadDefinitionsFile(test::kShippedDefinitions);
    EXPECT_EQ(model->header.exportVersion, QStringLiteral("6.0.0"));
    EXPECT_EQ(model->columnSections.size(), ColumnSectionTables().size());
    // This count and the two below are those of the shipped file, so adding or removing a flag,
    // condact or code there means changing them here too.
    EXPECT_EQ(model->flags.size(), 66u);
    EXPECT_EQ(model->condacts.size(), 123u);
    EXPECT_EQ(model->codes.size(), 145u);
    // The model's date is the file's modification time, compared in whole seconds so that
    // fractions do not matter.
    EXPECT_EQ(model->date.toSecsSinceEpoch(),
              QFileInfo(test::kShippedDefinitions).lastModified().toSecsSinceEpoch());
    // Values come as the columns they go to take them.
    const CodeLine& ink = model->codes[1];
    // The code's number comes as Integer, the 16-bit kind, and the tag's parameter as Long, the
    // 32-bit kind. The two kinds are kept apart by the column, not by how large the value is.
    const auto inkValues = ValuesOf<&CodeLine::codeNum, &CodeLine::vostryTagParam>(ink);
    EXPECT_EQ(inkValues[0].value.VarType(), Variant::Type::Integer);
    EXPECT_EQ(inkValues[1].value.VarType(), Variant::Type::Long);
    EXPECT_EQ(ink.vostryTag, QStringLiteral("ink"));
    EXPECT_EQ(ValuesOf<&CommandLine::vostry>(model->commands[0])[0].value.VarType(),
              Variant::Type::Boolean);
    // The glyph's rows come back as one text, the numbers parted by single blanks, and the set
    // number below is padded with zeros to four digits.
    EXPECT_EQ(model->characters[1].RowsText(), QStringLiteral("16 16 16 16 16 0 16 0"));
    EXPECT_EQ(model->characters[1].SetNumberText(), QStringLiteral("SET 0001"));
}

// Each fault is named by the line that holds it, in the section it stands
// in (an earlier reading named the line before a long description, the
// next section for a misspelt "::END", the section's last line for an empty
// line, and the section a column line was taken from).
TEST_F(DefinitionsModelTest, EachFaultIsNamedByItsSectionAndLine) {
    const int flags = lineOf("::ZUNFLAGS");
    // The line just before the next section's marker is the "::END" of the flags, which the
    // misspelt "::ENDD" replaces.
    const int flagsEnd = lineOf("::ZUNCONDACT") - 1;
    const int codes = lineOf("::ZUNCODES");
    const int tables = lineOf("::ZUNTABLESDB");
    // For the moved column line, which replaces three lines from two before this marker: the
    // flgdesc line, "::END" and the marker become "::END", the marker and the flgdesc line. The
    // column line so ends up at this very number, now inside the condacts' section.
    const int condactColumns = lineOf("::ZUNCONDACTDB");
    struct Case {
        const char* what;
        // Where the replacement starts, counted in the shipped file.
        int line;
        QList<QByteArray> with;
        const char* section;
        int at; // the line named
        QString fault;
        // Stands last with a default, so that just the case that replaces more than one line has
        // to give it.
        int count = 1; // the lines replaced
    } cases[] = {
        {"a misspelt header key",
         4,
         {"ExportVersionn=6.0.0"},
         "::INFO",
         4,
         "the engine knows no header key \"ExportVersionn\""},
        {"a header key with a trailing blank",
         4,
         {"ExportVersion =6.0.0"},
         "::INFO",
         4,
         "the engine knows no header key \"ExportVersion \""},
        {"a header key given twice",
         4,
         {"ExportVersion=6.0.0", "ExportVersion=6.0.0"},
         "::INFO",
         5,
         "the key \"ExportVersion\" is given twice (first at line 4)"},
        {"no export version",
         4,
         {},
         "::INFO",
         4,
         "the header has no key \"ExportVersion\", which the upgrade needs"},
        {"an empty export version",
         4,
         {"ExportVersion="},
         "::INFO",
         4,
         "the export version \"\" is not a version"},
        {"another delimiter", 3, {"Delimiter=;"}, "::INFO", 3, "the delimiter is \";\""},
        {"no \"::INFO\"", 2, {"::INFOO"}, "::INFO", 2, "the header begins with a line \"::INFO\""},
        {"a misspelt tag",
         codes + 2,
         {"1|Bright Acoustic Piano|DejaVu Sans|0|inkk|ink|2|CO"},
         "::ZUNCODES",
         codes + 2,
         "field 4 (\"inkk\") is not what the engine knows of the mark-up tag of code 1: \"ink\""},
        {"a tag in capitals",
         codes + 2,
         {"1|Bright Acoustic Piano|DejaVu Sans|0|ink|INK|2|CO"},
         "::ZUNCODES",
         codes + 2,
         "field 5 (\"INK\")"},
        {"a code given again otherwise",
         codes + 1,
         {"0|Acoustic Grand Piano|DejaVu Sans Mono|0|char|char|1|CH",
          "0|Violin|DejaVu Sans Mono|0|char|char|1|CH"},
         "::ZUNCODES",
         codes + 2,
         "the code 0 is given again, otherwise than at line " + QString::number(codes + 1)},
        {"an empty line among the codes",
         codes + 1,
         {"", "0|Acoustic Grand Piano|DejaVu Sans Mono|0|char|char|1|CH"},
         "::ZUNCODES",
         codes + 1,
         "the line is empty; no section holds an empty line"},
        {"a misspelt \"::END\"",
         flagsEnd,
         {"::ENDD"},
         "::ZUNFLAGS",
         flagsEnd,
         "the line \"::ENDD\" stands inside the section"},
        {"an empty line among the flags",
         flags + 4,
         {"", "/1"},
         "::ZUNFLAGS",
         flags + 4,
         "the line is empty"},
        {"an empty description", flags + 3, {""}, "::ZUNFLAGS", flags + 3, "the line is empty"},
        {"a description taken for an entry",
         flags + 3,
         {"/Darkness"},
         "::ZUNFLAGS",
         flags + 3,
         "the flag's description line is \"/Darkness\""},
        {"a misspelt kind of flag",
         flags + 2,
         {"Systme|Engine|0|True"},
         "::ZUNFLAGS",
         flags + 2,
         "field 0 (\"Systme\") is no kind of flag the engine knows"},
        {"a change mark in small letters",
         flags + 2,
         {"System|Engine|0|true"},
         "::ZUNFLAGS",
         flags + 2,
         "field 3 (\"true\") is not \"True\" or \"False\""},
        {"a misspelt condact",
         lineOf("::ZUNCONDACT") + 1,
         {"101|Condition|ATT|At|1|1|251|0|0|0||True|True|True|True"},
         "::ZUNCONDACT",
         lineOf("::ZUNCONDACT") + 1,
         "field 2 (\"ATT\") is not what the engine knows of the condact 101 (AT): \"AT\""},
        {"a condact the engine does not know",
         lineOf("::ZUNCONDACT") + 1,
         {"100|Condition|AT|At|1|1|251|0|0|0||True|True|True|True"},
         "::ZUNCONDACT",
         lineOf("::ZUNCONDACT") + 1,
         "the engine knows no condact numbered 100"},
        {"a tree entry naming another table",
         lineOf("/15") + 1,
         {"Package|ProcDesc|table|14|root|T15|table|Table"},
         "::ZUNDATABASE",
         lineOf("/15") + 1,
         "field 0 (\"Package\") is not the name of the table numbered 15, \"ProcDesc\""},
        {"a misspelt sort order",
         lineOf("::ZUNADVENTURE") + 2,
         {"New Adventure|1.0||Vostry|False|False|False|0|15132390|0|10|40|10|100|||-1|MIDI "
          "Mapper|0|0|100|64|60|GAME|New|ObjNumm|VocTypeN, VocNum, Word|TableNum, "
          "FieldName|CANum|CONum"},
         "::ZUNADVENTURE",
         lineOf("::ZUNADVENTURE") + 2,
         "field 25 (\"ObjNumm\") is no order of the table Objects"},
        {"a section the engine does not know",
         codes,
         {"::ZUNCODEZ"},
         "::ZUNCODEZ",
         codes,
         "the engine knows no section \"::ZUNCODEZ\""},
        {"a line outside any section",
         codes,
         {"x", "::ZUNCODES"},
         "::ZUNDATABASE",
         codes,
         "the line \"x\" stands after the \"::END\" of the section"},
        // The last column of the flags' section taken to the next section.
        {"a column line moved to the next section",
         condactColumns - 2,
         {"::END", "::ZUNCONDACTDB",
          "flgdesc|adlongvarwchar|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNCONDACTDB",
         condactColumns,
         "the engine knows no column \"flgdesc\" of the table condacts",
         3},
        {"a type name in capitals",
         tables + 1,
         {"TableKey|adSmallInt|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNTABLESDB",
         tables + 1,
         "field 1 (\"adSmallInt\") is no type name the field dictionary knows"},
        {"a size that is no number",
         tables + 2,
         {"TableName|advarwchar|x|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNTABLESDB",
         tables + 2,
         "field 2 (\"x\") is not a size from 0 to 32767"},
        {"a size past 16 bits",
         tables + 2,
         {"TableName|advarwchar|32768.0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNTABLESDB",
         tables + 2,
         "field 2 (\"32768.0\")"},
        {"a column line with a field missing",
         tables + 2,
         {"TableName|advarwchar|255|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0|Y"},
         "::ZUNTABLESDB",
         tables + 2,
         "a column definition has 21 fields, not 22"},
        {"a column without a name",
         tables + 2,
         {"|advarwchar|255|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNTABLESDB",
         tables + 2,
         "the column has no name"},
        {"a column defined twice",
         tables + 2,
         {"TableName|advarwchar|255|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y",
          "tablename|advarwchar|255|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNTABLESDB",
         tables + 3,
         "the column \"tablename\" is given twice"},
        {"a setting that is neither Y nor N",
         tables + 2,
         {"TableName|advarwchar|255|y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNTABLESDB",
         tables + 2,
         "field 3 (\"y\"), the setting \"Search\", is not \"Y\" or \"N\""},
        {"a column too narrow for what the engine keeps",
         tables + 2,
         {"TableName|advarwchar|10|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
         "::ZUNTABLESDB",
         tables + 2,
         "it declares the column \"TableName\" as adVarWChar of 10 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = withLine(c.line, c.with, c.count);
        // Place and fault are joined before the search, so the fault must follow its place at
        // once; a right fault reported at a wrong line fails. Text may still come before or after,
        // which lets a case give just the start of a long message.
        EXPECT_TRUE(message.contains(where(c.section, c.at) + c.fault)) << message.toStdString();
        // The refusals of this table also have to close with what the user can do about them.
        EXPECT_TRUE(message.endsWith("Mend the definitions file, or reinstall it."))
            << message.toStdString();
    }
}

// What is absent has no line of its own, so the fault is laid at the marker of the section that
// lacks it, or at the last line when the file ends too soon. The one surplus entry, flag 2000, is
// named at its own line.
TEST_F(DefinitionsModelTest, WhatTheFileLacksIsNamed) {
    // The marker stands before the lines a case removes, so its number still holds in the changed
    // file.
    const int tree = lineOf("::ZUNDATABASE");
    // The last line is the "::END" of the last section. With it deleted the file has one line
    // fewer, hence the last - 1 in the expected message.
    const int last = static_cast<int>(shippedLines().size());
    struct Case {
        const char* what;
        int line;
        QList<QByteArray> with;
        // Holds the place as well as the fault, unlike the table of the test above, because the
        // messages about a file that ends too soon name no section and line in the usual form.
        QString fault;
        // A whole entry has to go, or its remaining lines would be the fault that is reported: a
        // tree entry takes 2 lines, a flag 3 (number, settings, description). In the case of flag
        // 2000 the three lines of flag 1024 are put back first, so "/2000" stands 3 lines after
        // "/1024".
        int count = 1;
    } cases[] = {
        {"a section without its \"::END\"",
         last,
         {},
         QStringLiteral("Definitions file \"%1\" ends at line %2 without the \"::END\" of section "
                        "\"::ZUNADVENTURE\".")
             .arg(path)
             .arg(last - 1)},
        {"no tree entry 15",
         lineOf("/15"),
         {},
         where("::ZUNDATABASE", tree) +
             "the section has no entry for the table 15, which the table tree of every "
             "adventure lists",
         2},
        // Code 0 is the font the load reads; code 1 is the tag <ink>.
        {"no code 0",
         lineOf("::ZUNCODES") + 1,
         {},
         where("::ZUNCODES", lineOf("::ZUNCODES")) + "the section has no code 0, which the engine "
                                                     "gives a meaning"},
        {"no code 1",
         lineOf("::ZUNCODES") + 2,
         {},
         where("::ZUNCODES", lineOf("::ZUNCODES")) + "the section has no code 1,"},
        {"no special font size",
         lineOf("130|", false),
         {},
         where("::ZUNCODES", lineOf("::ZUNCODES")) + "the section has no code 130,"},
        {"no condact 294",
         lineOf("294|", false),
         {},
         where("::ZUNCONDACT", lineOf("::ZUNCONDACT")) +
             "the section has no condact 294, which the engine knows"},
        {"no flag 40",
         lineOf("/40"),
         {},
         where("::ZUNFLAGS", lineOf("::ZUNFLAGS")) +
             "the section has no flag 40, which the corrections take from the file",
         3},
        {"no flag 1024",
         lineOf("/1024"),
         {},
         where("::ZUNFLAGS", lineOf("::ZUNFLAGS")) + "the section has no flag 1024,",
         3},
        {"a flag after 59 that is not the engine's",
         lineOf("/1024"),
         {"/1024", "System|Engine|0|True", "Spare engine flag", "/2000", "System|Engine|0|True",
          "Spare engine flag"},
         where("::ZUNFLAGS", lineOf("/1024") + 3) + "the flag 2000 stands after flag 59",
         3},
        {"a column section without a column the engine needs",
         lineOf("flgdesc|", false),
         {},
         where("::ZUNFLAGSDB", lineOf("::ZUNFLAGSDB")) +
             "the section lists no column \"flgdesc\", which the engine needs in the table Flags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = withLine(c.line, c.with, c.count);
        EXPECT_TRUE(message.contains(c.fault)) << message.toStdString();
    }
    // A whole section left out: the file ends without it.
    QList<QByteArray> lines = shippedLines();
    // An index from 0, whereas lineOf counts from 1. It stays fixed while the section's lines are
    // removed from under it.
    const int from = lineOf("::ZUNCHARACTERS") - 1;
    while (lines[from] != "::END")
        lines.removeAt(from);
    // The section's own "::END" goes too; left behind, it would stand outside any section and be a
    // fault of another kind.
    lines.removeAt(from);
    test::WriteAllBytes(path, lines.join("\r\n") + "\r\n");
    // lines has already shrunk here, so its size below is the number of the last line left, which
    // the message must name.
    const QString message = test::MessageOf([&] { ReadDefinitionsFile(path); });
    EXPECT_TRUE(message.contains(
        QStringLiteral("Definitions file \"%1\" ends at line %2 without the section "
                       "\"::ZUNCHARACTERS\".")
            .arg(path)
            .arg(lines.size())))
        << message.toStdString();
}

// A NUL byte in any value is refused at its line, by the field that holds
// it: a text would keep it, and be cut short wherever it is shown.
TEST_F(DefinitionsModelTest, ANulByteInAnyValueIsRefusedAtItsLine) {
    // An entry begins one line after the marker with its "/" line, so flags + 2 is the first
    // flag's settings line and flags + 3 its description.
    const int flags = lineOf("::ZUNFLAGS");
    // The line as two texts with a NUL byte between them.
    const struct {
        const char* what;
        int line;
        // Kept as two texts because a QByteArray made from a C string stops at the first NUL, so a
        // single literal would lose the rest of the line.
        const char *before, *after;
        const char* section;
        // Counted from 0, and a line with one value, such as a description, has just field 0. In
        // the tree key case five delimiters come before "T1", so the NUL lies in field 5.
        int field;
    } cases[] = {
        {"the export version", 4, "ExportVersion=6.0", ".0", "::INFO", 0},
        {"a flag's use", flags + 2, "System|Eng", "ine|0|True", "::ZUNFLAGS", 1},
        {"a flag's description", flags + 3, "Dark", "ness", "::ZUNFLAGS", 0},
        {"a font name", lineOf("::ZUNCODES") + 2, "1|Bright Acoustic Piano|DejaVu",
         " Sans|0|ink|ink|2|CO", "::ZUNCODES", 2},
        {"a tree key", lineOf("/15") + 1, "ProcDesc|ProcDesc|table|14|root|T1", "5|table|Table",
         "::ZUNDATABASE", 5},
        {"a column's alternative name", lineOf("::ZUNTABLESDB") + 2,
         "TableName|advarwchar|255|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0|", "|Y", "::ZUNTABLESDB", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The NUL is added as a single char, which QByteArray keeps as an ordinary byte; lines
        // after this one do not shift, so the expected line is the one replaced.
        const QString message =
            withLine(c.line, {QByteArray(c.before) + '\0' + QByteArray(c.after)});
        EXPECT_TRUE(message.contains(where(c.section, c.line) +
                                     QStringLiteral("field %1 holds a NUL character").arg(c.field)))
            << message.toStdString();
    }
}

// A value is fitted to every column it reaches, also where a correction
// copies it into another table: a code's font size goes into the adventure
// row's, a 16-bit number.
TEST_F(DefinitionsModelTest, AValueIsFittedToTheColumnsACorrectionCopiesItInto) {
    const int line = lineOf("20|Reed Organ|", false);
    // These fit 32 bits but not 16: 40000 and 70000 lie above 32767, the latter past an unsigned
    // 16-bit number too, and -32769 is one below the lowest. The expected message blames the
    // column copied into, not the code's own.
    for (const char* size : {"40000", "70000", "-32769", "2147483647"}) {
        SCOPED_TRACE(size);
        const QString message = withLine(line, {"20|Reed Organ||" + QByteArray(size) + "|||0|"});
        EXPECT_TRUE(message.contains(
            where("::ZUNCODES", line) +
            QStringLiteral("field 3 (\"%1\"), which a correction copies into the column "
                           "\"FontSize\" of the table Adventure, is not what that column takes, "
                           "a whole number from -32768 to 32767")
                .arg(QLatin1String(size))))
            << message.toStdString();
    }
    // The upper end of the range is itself accepted, so an empty message is expected.
    EXPECT_EQ(withLine(line, {"20|Reed Organ||32767|||0|"}), QString());
}

// Each declaration of the model names columns of the engine's layout, and
// each line's member is of the kind its column's value takes: what a file's
// reading would otherwise find only when it meets the line.
TEST(DefinitionsDeclarations, NameColumnsOfTheEngineLayoutOfTheKindTheirMembersHold) {
    // Both small integer types map to Integer, and a type not listed counts as text. A column of a
    // further type needs its own case here before a line may use it.
    auto kindOf = [](db::JetType type) {
        switch (type) {
        case db::JetType::SmallInt:
        case db::JetType::UnsignedTinyInt:
            return Variant::Type::Integer;
        case db::JetType::Integer:
            return Variant::Type::Long;
        case db::JetType::Boolean:
            return Variant::Type::Boolean;
        default:
            return Variant::Type::String;
        }
    };
    // The argument is a default-made line that serves to pick the type; its values matter just for
    // their kinds. `keyed` says that the first field is the line's own number.
    auto check = [&](auto line, bool keyed) {
        using Line = decltype(line);
        const auto& shape = LineShape<Line>::fields;
        const std::vector<ColumnValue> values = Values(line);
        // Guards the index into shape in the loop below. An ASSERT returns from the enclosing
        // function, here the lambda, so a mismatch ends the check of this line type while the
        // others still run.
        ASSERT_EQ(values.size(), std::size(shape));
        for (std::size_t f = 0; f < values.size(); ++f) {
            SCOPED_TRACE(shape[f].column);
            const db::ColumnDef& column =
                EngineColumn(LineShape<Line>::table, QLatin1String(shape[f].column));
            // A keyed line's number is 16 bits whatever its column.
            EXPECT_EQ(values[f].value.VarType(),
                      keyed && f == 0 ? Variant::Type::Integer : kindOf(column.type));
        }
    };
    // A tree entry and a flag carry their number on the "/" line before, so their first field is
    // an ordinary text, such as "System" for a flag; the other three begin with their number.
    check(TreeData{}, false);
    check(CodeLine{}, true);
    check(CommandLine{}, true);
    check(CondactLine{}, true);
    check(FlagEntry{}, false);
    for (const ColumnSetting& setting : ColumnSettings())
        EXPECT_NO_THROW(EngineColumn(tbl::Tables, QLatin1String(setting.column))) << setting.column;
    for (const SortSetting& sort : kSortSettings) {
        EXPECT_NO_THROW(EngineColumn(tbl::Adventure, QLatin1String(sort.column))) << sort.column;
        // An order may name several columns, and each is looked up by itself. The split takes the
        // blank with the comma, or the later names would begin with a blank and not be found.
        // These columns belong to sort.table, while the setting that holds the order is a column
        // of Adventure.
        for (const QString& part : QString::fromLatin1(sort.engineOrder).split(", "))
            EXPECT_NO_THROW(EngineColumn(sort.table, part)) << sort.engineOrder;
    }
    // A copy needs three names to hold: the column read, the key column of the same table, and the
    // column written in the other table.
    for (const ValueCopy& copy : kValueCopies) {
        EXPECT_NO_THROW(EngineColumn(copy.fromTable, QLatin1String(copy.fromColumn)));
        EXPECT_NO_THROW(EngineColumn(copy.fromTable, QLatin1String(copy.key)));
        EXPECT_NO_THROW(EngineColumn(copy.toTable, QLatin1String(copy.toColumn)));
    }
    for (const ColumnSectionTable& t : ColumnSectionTables())
        for (const char* later : t.addedLater)
            EXPECT_NO_THROW(EngineColumn(t.table, QLatin1String(later))) << later;
    // A name the layout lacks is the engine's own fault, not the file's.
    try {
        // The name is misspelt on purpose. The next line is reached just when the lookup returns
        // instead of throwing.
        EngineColumn(tbl::Codes, QStringLiteral("FontSise"));
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        // The kind keeps the two sorts of fault apart: an error of the kind DefinitionsFile would
        // blame the user's file for a wrong name in the program.
        EXPECT_NE(e.Kind(), ErrorKind::DefinitionsFile);
    }
}

// The reading learns which levels remake which tables from the levels
// themselves: the list it walks holds every level of every stage, once, in
// order, so that a level added to any stage is seen.
TEST(DefinitionsDeclarations, TheReadingSeesEveryLevelOfTheChain) {
    std::vector<int> numbers;
    for (const upgrade::Level* level : upgrade::AllLevels())
        numbers.push_back(level->number);
    // Builds 1, 2, 3 and so on up to the current level. Comparing whole vectors catches a gap, a
    // level listed twice and two levels out of order, as well as a current level raised without
    // its stage.
    std::vector<int> all(schema::kCurrentLevel);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(numbers, all);
}

// Sizes written with decimals read as the number they are, as the column
// they are written into converts them.
TEST_F(DefinitionsModelTest, ColumnSizesWrittenWithDecimalsAreNumbers) {
    // Blanks around the number are ignored and a half goes to the even neighbour, so 2.5 gives 2
    // but 3.5 gives 4; rounding halves up would give 3 for the first. 32767.0 is the largest size
    // the reading takes.
    const struct {
        const char* written;
        int size;
    } cases[] = {{"30.0", 30}, {"0.0", 0}, {" 12 ", 12},
                 {"2.5", 2},   {"3.5", 4}, {"32767.0", 32767}};
    const int line = lineOf("vocindex|", false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(withLine(line, {"vocindex|adsmallint|" + QByteArray(c.written) +
                                  "|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"}),
                  QString());
        // Reads the file that withLine has just written once more, since withLine keeps the
        // message and not the model. Were the file refused, this call would throw and fail the
        // test.
        EXPECT_EQ(ReadDefinitionsFile(path)->Columns(8).Find("vocindex")->column.size, c.size);
    }
}

} // namespace
