// SPDX-License-Identifier: MIT
// Checks the definitions file that ships with the engine against everything
// that reads it: the upgrade's levels (each section as of the level that
// reads it), the data corrections, the current schema and the fixture
// builder's current-level database.
#include "data/condact_catalog.h"
#include "data/schema.h"
#include "fixtures/adventure_builder.h"
#include "platform/ansi.h"
#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/runtime.h"
#include "test_support.h"
#include "upgrade/definitions/definitions_model.h"

#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace vostry;
using namespace vostry::definitions;

namespace {

// VOSTRY_SOURCE_DIR must expand to a string literal, because the compiler joins it with the rest
// of the path. The tests therefore read the file at the path fixed when they were built.
const QString kFile = QStringLiteral(VOSTRY_SOURCE_DIR "/data/Vostry.ini");

// Column sections: the table word, the table number, and the type names
// that the level reading the section maps.
const QStringList kTablesTypes = {"adsmallint", "advarwchar", "adunsignedtinyint"};
// Used for the sections of tables 4, 6, 7 and 8. The names in these lists are lower case because
// they are matched exactly against the type name of a column line, which must itself equal the
// lower-cased Jet name.
const QStringList kRebuildTypes = {"adsmallint", "advarwchar", "adunsignedtinyint",
                                   "adlongvarwchar"};
const QStringList kLevel17Types = {"adsmallint", "adinteger", "advarwchar", "adlongvarwchar"};
const QStringList kLevel18Types = {"adsmallint",     "advarwchar", "adunsignedtinyint",
                                   "adlongvarwchar", "addate",     "adboolean",
                                   "adinteger"};
// For the sections that have no narrower list of their own; adlongvarbinary is accepted only here.
const QStringList kAllTypes = {"adsmallint", "adinteger", "advarwchar",        "adlongvarwchar",
                               "adboolean",  "addate",    "adunsignedtinyint", "adlongvarbinary"};

struct TableSection {
    // Becomes the section marker by putting ::ZUN before it and DB after it, so "TABLES" stands
    // for ::ZUNTABLESDB.
    const char* word;
    // One number serves three lookups: the table in the schema, the section's lines in the model,
    // and TableNum in the fixture's dictionary. All three must agree on it.
    int table;
    // Not owned: it points at one of the constant lists above, which live as long as the program.
    const QStringList* types;
    // The columns as of the level that creates the table from the section;
    // empty: the current schema's.
    QStringList columns;
};

// A new column section in the file needs a row here. The number of rows also tells the order test
// where the column sections stop and the data sections begin, so a forgotten row shifts that
// border. The order of the rows themselves is free, since the markers are compared as sets.
const std::vector<TableSection>& columnSections() {
    static const std::vector<TableSection> sections = {
        // Level 12 rebuilds the dictionary from it: the set of level 13, so
        // that the levels from 19 on add the remaining columns themselves.
        {"TABLES",
         12,
         &kTablesTypes,
         {"TableKey", "TableName", "TableNum", "FieldName", "FieldType", "FieldSize", "Search",
          "Expand", "Export", "See"}},
        {"LOCATIONS", 1, &kAllTypes, {}},
        {"MESSAGES", 2, &kAllTypes, {}},
        {"SOUNDS", 3, &kAllTypes, {}},
        {"OBJECT", 4, &kRebuildTypes, {}},
        // Level 18 rebuilds the adventure row's table with exactly these.
        {"ADVENTURE",
         5,
         &kLevel18Types,
         {"advname",     "Version",       "author",     "BackColor",      "TextColor", "Font",
          "FontSize",    "defprintwidth", "maxobj",     "maxweight",      "defpickey", "defpicloc",
          "defsnddev",   "defsnddevname", "defsndchan", "defsndvoice",    "defsndvol", "defsndbal",
          "defsndbass",  "savename",      "AdvDesc",    "AdvContactInfo", "AdvPicLoc", "untiveked",
          "DateCreated", "advnum",        "startloc"}},
        {"PROCESSTABLES", 6, &kRebuildTypes, {}},
        {"SYSMESS", 7, &kRebuildTypes, {}},
        {"VOCABULARY", 8, &kRebuildTypes, {}},
        {"FLAGS", 9, &kAllTypes, {}},
        {"CONDACT", 10, &kAllTypes, {}},
        {"DATABASE", 11, &kAllTypes, {}},
        {"PACKAGE", 14, &kAllTypes, {}},
        {"PROCDESC", 15, &kAllTypes, {}},
        {"HEADER", 17, &kAllTypes, {}},
        {"SYSTEM", 30, &kAllTypes, {}},
        {"CODES", 31, &kAllTypes, {}},
        // Level 17 creates it; the dialect columns come with level 22.
        {"COMMANDS",
         32,
         &kLevel17Types,
         {"conum", "coname", "ccsubname", "cdsubname", "cocmdparam", "codrwparam", "cval1", "cval2",
          "cval3", "dval1", "dval2", "dval3", "dval4", "dval5", "PageNum", "htmlpage"}},
        {"CHARACTERS", 33, &kLevel17Types, {}},
        {"PICTURES", 34, &kLevel17Types, {}},
        {"TEMPLATES", 35, &kAllTypes, {}},
    };
    return sections;
}

// The data sections, in the order the readers find them.
const QStringList kDataSections = {"::ZUNFLAGS",    "::ZUNCONDACT",  "::ZUNDATABASE",
                                   "::ZUNCODES",    "::ZUNCOMMANDS", "::ZUNCHARACTERS",
                                   "::ZUNADVENTURE"};

// The database is built once for the whole suite and the tests only run SELECT queries on it, so
// they can run in any order or alone. A test that changed it would break that.
class DefinitionsFileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempFolder>();
        const QString path = folder_->file(QStringLiteral("current.zvd"));
        fixtures::WriteAdventure(path, fixtures::AdventureSpec{});
        fixture_ = std::make_unique<db::Connection>();
        // The password is derived from the path, so it must be given the same path that the
        // adventure was written to.
        fixture_->Open(path, fixtures::DerivedPassword(path));
    }
    static void TearDownTestSuite() {
        // The connection goes before the folder, so that nothing still holds the database file
        // when the folder is given up.
        fixture_.reset();
        folder_.reset();
    }

    // Every line of the file, without its CR LF.
    static QStringList rawLines() {
        // Text that ends with CR LF splits into one extra empty piece: "a", CR LF, "b", CR LF
        // gives "a", "b" and "". Dropping that piece makes index i the file's line i + 1, which
        // the failure messages count on. A bare LF does not split a line. The check is an EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        QStringList lines = DecodeAnsi(test::ReadAllBytes(kFile)).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.last(), QString()) << "the last line ends with CR LF";
        lines.removeLast();
        return lines;
    }

    // The file as the upgrade reads it.
    static const DefinitionsModel& model() {
        // Read at the first call and then kept to the end of the program, so the references and
        // pointers that tests take into the model stay valid.
        static const std::shared_ptr<const DefinitionsModel> read = ReadDefinitionsFile(kFile);
        return *read;
    }
    static const std::vector<ColumnLine>& columnLines(int table) {
        return model().Columns(table).lines;
    }

    // The rows of a fixture query, each column by name.
    static std::vector<std::map<QString, Variant>> rows(const QString& sql) {
        // Copies the whole result before the recordset closes. An empty result gives an empty
        // vector, which is why callers assert the row count before they use the first row.
        db::Recordset rs;
        rs.Open(sql, *fixture_);
        std::vector<std::map<QString, Variant>> result;
        for (; !rs.Eof(); rs.MoveNext()) {
            // Keys are in lower case whatever the spelling in the table, so callers must ask for
            // "fieldtype", not "FieldType"; at() throws for a name that is not there.
            std::map<QString, Variant> row;
            for (int i = 0; i < rs.FieldCount(); ++i)
                row[rs.Fields(i).Name().toLower()] = rs.Fields(i).Value();
            result.push_back(std::move(row));
        }
        return result;
    }

    // A stored text, Null as "".
    static QString text(const Variant& v) { return v.IsNull() ? QString() : v.CStr(); }

    static bool isBooleanText(const QString& s) {
        return s == QLatin1String("True") || s == QLatin1String("False");
    }

    // Static because googletest makes a new fixture object for each test while the suite's set-up
    // runs once; inline so that no separate definition is needed outside the class.
    static inline std::unique_ptr<test::TempFolder> folder_;
    static inline std::unique_ptr<db::Connection> fixture_;
};

TEST_F(DefinitionsFileTest, EncodingLineAndHeaderSuitEveryReader) {
    const QStringList lines = rawLines();
    // Stops the test before the fixed indexes below could run past the end of a short file.
    ASSERT_GT(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("PLAIN"));
    EXPECT_EQ(lines[1], QStringLiteral("::INFO"));
    // The first ::END closes the header. When there is none, indexOf gives -1 and the assertion
    // ends the test.
    const qsizetype end = lines.indexOf(QStringLiteral("::END"));
    ASSERT_GT(end, 1);
    QStringList delimiters, versions;
    // Lines are collected by the bare key, without the equals sign, so a second Delimiter line or
    // one with another value also lands in the list. Comparing the whole list then checks the
    // value and that it occurs once.
    for (qsizetype i = 2; i < end; ++i) {
        EXPECT_FALSE(lines[i].startsWith(QLatin1String("::"))) << "no section inside the header";
        if (lines[i].startsWith(QLatin1String("Delimiter"))) delimiters << lines[i];
        if (lines[i].startsWith(QLatin1String("ExportVersion"))) versions << lines[i];
    }
    // Some levels split at "|" whatever the header says.
    EXPECT_EQ(delimiters, QStringList{QStringLiteral("Delimiter=|")});
    ASSERT_EQ(versions.size(), 1);
    const QString version = versions[0].mid(QStringLiteral("ExportVersion=").size());
    EXPECT_TRUE(versions[0].startsWith(QLatin1String("ExportVersion=")));
    // Stored in a column of 10 characters, and compared as text: a one-digit
    // major version, at least the version from which fonts are kept by name.
    EXPECT_LE(version.size(), 10);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9]\\.[0-9]+\\.[0-9]+$")).match(version).hasMatch())
        << version.toStdString();
    // This compares text, not numbers, and is right only while the major version has one digit:
    // "10.0.0" would sort before "4.0.0". The pattern above keeps to that form.
    EXPECT_GE(version, QStringLiteral("4.0.0"));
    EXPECT_EQ(model().header.exportVersion, version);
    EXPECT_EQ(model().header.encoding, QStringLiteral("PLAIN"));
}

TEST_F(DefinitionsFileTest, SectionsFollowOneAnotherInTheOrderTheReadersNeed) {
    const QStringList lines = rawLines();
    QStringList markers;
    // Without any ::END this starts at index 0, where the line PLAIN fails the marker pattern.
    qsizetype i = lines.indexOf(QStringLiteral("::END")) + 1;
    while (i < lines.size()) {
        const QString& marker = lines[i];
        // Between sections only a marker may stand, so a blank or stray line fails here. It is an
        // ASSERT because after a wrong line the walk no longer knows where a section starts.
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^::ZUN[A-Z]+$")).match(marker).hasMatch())
            << "line " << i + 1 << ": " << marker.toStdString();
        markers << marker;
        // Runs to the line that is exactly ::END. With a marker at index 10 and its ::END at 14,
        // the checks cover 11 to 13, and the step after the loop lands on the next marker at 15.
        for (++i; i < lines.size() && lines[i] != QLatin1String("::END"); ++i)
            // Also keeps a data line from passing for a column section's head.
            EXPECT_FALSE(lines[i].startsWith(QLatin1String("::")))
                << "line " << i + 1 << ": " << lines[i].toStdString();
        ASSERT_LT(i, lines.size()) << marker.toStdString() << " has no ::END";
        ++i;
    }
    QStringList columnMarkers;
    for (const auto& s : columnSections())
        columnMarkers << QStringLiteral("::ZUN%1DB").arg(QLatin1String(s.word));
    // The column sections must all come before the data sections, but their order among themselves
    // is free, apart from the three compared at the end.
    const QStringList head = markers.mid(0, columnMarkers.size());
    EXPECT_EQ(QSet<QString>(head.begin(), head.end()),
              QSet<QString>(columnMarkers.begin(), columnMarkers.end()));
    EXPECT_EQ(head.size(), QSet<QString>(head.begin(), head.end()).size()) << "each once";
    // Compared as a list, so a data section that is missing, repeated, added or moved fails.
    EXPECT_EQ(markers.mid(columnMarkers.size()), kDataSections);
    // Level 17 finds these three one after the other.
    EXPECT_LT(markers.indexOf("::ZUNCOMMANDSDB"), markers.indexOf("::ZUNCHARACTERSDB"));
    EXPECT_LT(markers.indexOf("::ZUNCHARACTERSDB"), markers.indexOf("::ZUNPICTURESDB"));
}

// Each line is checked twice: its raw text in fields, and the parsed type and size in column. Both
// must agree with the current schema even where the section holds only an older level's subset of
// the columns.
TEST_F(DefinitionsFileTest, ColumnSectionsDescribeEachTableAsTheLevelThatReadsItCreatesIt) {
    for (const auto& s : columnSections()) {
        SCOPED_TRACE(s.word);
        const schema::TableSchema* table = schema::FindTable(s.table);
        ASSERT_NE(table, nullptr);
        // An empty list means every column of the current schema, so a column added to such a
        // table must also be added to its section in the file.
        QStringList expected = s.columns;
        if (expected.isEmpty())
            for (const auto& c : table->columns)
                expected << c.name;
        QStringList names;
        for (const ColumnLine& d : columnLines(s.table)) {
            SCOPED_TRACE(d.column.name.toStdString());
            names << d.fields[0];
            EXPECT_TRUE(s.types->contains(d.typeName)) << d.typeName.toStdString();
            const db::ColumnDef* col = table->FindColumn(d.column.name);
            ASSERT_NE(col, nullptr);
            // Compares the raw spelling exactly, letter case included, whatever way the lookup
            // matched the name.
            EXPECT_EQ(d.fields[0], col->name);
            EXPECT_EQ(d.typeName, db::JetTypeName(col->type).toLower());
            EXPECT_EQ(d.column.type, col->type);
            EXPECT_EQ(d.column.size, col->size);
            // These fields must be spelt out as Y or N, so an empty one fails. Field 20 is not
            // checked here because it holds the alternative name, which the next test compares
            // with the dictionary.
            for (int f : {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21})
                EXPECT_TRUE(d.fields[f] == QLatin1String("Y") || d.fields[f] == QLatin1String("N"))
                    << "field " << f;
            // The numeric settings must fit in one unsigned byte. Empty text does not convert, so
            // ok stays false and a blank field fails too.
            for (int f : {4, 5, 19}) {
                bool ok = false;
                const int v = d.fields[f].toInt(&ok);
                EXPECT_TRUE(ok && v >= 0 && v <= 255) << "field " << f;
            }
            EXPECT_EQ(d.fields[18], QString());
        }
        // In the table's column order, so that a level that creates the
        // table from the section makes it as the schema has it.
        QStringList inSchemaOrder;
        for (const auto& c : table->columns)
            if (expected.contains(c.name)) inSchemaOrder << c.name;
        EXPECT_EQ(names, inSchemaOrder);
        // The ordered list silently leaves out an expected name that the schema does not have.
        // Comparing with the full expected set catches such a name.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
                  QSet<QString>(expected.begin(), expected.end()));
    }
}

// Pairs every column line with its dictionary row by table number and field name. A Null in the
// dictionary counts as empty text, so it matches an empty field.
TEST_F(DefinitionsFileTest, ColumnSettingsEqualTheFixtureDictionary) {
    // Field of the line -> column of the dictionary.
    const std::vector<std::pair<int, const char*>> settings = {
        {3, "search"},       {4, "see"},          {5, "export"},      {6, "expand"},
        {7, "allowadd"},     {8, "allowaddbef"},  {9, "allowdelete"}, {10, "allowedit"},
        {11, "allowload"},   {12, "allowsave"},   {13, "allowprint"}, {14, "allowprpre"},
        {15, "allowkeychg"}, {16, "allowimpexp"}, {17, "allowexp"},   {19, "wpbexp"},
        {20, "altname"},     {21, "allowchgsort"}};
    // Numbers of the tables that have at least one column with "1" in field 5. A set, since
    // several columns of one table may carry the mark.
    QSet<int> exported;
    for (const auto& s : columnSections()) {
        SCOPED_TRACE(s.word);
        for (const ColumnLine& d : columnLines(s.table)) {
            SCOPED_TRACE(d.column.name.toStdString());
            const auto found = rows(QStringLiteral("SELECT * FROM Tables WHERE TableNum = %1 AND "
                                                   "FieldName = '%2'")
                                        .arg(s.table)
                                        .arg(d.column.name));
            // A column that is missing from the dictionary or stands in it twice ends the test
            // here, before the first row is used.
            ASSERT_EQ(found.size(), 1u);
            const auto& row = found[0];
            EXPECT_EQ(d.typeName, row.at("fieldtype").CStr().toLower());
            EXPECT_EQ(d.column.size, row.at("fieldsize").CLng());
            for (const auto& [field, column] : settings)
                EXPECT_EQ(d.fields[field], text(row.at(QLatin1String(column)))) << column;
            if (d.fields[5] == QLatin1String("1")) exported << s.table;
        }
    }
    // The duplicate-key check finds each keyed table's key by its Export mark.
    for (int t : {1, 2, 4, 6, 7, 9, 15, 33, 34})
        EXPECT_TRUE(exported.contains(t)) << t;
}

TEST_F(DefinitionsFileTest, FlagsAreTheFixturesSystemFlagsAndLeaveTheCorrectedOnesAlone) {
    std::vector<int> numbers;
    for (const FlagEntry& flag : model().flags) {
        SCOPED_TRACE(flag.numberAt.line);
        const int n = flag.number;
        numbers.push_back(n);
        EXPECT_GE(flag.mod, 0);
        // The refresh would turn these back into system flags; flags 256 to
        // 275 belong to the corrections that move them.
        if (flag.kind == QLatin1String("System") && flag.mod == 0) {
            // So 28 and 255 may be listed only under another kind, or as System with a mod other
            // than 0.
            EXPECT_FALSE(n == 28 || n == 255) << n;
        }
        EXPECT_FALSE(n >= 256 && n <= 275) << n;
        // Checked as a description at every opening: no mark-up.
        const QString& desc = flag.description;
        EXPECT_FALSE(desc.contains(QLatin1Char('<')) || desc.contains(QLatin1Char('>')) ||
                     desc.contains(QLatin1Char('&')));
        // A word is whatever stands between two spaces, punctuation included: 30 characters pass,
        // 31 fail. Two spaces in a row only give an empty word.
        for (const QString& word : desc.split(QLatin1Char(' ')))
            EXPECT_LE(word.size(), 30);

        const auto row = rows(QStringLiteral("SELECT * FROM Flags WHERE flgnum = %1").arg(n));
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(flag.kind, row[0].at("flgtype").CStr());
        EXPECT_EQ(flag.use, row[0].at("flguse").CStr());
        EXPECT_EQ(flag.mod, row[0].at("flgmod").CLng());
        EXPECT_EQ(flag.changed, row[0].at("flgchg").CBool());
    }
    // Every system flag of the fixture is listed.
    for (const auto& row :
         rows(QStringLiteral("SELECT flgnum FROM Flags WHERE flgtype = 'System'")))
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), row.at("flgnum").CLng()), numbers.end())
            << row.at("flgnum").CLng();
    // Flags above 255 are added from the entries after 59: only the engine's.
    const auto at59 = std::find(numbers.begin(), numbers.end(), 59);
    // Must stop the test when 59 is missing, since the next line steps one past the found
    // position.
    ASSERT_NE(at59, numbers.end());
    // Everything listed after 59 must be 1000 to 1024, in that order and with no gap. A new entry
    // with any other number therefore has to go before 59.
    std::vector<int> after(at59 + 1, numbers.end()), engineFlags;
    for (int n = 1000; n <= 1024; ++n)
        engineFlags.push_back(n);
    EXPECT_EQ(after, engineFlags);
    // The loop over the fixture reaches only flags of type System; these two must be listed
    // whatever their type is there.
    for (int n : {40, 58})
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), n), numbers.end()) << n;
}

// Entry i of the file, row i of the fixture in canum order and entry i of the catalogue are taken
// to be the same condact. The file must therefore list them in that order, and the sizes are
// asserted first so that one index fits all three.
TEST_F(DefinitionsFileTest, CondactsAreTheCatalogueAsTheFixtureStoresIt) {
    const std::vector<CondactLine>& condacts = model().condacts;
    const auto stored = rows(QStringLiteral("SELECT * FROM condacts ORDER BY canum"));
    ASSERT_EQ(condacts.size(), AllCondActs().size());
    ASSERT_EQ(stored.size(), AllCondActs().size());
    // In the order of the values that Values() gives for a line, since the index f is used for
    // both.
    const char* const columns[] = {"canum",    "catype",    "caname",   "casubname", "canumparam",
                                   "caparam1", "camaxval1", "caparam2", "camaxval2", "pagenum",
                                   "htmlpage", "vostry",    "zun",      "tivek",     "pczun"};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const CondactLine& line = condacts[i];
        SCOPED_TRACE(line.at.line);
        const std::vector<ColumnValue> values = Values(line);
        ASSERT_EQ(values.size(), 15u);
        for (int f = 0; f < 15; ++f) {
            const Variant& v = stored[i].at(QLatin1String(columns[f]));
            // Columns 11 to 14, from vostry to pczun, are compared as booleans, so a different
            // spelling of the same truth value does not fail. The others are compared as text,
            // with a stored Null as empty.
            if (f >= 11) {
                EXPECT_EQ(values[f].value.CBool(), v.CBool()) << columns[f];
            } else {
                EXPECT_EQ(values[f].value.CStr(), text(v)) << columns[f];
            }
        }
        // Compares the name and both maxima with the catalogue directly as well, so that they do
        // not depend on what the fixture stored.
        const CondActDef& def = AllCondActs()[i];
        EXPECT_NE(line.caName, QStringLiteral("BOLD"));
        EXPECT_EQ(line.caName, QLatin1String(def.name));
        EXPECT_EQ(line.caMaxVal1, def.max1);
        EXPECT_EQ(line.caMaxVal2, def.max2);
    }
}

TEST_F(DefinitionsFileTest, CondactsHaveTheDefinitionsTheCorrectionsMakeSure) {
    struct Expected {
        const char* name;
        // Position among the values of a line, counted as in the column list of the test before: 5
        // is caparam1, 6 is camaxval1 and 8 is camaxval2. So {"AUTODEC", 8, "10"} asks for a
        // camaxval2 of 10.
        int field;
        const char* value;
    };
    // Written out by hand instead of taken from the catalogue, so a change there that the file
    // follows still fails here.
    const Expected expected[] = {
        {"PUTO", 5, "1"},     {"CHARSET", 6, "4"},  {"PAPER", 6, "15"},   {"FNTSIZE", 6, "24"},
        {"BRIGHT", 6, "1"},   {"FLASH", 6, "1"},    {"INVERSE", 6, "1"},  {"OVER", 6, "1"},
        {"OOPS", 6, "10"},    {"AUTODEC", 6, "-1"}, {"AUTODEC", 8, "10"}, {"AUTOINC", 6, "-1"},
        {"AUTOINC", 8, "10"}, {"MESF", 6, "-1"},    {"MESSGF", 6, "-1"},  {"SYSMSGF", 6, "-1"},
    };
    const std::vector<CondactLine>& condacts = model().condacts;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto line = std::find_if(condacts.begin(), condacts.end(), [&](const CondactLine& l) {
            return l.caName == QLatin1String(e.name);
        });
        // The iterator is dereferenced next, so a condact that is not in the file has to end the
        // test.
        ASSERT_NE(line, condacts.end());
        EXPECT_EQ(Values(*line)[e.field].value.CStr(), QLatin1String(e.value));
    }
}

TEST_F(DefinitionsFileTest, TheTableTreeIsTheFixturesWithTheEntriesTheLevelsLookFor) {
    const std::vector<TreeEntry>& tree = model().tree;
    // The file must list the tree in rising dbtreesort order, because entry i is compared with row
    // i of this query.
    const auto stored = rows(QStringLiteral("SELECT * FROM Databases ORDER BY dbtreesort"));
    ASSERT_EQ(tree.size(), stored.size());
    const char* const columns[] = {"dbname",       "dbtreename", "dbtreeiconkey",  "dbtreesort",
                                   "dbtreeparent", "dbtreekey",  "dbtreeiconname", "tabletype"};
    QSet<int> numbers, sorts;
    QStringList names;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const TreeEntry& entry = tree[i];
        SCOPED_TRACE(entry.numberAt.line);
        numbers << entry.number;
        const std::vector<ColumnValue> values = Values(entry.data);
        ASSERT_EQ(values.size(), 8u);
        sorts << entry.data.dbTreeSort;
        EXPECT_GE(entry.data.dbTreeSort, 0);
        EXPECT_LE(entry.data.tableType.size(), 5);
        EXPECT_FALSE(entry.data.dbTreeName.contains(QLatin1Char('\'')));
        names << entry.data.dbName;
        const auto& row = stored[i];
        EXPECT_EQ(entry.number, row.at("dbnum").CLng());
        for (int f = 0; f < 8; ++f)
            EXPECT_EQ(values[f].value.CStr(), text(row.at(QLatin1String(columns[f]))))
                << columns[f];
    }
    // A repeated position would make the set smaller than the tree. Unique positions also leave
    // the query above only one possible order, which the pairing by index needs.
    EXPECT_EQ(sorts.size(), static_cast<int>(tree.size())) << "sort positions unique";
    EXPECT_TRUE(numbers.contains(15));
    EXPECT_TRUE(names.contains(QStringLiteral("Characters")));
    EXPECT_TRUE(names.contains(QStringLiteral("Pictures")));
}

TEST_F(DefinitionsFileTest, CodesHoldTheTagsFontsSizesAndVoices) {
    const std::vector<CodeLine>& codes = model().codes;
    // The tag names of the real level-50 adventures we were given.
    const QStringList tagNames = {"char",      "ink",    "ctab",     "over", "noover", "flash",
                                  "noflash",   "bright", "nobright", "font", "size",   "inverse",
                                  "noinverse", "paper",  "center",   "tab"};
    // The pointers lead into the shared model, which is never changed, so they stay good for the
    // whole test.
    std::map<int, const CodeLine*> byCode;
    // Keeps the order and the repeats that the map would hide. Comparing it with 0 to 144 shows
    // that each of the 145 codes is listed once and in order.
    std::vector<int> got;
    for (const CodeLine& line : codes) {
        SCOPED_TRACE(line.at.line);
        const int n = line.codeNum;
        EXPECT_GE(n, 0);
        got.push_back(n);
        byCode[n] = &line;
        EXPECT_GE(line.fontSize, 0);
        EXPECT_GE(line.vostryTagParam, 0);
        EXPECT_LE(line.vostryTagParam, 2);
        const QStringList checks = {"", "SE", "CO", "FO", "CH"};
        EXPECT_TRUE(checks.contains(line.vostryTagVal));
    }
    std::vector<int> expectedCodes;
    for (int n = 0; n <= 144; ++n)
        expectedCodes.push_back(n);
    EXPECT_EQ(got, expectedCodes);

    // The settings dialog sends a voice's place in the list as its program.
    QSet<QString> voices;
    for (int n = 0; n < 128; ++n)
        voices << byCode[n]->voiceName;
    // A set of 128 means that no two voices share a name.
    EXPECT_EQ(voices.size(), 128);
    // These four are the General MIDI names for programs counted from 0. They catch a list that is
    // shifted or reordered around them, which the count of distinct names would not.
    EXPECT_EQ(byCode[0]->voiceName, QStringLiteral("Acoustic Grand Piano"));
    EXPECT_EQ(byCode[40]->voiceName, QStringLiteral("Violin"));
    EXPECT_EQ(byCode[73]->voiceName, QStringLiteral("Flute"));
    EXPECT_EQ(byCode[127]->voiceName, QStringLiteral("Gunshot"));
    for (int n = 128; n <= 144; ++n)
        EXPECT_EQ(byCode[n]->voiceName, QString());
    // Every size that FNTSIZE can ask for has a code of its own number.
    for (int n = 4; n <= 24; ++n)
        EXPECT_EQ(byCode[n]->fontSize, n);

    // The families offered by the system that runs the test, so each font the file names must be
    // installed there.
    const QStringList families = QFontDatabase::families();
    for (const auto& row : rows(QStringLiteral("SELECT * FROM Codes"))) {
        const int n = row.at("codenum").CLng();
        SCOPED_TRACE(n);
        // Looks the code up with count first, because operator[] would add a null pointer for a
        // missing code and the next line would follow it.
        ASSERT_TRUE(byCode.count(n));
        const CodeLine& line = *byCode[n];
        EXPECT_EQ(line.fontSize, row.at("fontsize").CLng());
        const QString font = line.fontName;
        // Only the presence of a font is compared: its name may differ from the fixture's, but
        // both must have one or neither.
        EXPECT_EQ(font.isEmpty(), text(row.at("fontname")).isEmpty());
        if (!font.isEmpty()) {
            EXPECT_TRUE(families.contains(font)) << font.toStdString();
        }
        // Codes 0 to 15 carry the 16 tags, and the code is the index into the list of names: code
        // 9 must be "font" and code 10 "size". Higher codes must have no tag and a parameter count
        // of 0.
        if (n < 16) {
            EXPECT_EQ(line.vostryTag, tagNames[n]);
            EXPECT_FALSE(line.aceTag.isEmpty());
            EXPECT_EQ(line.vostryTagParam, row.at("vostrytagparam").CLng());
            EXPECT_EQ(line.vostryTagVal, text(row.at("vostrytagval")));
        } else {
            EXPECT_EQ(line.vostryTag, QString());
            EXPECT_EQ(line.vostryTagParam, 0);
        }
    }
}

TEST_F(DefinitionsFileTest, CommandsCharactersAndTheAdventureRecordAreWellFormed) {
    EXPECT_FALSE(model().commands.empty());
    for (const CommandLine& line : model().commands) {
        SCOPED_TRACE(line.at.line);
        // A command line carries 19 values, while the COMMANDS section above lists 16 columns,
        // because that section leaves out the dialect columns.
        ASSERT_EQ(Values(line).size(), 19u);
        EXPECT_GE(line.coNum, 0);
    }

    std::map<int, QString> setNames;
    for (const CharacterLine& c : model().characters) {
        SCOPED_TRACE(c.at.line);
        EXPECT_LE(c.set, 31);
        EXPECT_LE(c.character, 165);
        // 32767 is the largest number a signed 16-bit column can hold.
        EXPECT_LE(c.Key(), 32767);
        // Any other character only makes sure that its set has an entry, and try_emplace leaves a
        // name already stored alone. For a set with 69, 70 and 71, the first adds an empty name,
        // 70 fills it and 71 changes nothing. A set without character 70 keeps the empty name and
        // fails below.
        if (c.character == 70)
            setNames[c.set] = c.setName;
        else
            setNames.try_emplace(c.set);
    }
    EXPECT_FALSE(setNames.empty());
    for (const auto& [set, name] : setNames)
        EXPECT_FALSE(name.isEmpty()) << "set " << set << " is named by its character 70";

    // Level 43 stores the sort orders of the record.
    const auto row = rows(QStringLiteral("SELECT * FROM Adventure"));
    ASSERT_EQ(row.size(), 1u);
    // Each setting pairs a column name with a pointer to the member of the adventure record that
    // holds its value, so a new entry in kSortSettings is checked without a change here. The
    // column name is lowered because rows() stores its keys in lower case.
    for (const SortSetting& sort : kSortSettings)
        EXPECT_EQ(model().adventure.*sort.order,
                  row[0].at(QString::fromLatin1(sort.column).toLower()).CStr());
}

} // namespace
