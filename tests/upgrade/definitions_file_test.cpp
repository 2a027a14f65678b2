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
#include "upgrade/definitions/definitions_reader.h"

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

const QString kFile = QStringLiteral(VOSTRY_SOURCE_DIR "/data/Vostry.ini");

// Column sections: the table word, the table number, and the type names
// that the level reading the section maps.
const QStringList kTablesTypes = {"adsmallint", "advarwchar", "adunsignedtinyint"};
const QStringList kRebuildTypes = {"adsmallint", "advarwchar", "adunsignedtinyint",
                                   "adlongvarwchar"};
const QStringList kLevel17Types = {"adsmallint", "adinteger", "advarwchar", "adlongvarwchar"};
const QStringList kLevel18Types = {"adsmallint",     "advarwchar", "adunsignedtinyint",
                                   "adlongvarwchar", "addate",     "adboolean",
                                   "adinteger"};
const QStringList kAllTypes = {"adsmallint", "adinteger", "advarwchar",        "adlongvarwchar",
                               "adboolean",  "addate",    "adunsignedtinyint", "adlongvarbinary"};

struct ColumnSection {
    const char* word;
    int table;
    const QStringList* types;
    // The columns as of the level that creates the table from the section;
    // empty: the current schema's.
    QStringList columns;
};

const std::vector<ColumnSection>& columnSections() {
    static const std::vector<ColumnSection> sections = {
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

class DefinitionsFileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempFolder>();
        const QString path = folder_->file(QStringLiteral("current.zvd"));
        fixtures::WriteAdventure(path, fixtures::AdventureSpec{});
        fixture_ = std::make_unique<db::Connection>();
        fixture_->Open(path, fixtures::DerivedPassword(path));
    }
    static void TearDownTestSuite() {
        fixture_.reset();
        folder_.reset();
    }

    // Every line of the file, without its CR LF.
    static QStringList rawLines() {
        QStringList lines = DecodeAnsi(test::ReadAllBytes(kFile)).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.last(), QString()) << "the last line ends with CR LF";
        lines.removeLast();
        return lines;
    }

    static Section section(const QString& name) {
        DefinitionsReader reader(runtime_, kFile);
        reader.ReadHeader(HeaderForm::ScanFromLineOne);
        return reader.ReadSection(name);
    }

    // The rows of a fixture query, each column by name.
    static std::vector<std::map<QString, Variant>> rows(const QString& sql) {
        db::Recordset rs;
        rs.Open(sql, *fixture_);
        std::vector<std::map<QString, Variant>> result;
        for (; !rs.Eof(); rs.MoveNext()) {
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

    static inline Runtime runtime_;
    static inline std::unique_ptr<test::TempFolder> folder_;
    static inline std::unique_ptr<db::Connection> fixture_;
};

TEST_F(DefinitionsFileTest, EncodingLineAndHeaderSuitEveryReader) {
    const QStringList lines = rawLines();
    ASSERT_GT(lines.size(), 5);
    EXPECT_TRUE(DecodingOperation(lines[0].trimmed()).isEmpty()) << "plain";
    EXPECT_EQ(lines[0], QStringLiteral("PLAIN"));
    EXPECT_EQ(lines[1], QStringLiteral("::INFO"));
    const qsizetype end = lines.indexOf(QStringLiteral("::END"));
    ASSERT_GT(end, 1);
    QStringList delimiters, versions;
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
    EXPECT_GE(version, QStringLiteral("4.0.0"));

    for (HeaderForm form :
         {HeaderForm::ScanFromLineOne, HeaderForm::ScanAfterInfo, HeaderForm::StopAtDelimiter}) {
        DefinitionsReader reader(runtime_, kFile, {}, QStringLiteral("#"));
        reader.ReadHeader(form);
        EXPECT_EQ(reader.Delimiter(), QStringLiteral("|"));
        if (form != HeaderForm::StopAtDelimiter) {
            EXPECT_EQ(reader.HeaderValue(QStringLiteral("ExportVersion")), version);
        }
    }
}

TEST_F(DefinitionsFileTest, SectionsFollowOneAnotherInTheOrderTheReadersNeed) {
    const QStringList lines = rawLines();
    QStringList markers;
    qsizetype i = lines.indexOf(QStringLiteral("::END")) + 1;
    while (i < lines.size()) {
        const QString& marker = lines[i];
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^::ZUN[A-Z]+$")).match(marker).hasMatch())
            << "line " << i + 1 << ": " << marker.toStdString();
        markers << marker;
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
    const QStringList head = markers.mid(0, columnMarkers.size());
    EXPECT_EQ(QSet<QString>(head.begin(), head.end()),
              QSet<QString>(columnMarkers.begin(), columnMarkers.end()));
    EXPECT_EQ(head.size(), QSet<QString>(head.begin(), head.end()).size()) << "each once";
    EXPECT_EQ(markers.mid(columnMarkers.size()), kDataSections);
    // Level 17 finds these three one after the other.
    EXPECT_LT(markers.indexOf("::ZUNCOMMANDSDB"), markers.indexOf("::ZUNCHARACTERSDB"));
    EXPECT_LT(markers.indexOf("::ZUNCHARACTERSDB"), markers.indexOf("::ZUNPICTURESDB"));
}

TEST_F(DefinitionsFileTest, ColumnSectionsDescribeEachTableAsTheLevelThatReadsItCreatesIt) {
    for (const auto& s : columnSections()) {
        SCOPED_TRACE(s.word);
        const schema::TableSchema* table = schema::FindTable(s.table);
        ASSERT_NE(table, nullptr);
        QStringList expected = s.columns;
        if (expected.isEmpty())
            for (const auto& c : table->columns)
                expected << c.name;
        const auto defs =
            section(QStringLiteral("ZUN%1DB").arg(QLatin1String(s.word))).ColumnDefinitions();
        QStringList names;
        for (const auto& d : defs) {
            SCOPED_TRACE(d.name.toStdString());
            names << d.name;
            EXPECT_TRUE(s.types->contains(d.type)) << d.type.toStdString();
            const db::ColumnDef* col = table->FindColumn(d.name);
            ASSERT_NE(col, nullptr);
            EXPECT_EQ(d.name, col->name);
            EXPECT_EQ(d.type, db::JetTypeName(col->type).toLower());
            EXPECT_EQ(d.size, col->size);
            for (int f : {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21})
                EXPECT_TRUE(d.fields[f] == QLatin1String("Y") || d.fields[f] == QLatin1String("N"))
                    << "field " << f;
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
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
                  QSet<QString>(expected.begin(), expected.end()));
    }
}

TEST_F(DefinitionsFileTest, ColumnSettingsEqualTheFixtureDictionary) {
    // Field of the line -> column of the dictionary.
    const std::vector<std::pair<int, const char*>> settings = {
        {3, "search"},       {4, "see"},          {5, "export"},      {6, "expand"},
        {7, "allowadd"},     {8, "allowaddbef"},  {9, "allowdelete"}, {10, "allowedit"},
        {11, "allowload"},   {12, "allowsave"},   {13, "allowprint"}, {14, "allowprpre"},
        {15, "allowkeychg"}, {16, "allowimpexp"}, {17, "allowexp"},   {19, "wpbexp"},
        {20, "altname"},     {21, "allowchgsort"}};
    QSet<int> exported;
    for (const auto& s : columnSections()) {
        SCOPED_TRACE(s.word);
        for (const auto& d :
             section(QStringLiteral("ZUN%1DB").arg(QLatin1String(s.word))).ColumnDefinitions()) {
            SCOPED_TRACE(d.name.toStdString());
            const auto found = rows(QStringLiteral("SELECT * FROM Tables WHERE TableNum = %1 AND "
                                                   "FieldName = '%2'")
                                        .arg(s.table)
                                        .arg(d.name));
            ASSERT_EQ(found.size(), 1u);
            const auto& row = found[0];
            EXPECT_EQ(d.type, row.at("fieldtype").CStr().toLower());
            EXPECT_EQ(d.size, row.at("fieldsize").CLng());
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
    const Section flags = section(QStringLiteral("ZUNFLAGS"));
    const auto& lines = flags.Lines();
    ASSERT_EQ(lines.size() % 3, 0u);
    std::vector<int> numbers;
    for (std::size_t i = 0; i < lines.size(); i += 3) {
        SCOPED_TRACE(lines[i].number);
        ASSERT_TRUE(
            QRegularExpression(QStringLiteral("^/[0-9]+$")).match(lines[i].text).hasMatch());
        const int n = lines[i].text.mid(1).toInt();
        numbers.push_back(n);
        const SourceLine& data = lines[i + 1];
        ASSERT_EQ(flags.FieldCount(data), 4);
        const QString type = flags.Field(data, 0), mod = flags.Field(data, 2);
        EXPECT_TRUE(type == QLatin1String("System") || type == QLatin1String("User"));
        flags.NumberField(data, 2, 0, 255);
        EXPECT_TRUE(isBooleanText(flags.Field(data, 3)));
        // The refresh would turn these back into system flags.
        // The refresh would turn these back into system flags; flags 256 to
        // 275 belong to the corrections that move them.
        if (type == QLatin1String("System") && mod == QLatin1String("0")) {
            EXPECT_FALSE(n == 28 || n == 255) << n;
        }
        EXPECT_FALSE(n >= 256 && n <= 275) << n;
        // Checked as a description at every opening: no mark-up.
        const QString& desc = lines[i + 2].text;
        EXPECT_FALSE(desc.contains(QLatin1Char('<')) || desc.contains(QLatin1Char('>')) ||
                     desc.contains(QLatin1Char('&')));
        for (const QString& word : desc.split(QLatin1Char(' ')))
            EXPECT_LE(word.size(), 30);

        const auto row = rows(QStringLiteral("SELECT * FROM Flags WHERE flgnum = %1").arg(n));
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(type, row[0].at("flgtype").CStr());
        EXPECT_EQ(flags.Field(data, 1), row[0].at("flguse").CStr());
        EXPECT_EQ(mod, row[0].at("flgmod").CStr());
        EXPECT_EQ(flags.Field(data, 3) == QLatin1String("True"), row[0].at("flgchg").CBool());
    }
    // Every system flag of the fixture is listed.
    for (const auto& row :
         rows(QStringLiteral("SELECT flgnum FROM Flags WHERE flgtype = 'System'")))
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), row.at("flgnum").CLng()), numbers.end())
            << row.at("flgnum").CLng();
    // Flags above 255 are added from the entries after 59: only the engine's.
    const auto at59 = std::find(numbers.begin(), numbers.end(), 59);
    ASSERT_NE(at59, numbers.end());
    std::vector<int> after(at59 + 1, numbers.end()), engineFlags;
    for (int n = 1000; n <= 1024; ++n)
        engineFlags.push_back(n);
    EXPECT_EQ(after, engineFlags);
    for (int n : {40, 58})
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), n), numbers.end()) << n;
}

TEST_F(DefinitionsFileTest, CondactsAreTheCatalogueAsTheFixtureStoresIt) {
    const Section condacts = section(QStringLiteral("ZUNCONDACT"));
    const auto stored = rows(QStringLiteral("SELECT * FROM condacts ORDER BY canum"));
    ASSERT_EQ(condacts.Lines().size(), AllCondActs().size());
    ASSERT_EQ(stored.size(), AllCondActs().size());
    const char* const columns[] = {"canum",    "catype",    "caname",   "casubname", "canumparam",
                                   "caparam1", "camaxval1", "caparam2", "camaxval2", "pagenum",
                                   "htmlpage", "vostry",    "zun",      "tivek",     "pczun"};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const SourceLine& line = condacts.Lines()[i];
        SCOPED_TRACE(line.text.toStdString());
        ASSERT_EQ(condacts.FieldCount(line), 15);
        for (int f = 0; f < 15; ++f) {
            const Variant& v = stored[i].at(QLatin1String(columns[f]));
            if (f >= 11) {
                EXPECT_TRUE(isBooleanText(condacts.Field(line, f)));
                EXPECT_EQ(condacts.Field(line, f) == QLatin1String("True"), v.CBool())
                    << columns[f];
            } else {
                EXPECT_EQ(condacts.Field(line, f), text(v)) << columns[f];
            }
        }
        const CondActDef& def = AllCondActs()[i];
        EXPECT_NE(condacts.Field(line, 2), QStringLiteral("BOLD"));
        EXPECT_EQ(condacts.Field(line, 2), QLatin1String(def.name));
        EXPECT_EQ(condacts.NumberField(line, 6, -1, 32767), def.max1);
        EXPECT_EQ(condacts.NumberField(line, 8, -1, 32767), def.max2);
    }
}

TEST_F(DefinitionsFileTest, CondactsHaveTheDefinitionsTheCorrectionsMakeSure) {
    struct Expected {
        const char* name;
        int field;
        const char* value;
    };
    const Expected expected[] = {
        {"PUTO", 5, "1"},     {"CHARSET", 6, "4"},  {"PAPER", 6, "15"},   {"FNTSIZE", 6, "24"},
        {"BRIGHT", 6, "1"},   {"FLASH", 6, "1"},    {"INVERSE", 6, "1"},  {"OVER", 6, "1"},
        {"OOPS", 6, "10"},    {"AUTODEC", 6, "-1"}, {"AUTODEC", 8, "10"}, {"AUTOINC", 6, "-1"},
        {"AUTOINC", 8, "10"}, {"MESF", 6, "-1"},    {"MESSGF", 6, "-1"},  {"SYSMSGF", 6, "-1"},
    };
    const Section condacts = section(QStringLiteral("ZUNCONDACT"));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto line = std::find_if(
            condacts.Lines().begin(), condacts.Lines().end(),
            [&](const SourceLine& l) { return condacts.Field(l, 2) == QLatin1String(e.name); });
        ASSERT_NE(line, condacts.Lines().end());
        EXPECT_EQ(condacts.Field(*line, e.field), QLatin1String(e.value));
    }
}

TEST_F(DefinitionsFileTest, TheTableTreeIsTheFixturesWithTheEntriesTheLevelsLookFor) {
    const Section tree = section(QStringLiteral("ZUNDATABASE"));
    const auto& lines = tree.Lines();
    ASSERT_EQ(lines.size() % 2, 0u);
    const auto stored = rows(QStringLiteral("SELECT * FROM Databases ORDER BY dbtreesort"));
    ASSERT_EQ(lines.size() / 2, stored.size());
    const char* const columns[] = {"dbname",       "dbtreename", "dbtreeiconkey",  "dbtreesort",
                                   "dbtreeparent", "dbtreekey",  "dbtreeiconname", "tabletype"};
    QSet<int> numbers, sorts;
    QStringList names;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        SCOPED_TRACE(lines[i].number);
        ASSERT_TRUE(
            QRegularExpression(QStringLiteral("^/[0-9]+$")).match(lines[i].text).hasMatch());
        const int n = lines[i].text.mid(1).toInt();
        numbers << n;
        const SourceLine& data = lines[i + 1];
        ASSERT_EQ(tree.FieldCount(data), 8);
        sorts << tree.NumberField(data, 3, 0, 32767);
        EXPECT_LE(tree.Field(data, 7).size(), 5);
        EXPECT_FALSE(tree.Field(data, 1).contains(QLatin1Char('\'')));
        names << tree.Field(data, 0);
        const auto& row = stored[i / 2];
        EXPECT_EQ(n, row.at("dbnum").CLng());
        for (int f = 0; f < 8; ++f)
            EXPECT_EQ(tree.Field(data, f), text(row.at(QLatin1String(columns[f])))) << columns[f];
    }
    EXPECT_EQ(sorts.size(), static_cast<int>(lines.size() / 2)) << "sort positions unique";
    EXPECT_TRUE(numbers.contains(15));
    EXPECT_TRUE(names.contains(QStringLiteral("Characters")));
    EXPECT_TRUE(names.contains(QStringLiteral("Pictures")));
}

TEST_F(DefinitionsFileTest, CodesHoldTheTagsFontsSizesAndVoices) {
    const Section codes = section(QStringLiteral("ZUNCODES"));
    // The tag names of the real level-50 adventures we were given.
    const QStringList tagNames = {"char",      "ink",    "ctab",     "over", "noover", "flash",
                                  "noflash",   "bright", "nobright", "font", "size",   "inverse",
                                  "noinverse", "paper",  "center",   "tab"};
    std::map<int, const SourceLine*> byCode;
    for (const auto& line : codes.Lines()) {
        SCOPED_TRACE(line.text.toStdString());
        ASSERT_EQ(codes.FieldCount(line), 8);
        const int n = codes.NumberField(line, 0, 0, 32767);
        EXPECT_EQ(codes.Field(line, 0), QString::number(n)) << "used unquoted in a where";
        byCode[n] = &line;
        codes.NumberField(line, 3, 0, 32767);
        codes.NumberField(line, 6, 0, 2);
        const QStringList checks = {"", "SE", "CO", "FO", "CH"};
        EXPECT_TRUE(checks.contains(codes.Field(line, 7)));
    }
    std::vector<int> expectedCodes;
    for (int n = 0; n <= 144; ++n)
        expectedCodes.push_back(n);
    std::vector<int> got;
    for (const auto& line : codes.Lines())
        got.push_back(codes.Field(line, 0).toInt());
    EXPECT_EQ(got, expectedCodes);

    // The settings dialog sends a voice's place in the list as its program.
    QSet<QString> voices;
    for (int n = 0; n < 128; ++n)
        voices << codes.Field(*byCode[n], 1);
    EXPECT_EQ(voices.size(), 128);
    EXPECT_EQ(codes.Field(*byCode[0], 1), QStringLiteral("Acoustic Grand Piano"));
    EXPECT_EQ(codes.Field(*byCode[40], 1), QStringLiteral("Violin"));
    EXPECT_EQ(codes.Field(*byCode[73], 1), QStringLiteral("Flute"));
    EXPECT_EQ(codes.Field(*byCode[127], 1), QStringLiteral("Gunshot"));
    for (int n = 128; n <= 144; ++n)
        EXPECT_EQ(codes.Field(*byCode[n], 1), QString());
    // Every size that FNTSIZE can ask for has a code of its own number.
    for (int n = 4; n <= 24; ++n)
        EXPECT_EQ(codes.Field(*byCode[n], 3), QString::number(n));

    const QStringList families = QFontDatabase::families();
    for (const auto& row : rows(QStringLiteral("SELECT * FROM Codes"))) {
        const int n = row.at("codenum").CLng();
        SCOPED_TRACE(n);
        ASSERT_TRUE(byCode.count(n));
        const SourceLine& line = *byCode[n];
        EXPECT_EQ(codes.Field(line, 3).toInt(), row.at("fontsize").CLng());
        const QString font = codes.Field(line, 2);
        EXPECT_EQ(font.isEmpty(), text(row.at("fontname")).isEmpty());
        if (!font.isEmpty()) {
            EXPECT_TRUE(families.contains(font)) << font.toStdString();
        }
        if (n < 16) {
            EXPECT_EQ(codes.Field(line, 4), tagNames[n]);
            EXPECT_FALSE(codes.Field(line, 5).isEmpty());
            EXPECT_EQ(codes.Field(line, 6).toInt(), row.at("vostrytagparam").CLng());
            EXPECT_EQ(codes.Field(line, 7), text(row.at("vostrytagval")));
        } else {
            EXPECT_EQ(codes.Field(line, 4), QString());
            EXPECT_EQ(codes.Field(line, 6), QStringLiteral("0"));
        }
    }
}

TEST_F(DefinitionsFileTest, CommandsCharactersAndTheAdventureRecordAreWellFormed) {
    const Section commands = section(QStringLiteral("ZUNCOMMANDS"));
    EXPECT_FALSE(commands.Lines().empty());
    for (const auto& line : commands.Lines()) {
        SCOPED_TRACE(line.text.toStdString());
        ASSERT_EQ(commands.FieldCount(line), 19);
        commands.NumberField(line, 0, 0, 32767);
        for (int f = 4; f <= 14; ++f)
            commands.NumberField(line, f, -32768, 32767);
        for (int f = 16; f <= 18; ++f)
            EXPECT_TRUE(isBooleanText(commands.Field(line, f)));
    }

    const Section characters = section(QStringLiteral("ZUNCHARACTERS"));
    std::map<int, QString> setNames;
    for (const auto& line : characters.Lines()) {
        SCOPED_TRACE(line.text.toStdString());
        ASSERT_EQ(characters.FieldCount(line), 11);
        const int set = characters.NumberField(line, 0, 0, 31);
        const int ch = characters.NumberField(line, 1, 0, 165);
        EXPECT_LE(set * 1000 + ch, 32767);
        for (int f = 3; f <= 10; ++f)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{2}$"))
                            .match(characters.Field(line, f))
                            .hasMatch());
        if (ch == 70)
            setNames[set] = characters.Field(line, 2);
        else
            setNames.try_emplace(set);
    }
    EXPECT_FALSE(setNames.empty());
    for (const auto& [set, name] : setNames)
        EXPECT_FALSE(name.isEmpty()) << "set " << set << " is named by its character 70";

    // The second line after the marker is the record; fields 25 to 29 are
    // the sort orders that level 43 stores.
    const Section adventure = section(QStringLiteral("ZUNADVENTURE"));
    ASSERT_GE(adventure.Lines().size(), 2u);
    const SourceLine& record = adventure.Lines()[1];
    ASSERT_GE(adventure.FieldCount(record), 30);
    const auto row = rows(QStringLiteral("SELECT * FROM Adventure"));
    ASSERT_EQ(row.size(), 1u);
    const char* const sorts[] = {"sortobjects", "sortvocabulary", "sorttables", "sortcondacts",
                                 "sortcommands"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(adventure.Field(record, 25 + i), row[0].at(QLatin1String(sorts[i])).CStr());
}

} // namespace
