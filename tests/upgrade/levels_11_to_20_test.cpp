// SPDX-License-Identifier: MIT
// The second stage of the upgrade: databases at levels 10 to 17 brought to
// level 20 with every row and value they held, and the tables, rows and
// dictionary rows the levels add.
#include "data/table_access.h"
#include "fixtures/old_levels.h"
#include "platform/database/recordset.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>
#include <set>

using namespace vostry;
using namespace vostry::upgrade;

namespace {

// The adventure the tests of the stage start from, written at whatever old level a test needs. The
// message holds "&" and "<" so that the escaping done by the stage shows, and the extra location
// makes three, the number of pictures expected later.
fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s = test::TwoRoomsAndALamp();
    s.location(2, "A cellar.");
    s.entry(0, "lamp", "_", "PRESENT 0 MESSAGE 0 DONE");
    s.entry(0, "north", "_", "GOTO 1 DESC");
    s.message("Tom & Jerry <3");
    s.author = "Ann";
    return s;
}

// A copy of the shipped definitions file with `from` replaced by `to`.
QString iniWith(const test::TempFolder& folder, const QString& name, const QByteArray& from,
                const QByteArray& to) {
    QByteArray bytes = test::ReadAllBytes(test::kShippedDefinitions);
    if (!from.isEmpty()) {
        // If the shipped file no longer holds the text to be replaced, the test fails here instead
        // of running with an unchanged file. The replacement itself affects every occurrence.
        EXPECT_TRUE(bytes.contains(from)) << from.toStdString();
        bytes.replace(from, to);
    }
    const QString path = folder.file(name);
    test::WriteAllBytes(path, bytes);
    return path;
}

// Keeps Null apart from the empty text, which would look the same if both were shown as "".
QString show(const Variant& v) {
    return v.IsNull() ? QStringLiteral("<null>") : v.CStr();
}

// Reads a database straight through a connection of its own.
struct Reader {
    // The password is derived from the path, so a database can be read this way only under the
    // file name it was written for. The connection is public: tests also use it to arrange rows
    // and to ask for column types.
    explicit Reader(const QString& path) { cn.Open(path, fixtures::DerivedPassword(path)); }
    std::vector<std::vector<Variant>> rows(const QString& sql) {
        db::Recordset rs;
        rs.Open(sql, cn);
        std::vector<std::vector<Variant>> out;
        for (; !rs.Eof(); rs.MoveNext()) {
            out.emplace_back();
            for (int i = 0; i < rs.FieldCount(); ++i)
                out.back().push_back(rs.Fields(i).Value());
        }
        return out;
    }
    // The first row only, by column name in lower case, so that a lookup does not depend on how a
    // rebuilt table spells its columns. Without a row the map is empty.
    std::map<QString, Variant> row(const QString& sql) {
        db::Recordset rs;
        rs.Open(sql, cn);
        std::map<QString, Variant> out;
        if (rs.Eof()) return out;
        for (int i = 0; i < rs.FieldCount(); ++i)
            out[rs.Fields(i).Name().toLower()] = rs.Fields(i).Value();
        return out;
    }
    db::Connection cn;
};

// Runs the second stage on the database with that definitions file; the
// stages after it are not this test's concern.
void runStage(test::UpgradeHarness& h, const QString& ini) {
    // The path of the definitions file is set before the stage starts, replacing whatever the
    // harness was built with. The database is closed at the end so that a test can then open the
    // file itself; if the stage throws, the caller has to close it.
    h.ctx().startUp.strIniPath = ini;
    RunLevelStage(h.session(), Levels11To20());
    h.ctx().db.CloseDatabase();
}

// The dictionary names exactly the columns that exist, table by table.
void expectDictionaryMatchesTables(const QString& path, int level) {
    // Both sides are pairs of table number and column name. Comparing them as sets ignores order
    // and repeats but finds a column missing on either side.
    const auto [rows, physical] = test::DictionaryAndColumns(path);
    using Names = std::set<std::pair<int, QString>>;
    EXPECT_EQ(Names(rows.begin(), rows.end()), Names(physical.begin(), physical.end()))
        << "level " << level;
}

} // namespace

TEST(Levels11To20, EachFixtureReachesLevel20AndASecondOpenChangesNothing) {
    test::TempFolder folder;
    struct Case {
        // Levels 0 and 4 lie below this stage and need the first stage before it; the others start
        // directly.
        int level;
        QString ini;
    } cases[] = {{0, test::kShippedDefinitions},  {4, test::kShippedDefinitions},
                 {10, test::kShippedDefinitions}, {14, test::kShippedDefinitions},
                 {17, test::kShippedDefinitions}, {19, test::kShippedDefinitions}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("level %1, %2").arg(c.level).arg(c.ini).toStdString());
        // The running number is raised here, so the names stay distinct and the folder for the
        // chain gets the next number: the first case uses "at0_0.zvd" and "chain1".
        const QString path = folder.file(QStringLiteral("at%1_%2.zvd").arg(c.level).arg(n++));
        fixtures::WriteAdventureAtLevel(path, story(), c.level);
        // A copy under the same name (its password comes from the name).
        const QString chainFolder = folder.file(QStringLiteral("chain%1").arg(n));
        QDir().mkpath(chainFolder);
        const QString copy = QDir(chainFolder).filePath(QFileInfo(path).fileName());
        // Copied before anything is upgraded, so that the chain and the single stage both start
        // from the same old database.
        ASSERT_TRUE(QFile::copy(path, copy));
        {
            // Through the chain the stage hands over to the next one, which
            // finds the levels above 20 missing and shows its own window.
            test::UpgradeHarness h(copy, c.ini);
            // A later stage may end the chain with an error. That is accepted here, since only the
            // windows shown up to then are compared.
            try {
                if (c.level < 10)
                    UpgradeDB1To10(h.session());
                else
                    UpgradeDB11To20(h.session());
            } catch (const RuntimeError&) {
            }
            h.ctx().db.CloseDatabase();
            // Each stage shows its own window, so a start below level 10 gives "V10" and then
            // "V20".
            const std::vector<QString> ours =
                c.level < 10 ? std::vector<QString>{"V10", "V20"} : std::vector<QString>{"V20"};
            // Strictly more windows than the expected ones: at least one must come from the stage
            // that follows. This also keeps the range below within the list.
            ASSERT_GT(h.windows.shown.size(), ours.size());
            EXPECT_EQ(std::vector<QString>(h.windows.shown.begin(),
                                           h.windows.shown.begin() + ours.size()),
                      ours);
        }
        {
            test::UpgradeHarness h(path, c.ini);
            // RunLevelStage runs one stage and does not hand over to the next, so the old levels
            // are first brought to level 10 by hand.
            if (c.level < 10) RunLevelStage(h.session(), Levels1To10());
            runStage(h, c.ini);
        }
        {
            test::UpgradeHarness h(path);
            // DetectMissing is called here without a stage before it, so the password has to be
            // set by the test.
            h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
            EXPECT_TRUE(DetectMissing(h.session(), Levels1To10()).empty());
            EXPECT_TRUE(DetectMissing(h.session(), Levels11To20()).empty());
            h.ctx().db.CloseDatabase();
        }
        expectDictionaryMatchesTables(path, c.level);
        // Every dictionary row says "N" in the permission columns the run added.
        QStringList added = {"AllowPrint", "AllowPrPre"};
        // A level 19 database already has these six columns, so the run adds only the two above to
        // it. For lower levels all eight must say "N" in each row, with no Null left.
        if (c.level < 19)
            added << QStringList{"AllowAdd",  "AllowAddBef", "AllowDelete",
                                 "AllowEdit", "AllowLoad",   "AllowSave"};
        Reader r(path);
        for (const QString& column : added)
            EXPECT_TRUE(r.rows("Select TableKey from Tables where " + column + " is null or " +
                               column + " <> 'N'")
                            .empty())
                << column.toStdString();
        // The rebuilds must leave the adventure's single row, neither losing it nor adding a
        // second.
        EXPECT_EQ(r.rows("Select * from Adventure").size(), 1u);
        r.cn.Close();

        const auto before = test::TableChecksums(path);
        // A second run finds no level missing: it shows no window and leaves the checksums of all
        // tables as they were.
        test::UpgradeHarness again(path);
        runStage(again, c.ini);
        EXPECT_TRUE(again.windows.shown.empty());
        EXPECT_EQ(test::TableChecksums(path), before);
    }
}

// An adventure file as an authoring tool of level 0 left it, its font a name.
TEST(Levels11To20, TheLevel0AdventureFileReachesLevel20) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = folder.file("lighthouse-L0.zvd");
    // An empty text from the import means success; otherwise the text is printed as the reason of
    // the failure.
    ASSERT_EQ(test::ImportJetAdventure("lighthouse-L0", path), QString());
    {
        test::UpgradeHarness h(path, test::kShippedDefinitions);
        try {
            UpgradeDB1To10(h.session());
        } catch (const RuntimeError&) {
        }
        h.ctx().db.CloseDatabase();
        // "V10", "V20" and at least one window of a later stage. The assertion stops the test
        // before the list is read by index.
        ASSERT_GE(h.windows.shown.size(), 3u);
        EXPECT_EQ(h.windows.shown[0], "V10");
        EXPECT_EQ(h.windows.shown[1], "V20");
        ASSERT_EQ(h.windows.messages.size(), 1u);
        EXPECT_EQ(h.windows.messages[0].first, "Critical Changes");
    }
    test::UpgradeHarness h(path);
    h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
    EXPECT_TRUE(DetectMissing(h.session(), Levels11To20()).empty());
    h.ctx().db.CloseDatabase();
    expectDictionaryMatchesTables(path, 0);
    Reader r(path);
    // The font's name cannot be kept in a column of numbers; every such name becomes 0.
    EXPECT_EQ(r.rows("Select Font from Adventure"),
              (std::vector<std::vector<Variant>>{{Variant::FromLong(0)}}));
}

// A database at level 10 whose texts hold the delimiter of the old rebuild
// files, line breaks and characters outside the single-byte code page.
TEST(Levels11To20, EveryRowAndValueSurvivesTheThreeRebuilds) {
    test::TempFolder folder;
    const QString path = folder.file("values.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 10);
    const QString odd = QStringLiteral("MESSAGE 0 | DONE\r\nł and \"quotes\"");
    // The whole part counts days from 30 December 1899 and the fraction is the time of day:
    // 0.573599537 of 86400 seconds is 49559 seconds, or 13:45:59.
    const double created = 43531.573599537; // 7 March 2019 13:45:59
    int dictionaryRows = 0;
    std::vector<std::vector<Variant>> processBefore;
    std::map<QString, Variant> adventureBefore;
    std::map<std::pair<int, QString>, QString> searchBefore;
    {
        Reader r(path);
        // The row with the lowest rowid gets the difficult text and the one with the highest gets
        // the Nulls, so one rebuild meets both.
        r.cn.Execute("UPDATE ProcessTables SET CondActs = ? WHERE rowid = (SELECT min(rowid) FROM "
                     "ProcessTables)",
                     {Variant(odd)});
        r.cn.Execute(
            "UPDATE ProcessTables SET NumericCondActs = ?, w2 = NULL, numcas = NULL WHERE rowid = "
            "(SELECT max(rowid) FROM ProcessTables)",
            {Variant(QStringLiteral("1 | 2\r\n3"))});
        // The values cover what a copy through text could damage: a delimiter and a line break in
        // a name, a font given by name, a date with a time, -1 for true and a Null that must stay
        // Null.
        r.cn.Execute("UPDATE Adventure SET author = ?, AdvDesc = ?, Font = 'Courier New', "
                     "DateCreated = ?, BackColor = 1193046, defsnddev = -1, untiveked = -1, "
                     "defsndbass = NULL",
                     {Variant(QStringLiteral("Ann | Bo\r\nłódź")), Variant(odd),
                      Variant::FromDate(created)});
        // One table's rows with a Null Search and another's with "Y" show below that a missing
        // value is filled in and a present one is kept.
        r.cn.Execute("UPDATE Tables SET Search = NULL WHERE TableNum = 1");
        r.cn.Execute("UPDATE Tables SET Search = 'Y' WHERE TableNum = 2");
        // The number of dictionary rows before the upgrade. It later parts the old rows, keyed 1
        // to this number, from those the levels add.
        dictionaryRows = static_cast<int>(r.rows("Select * from Tables").size());
        // Read in rowid order, so that the last element is the row whose w2 was set to Null above.
        processBefore = r.rows("Select canum, estype, w1, w2, w1num, w2num, numcas, CondActs, "
                               "NumericCondActs from ProcessTables order by rowid");
        adventureBefore = r.row("Select * from Adventure");
        // The rows have no TableKey yet at this level, so table number and field name together
        // identify them.
        for (const auto& row : r.rows("Select TableNum, FieldName, Search from Tables"))
            searchBefore[{row[0].CInt(), row[1].CStr()}] = show(row[2]);
    }
    // German writes a decimal comma and puts the day before the month. The upgrade has to read and
    // store numbers and dates without regard to that. The default is process-wide and is set back
    // right after the run.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    test::UpgradeHarness h(path);
    runStage(h, test::kShippedDefinitions);
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(h.windows.shown, std::vector<QString>{"V20"});

    Reader r(path);
    // ProcessTables: every row with every value (a Null word becomes the
    // empty text), the condact texts now long texts.
    auto processAfter = r.rows("Select canum, estype, w1, w2, w1num, w2num, numcas, CondActs, "
                               "NumericCondActs from ProcessTables order by rowid");
    // Index 3 is w2. Only this value is expected to change; the Null in numcas has to remain one.
    processBefore.back()[3] = Variant(QString(""));
    // Turns rows into a multiset of shown texts: the order of the rows does not count, but a row
    // lost or doubled does. Comparing as text also allows for a column whose type the rebuild
    // changed.
    auto asTexts = [](const std::vector<std::vector<Variant>>& rows) {
        std::multiset<QStringList> out;
        for (const auto& row : rows) {
            QStringList values;
            for (const Variant& v : row)
                values << show(v);
            out.insert(values);
        }
        return out;
    };
    EXPECT_EQ(asTexts(processAfter), asTexts(processBefore));
    // A separate check that the text with delimiter, line break and quotes arrived in a row as
    // written.
    EXPECT_TRUE(std::any_of(processAfter.begin(), processAfter.end(),
                            [&](const auto& row) { return show(row[7]) == odd; }));
    EXPECT_EQ(r.cn.Column("ProcessTables", "CondActs")->type, db::JetType::LongVarWChar);
    EXPECT_EQ(r.cn.Column("ProcessTables", "NumericCondActs")->type, db::JetType::LongVarWChar);
    // The dictionary has to follow the tables: both condact columns of table 6 are now recorded
    // there as long texts.
    EXPECT_EQ(r.rows("Select FieldName from Tables where TableNum = 6 and FieldType = "
                     "'adlongvarwchar' order by FieldName")
                  .size(),
              2u);

    // Adventure: every value, Font 0 as a number, the date to the second.
    auto adventureAfter = r.row("Select * from Adventure");
    // The same number of columns as before, so the loop over the old names below also proves that
    // none was added.
    ASSERT_EQ(adventureAfter.size(), adventureBefore.size());
    for (const auto& [name, value] : adventureBefore) {
        // These two are checked on their own: the font changes from a name to 0, and the date is
        // compared as a number.
        if (name == "font" || name == "datecreated") continue;
        EXPECT_EQ(show(adventureAfter[name]), show(value)) << name.toStdString();
    }
    EXPECT_EQ(adventureAfter["font"], Variant::FromLong(0));
    EXPECT_EQ(r.cn.Column("Adventure", "Font")->type, db::JetType::Integer);
    EXPECT_DOUBLE_EQ(adventureAfter["datecreated"].DateSerial(), created);
    EXPECT_EQ(adventureAfter["author"].CStr(), QStringLiteral("Ann | Bo\r\nłódź"));
    // The -1 written above still reads as true.
    EXPECT_EQ(adventureAfter["untiveked"].CBool(), true);
    EXPECT_EQ(r.rows("Select FieldType from Tables where TableNum = 5 and FieldName = 'Font'"),
              (std::vector<std::vector<Variant>>{{Variant("adinteger")}}));

    // Tables: the old rows keyed 1..n in the order (TableNum, FieldName)
    // without regard to case, a Search value kept and a Null one "N".
    auto keyed = r.rows("Select TableKey, TableNum, FieldName, Search from Tables where "
                        "TableKey <= " +
                        QString::number(dictionaryRows) + " order by TableKey");
    ASSERT_EQ(static_cast<int>(keyed.size()), dictionaryRows);
    // The keys must run without a gap from 1. The strict comparison of neighbours proves both the
    // order and that no pair of table and field occurs twice.
    for (int i = 0; i < dictionaryRows; ++i) {
        EXPECT_EQ(keyed[i][0].CInt(), i + 1);
        if (i > 0) {
            const auto a = std::make_pair(keyed[i - 1][1].CInt(), keyed[i - 1][2].CStr().toLower());
            const auto b = std::make_pair(keyed[i][1].CInt(), keyed[i][2].CStr().toLower());
            EXPECT_LT(a, b) << i;
        }
        // The lookup uses the field name as spelt, so a rebuild that changed its case would fail
        // here although the order check above ignores case.
        const QString search = searchBefore.at({keyed[i][1].CInt(), keyed[i][2].CStr()});
        EXPECT_EQ(show(keyed[i][3]), search == "<null>" ? QStringLiteral("N") : search) << i;
    }
    // The new rows follow, in the order of their levels.
    auto added =
        r.rows("Select FieldName from Tables where TableKey > " + QString::number(dictionaryRows) +
               " and TableKey <= " + QString::number(dictionaryRows + 7) + " order by TableKey");
    QStringList names;
    for (const auto& row : added)
        names << row[0].CStr();
    EXPECT_EQ(names, QStringList({"SystemNum", "SysIniDate", "TableKey", "Expand", "Export", "See",
                                  "SysExportVersion"}));

    // System: one row, the date in its one text form, the file's version;
    // the stored texts escaped once.
    EXPECT_EQ(r.rows("Select SystemNum, SysIniDate, SysExportVersion from System"),
              (std::vector<std::vector<Variant>>{
                  {Variant::FromInteger(0), Variant("2000-01-01 00:00:00"), Variant("6.0.0")}}));
    // Escaping a second time would turn "&amp;" into "&amp;amp;", so this text shows that it
    // happened once.
    EXPECT_EQ(r.rows("Select msgmsg from Messages where msgnum = 0")[0][0].CStr(),
              "Tom &amp; Jerry &lt;3");
}

TEST(Levels11To20, TheNewTablesHoldTheDefinitionsFileRowsAndOnePicturePerLocation) {
    struct Case {
        int32_t paper, ink;
        bool noLocations;
        // What the new picture rows should hold. Background 0x000000 becomes paper 0 and text
        // colour 0xE6E6E6 becomes ink 7; for colours outside the palette the result is paper 7 and
        // ink 0.
        int16_t pictures, locpaper, locink;
    } cases[] = {
        {0x000000, 0xE6E6E6, false, 3, 0, 7}, // palette colours
        {0x123456, 0x654321, false, 3, 7, 0}, // outside the palette
        {0x000000, 0xE6E6E6, true, 0, 0, 7},
    };
    test::TempFolder folder;
    // The type names of these tables' sections are read in any case, and the
    // dictionary keeps them as spelt.
    const QString ini = iniWith(folder, "mixed.ini", "charkey|adinteger", "charkey|AdInteger");
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        const QString path = folder.file(QStringLiteral("pictures%1.zvd").arg(n));
        fixtures::WriteAdventureAtLevel(path, story(), 14);
        {
            Reader r(path);
            r.cn.Execute("UPDATE Adventure SET BackColor = ?, TextColor = ?",
                         {Variant::FromLong(c.paper), Variant::FromLong(c.ink)});
            // Without locations there is nothing to draw for, so Pictures must exist but stay
            // empty.
            if (c.noLocations) r.cn.Execute("DELETE FROM Locations");
        }
        test::UpgradeHarness h(path);
        runStage(h, ini);
        Reader r(path);
        auto pictures = r.rows("Select locnum, loctype, locpaper, locink, drawstring, picname, "
                               "roompicnum from Pictures order by rowid");
        // One row for each location. The assertion stops the test before the loop could read
        // beyond the rows found.
        ASSERT_EQ(static_cast<int>(pictures.size()), c.pictures);
        for (int16_t i = 0; i < c.pictures; ++i)
            EXPECT_EQ(pictures[i],
                      (std::vector<Variant>{Variant::FromInteger(i), Variant("Subroutine"),
                                            Variant::FromInteger(c.locpaper),
                                            Variant::FromInteger(c.locink), Variant("END"),
                                            Variant(""), Variant::FromInteger(-1)}));
        // The remaining checks do not depend on the colours or the locations, so they run for the
        // first case only.
        if (n > 0) continue;

        // Level 17's message box, exactly.
        ASSERT_EQ(h.windows.messages.size(), 1u);
        EXPECT_EQ(h.windows.messages[0].first, "Critical Changes");
        EXPECT_EQ(h.windows.messages[0].second,
                  "Your Database is being updated to Version 4.\r\nThis version has a Character "
                  "Editor and Graphics Editor similar to the original ZUN.\r\nIt also has "
                  "implemented more of the ZUN character codes for ink & color, like Inverse & "
                  "Paper.\r\nIf you have imported this DataBase using UnTivek or UnZuns,\r\nredo "
                  "the Decompile and Import\r\nto get the new functionality.");
        // The three tables in that order, with the definitions file's rows.
        QStringList tables;
        // Picks the three tables out of the list without sorting, so their order in the list is
        // what gets compared.
        for (const QString& t : r.cn.TableNames())
            if (t == "Commands" || t == "Characters" || t == "Pictures") tables << t;
        EXPECT_EQ(tables, QStringList({"Commands", "Characters", "Pictures"}));
        EXPECT_EQ(r.rows("Select CodeNum, VoiceName, FontName, FontSize from Codes where "
                         "CodeNum = 1"),
                  (std::vector<std::vector<Variant>>{
                      {Variant::FromLong(1), Variant("Bright Acoustic Piano"),
                       Variant("DejaVu Sans"), Variant::FromLong(0)}}));
        // Codes consists of exactly the four columns selected above.
        EXPECT_EQ(r.cn.Columns("Codes").size(), 4u);
        EXPECT_EQ(
            r.rows("Select * from Commands where conum = 2"),
            (std::vector<std::vector<Variant>>{
                {Variant::FromInteger(2), Variant("LINE"), Variant("Line"), Variant("line"),
                 Variant::FromInteger(4), Variant::FromInteger(4), Variant::FromInteger(0),
                 Variant::FromInteger(0), Variant::FromInteger(0), Variant::FromInteger(255),
                 Variant::FromInteger(255), Variant::FromInteger(255), Variant::FromInteger(255),
                 Variant::FromInteger(0), Variant::FromInteger(0), Variant("")}}));
        // The spelling "AdInteger" must still give a column of numbers, while the dictionary row
        // below repeats the mixed case.
        EXPECT_EQ(r.cn.Column("Characters", "charkey")->type, db::JetType::Integer);
        EXPECT_EQ(r.rows("Select FieldType from Tables where TableNum = 33 and FieldName = "
                         "'charkey'"),
                  (std::vector<std::vector<Variant>>{{Variant("AdInteger")}}));
        EXPECT_EQ(r.rows("Select charkey, CharSet, charsetnum, charnum, charsetname, charvals "
                         "from Characters where charkey = 1033"),
                  (std::vector<std::vector<Variant>>{
                      {Variant::FromLong(1033), Variant::FromInteger(1), Variant("SET 0001"),
                       Variant::FromInteger(33), Variant("Vostry Block"),
                       Variant("16 16 16 16 16 0 16 0")}}));
    }
}

// A failure after the old ProcessTables is gone, or a section that cannot
// be read, leaves every table as it was before the stage.
TEST(Levels11To20, AFailedRebuildLeavesEveryTableAsItWas) {
    test::TempFolder folder;
    struct Case {
        const char* name;
        // The text to replace and its damaged form. The first case takes the end mark from the
        // section, the second turns a column of texts into numbers and the third names a type that
        // does not exist.
        QByteArray from, to;
    } cases[] = {
        {"no end", "NumericCondActs|adlongvarwchar|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y\r\n::END",
         "NumericCondActs|adlongvarwchar|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"},
        {"condacts as numbers", "CondActs|adlongvarwchar", "CondActs|adsmallint"},
        {"unknown type", "CondActs|adlongvarwchar", "CondActs|adtext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.file(QStringLiteral("%1.zvd").arg(c.name));
        fixtures::WriteAdventureAtLevel(path, story(), 15);
        // The comparison after the failure covers all tables, not just ProcessTables, because the
        // levels before the failing one must be undone as well.
        const auto before = test::TableChecksums(path);
        test::UpgradeHarness h(path,
                               iniWith(folder, QStringLiteral("%1.ini").arg(c.name), c.from, c.to));
        EXPECT_THROW(RunLevelStage(h.session(), Levels11To20()), RuntimeError);
        // The exception leaves the database open, so it is closed here before the file is read
        // again.
        h.ctx().db.CloseDatabase();
        EXPECT_EQ(test::TableChecksums(path), before);
        // The stage's window is taken down even when the stage fails, and just once.
        EXPECT_EQ(h.windows.unloaded, 1);
    }
}

// A definitions file that writes its column sizes with decimals ("255.0",
// "0.0") rebuilds the tables as the whole numbers do.
TEST(Levels11To20, ColumnSizesWrittenWithDecimalsRebuildAsWholeNumbers) {
    test::TempFolder folder;
    const QString path = folder.file("at11.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 11);
    QString ini =
        iniWith(folder, "decimal.ini", "FieldName|advarwchar|255|", "FieldName|advarwchar|255.0|");
    // The file written by iniWith is changed a second time, so that both a text column and a
    // number column have a size with decimals.
    QByteArray bytes = test::ReadAllBytes(ini);
    bytes.replace("TableNum|adsmallint|0|", "TableNum|adsmallint|0.0|");
    test::WriteAllBytes(ini, bytes);
    test::UpgradeHarness h(path);
    h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
    runStage(h, ini);
    EXPECT_EQ(h.windows.shown, std::vector<QString>{"V20"});
    Reader r(path);
    // "255.0" must give a width of 255 and not be refused or read as another number. The column
    // below checks the same for "0.0", which stands for a type without a width.
    EXPECT_EQ(r.cn.Column("Tables", "FieldName")->size, 255);
    EXPECT_EQ(r.cn.Column("Tables", "TableNum")->size, 0);
}

TEST(Levels11To20, ADatabaseAtLevel20PassesTheFirstTwoStagesUnchanged) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString written = folder.file("at20.zvd");
    fixtures::WriteAdventureAtLevel(written, story(), 20);
    // An adventure file of that level as the authoring tool left it.
    const QString jet = folder.file("lighthouse-L20.zvd");
    ASSERT_EQ(test::ImportJetAdventure("lighthouse-L20", jet), QString());
    for (const QString& path : {written, jet}) {
        // Taken before both stages, since neither may write anything to a database that already
        // has their levels.
        const auto before = test::TableChecksums(path);
        test::UpgradeHarness h(path, test::kShippedDefinitions);
        // The stages run one after the other in the same session, in the order of their levels. No
        // window at all shows that neither found anything missing.
        RunLevelStage(h.session(), Levels1To10());
        RunLevelStage(h.session(), Levels11To20());
        h.ctx().db.CloseDatabase();
        EXPECT_TRUE(h.windows.shown.empty()) << path.toStdString();
        EXPECT_EQ(test::TableChecksums(path), before) << path.toStdString();
    }
}

// The export version comes from the header's last "ExportVersion" line, the
// text up to a second "="; the texts are escaped once, and not at all
// without such a line.
TEST(Levels11To20, TheExportVersionIsStoredAndTheTextsEscapedOnce) {
    struct Case {
        // Takes the place of the version line in the shipped file. The first case puts back the
        // same line and so runs with an unchanged file.
        QByteArray header;
        // Part of the message expected when the stage refuses the file.
        const char* refused; // nullptr: stored
    } cases[] = {
        {"ExportVersion=6.0.0\r\n", nullptr},
        // A header without the version, or with two, stores nothing and
        // escapes nothing.
        {"", "the header has no key \"ExportVersion\""},
        {"ExportVersion=5.0.0\r\nExportVersion=6.1\r\n",
         "the key \"ExportVersion\" is given twice (first at line 4)"},
    };
    test::TempFolder folder;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        const QString path = folder.file(QStringLiteral("export%1.zvd").arg(n));
        fixtures::WriteAdventureAtLevel(path, story(), 10);
        const auto before = test::TableChecksums(path);
        test::UpgradeHarness h(path);
        // The number is raised here, after the database got its name, so that both files of a case
        // carry the same number.
        const QString ini = iniWith(folder, QStringLiteral("export%1.ini").arg(n++),
                                    "ExportVersion=6.0.0\r\n", c.header);
        if (c.refused) {
            // runStage throws before it reaches its own closing call, so the database is closed by
            // hand before the checksums are read.
            EXPECT_TRUE(test::MessageOf([&] { runStage(h, ini); }).contains(c.refused));
            h.ctx().db.CloseDatabase();
            // The missing or doubled version undoes the whole stage: the database is still as it
            // was at level 10, without the tables and columns of the levels in between.
            EXPECT_EQ(test::TableChecksums(path), before);
            continue;
        }
        runStage(h, ini);
        Reader r(path);
        EXPECT_EQ(r.rows("Select SysExportVersion from System"),
                  (std::vector<std::vector<Variant>>{{Variant("6.0.0")}}));
        EXPECT_EQ(r.rows("Select msgmsg from Messages where msgnum = 0")[0][0].CStr(),
                  "Tom &amp; Jerry &lt;3");
    }
}

// Texts that grow past their column's 255 characters by escaping are kept
// whole and escaped: the column is widened first, and the rest of the chain
// takes the adventure to the current level.
TEST(Levels11To20, TextsThatGrowPastTheirColumnByEscapingAreKeptWhole) {
    // Each text fits its column before the escaping and not after it. This one has 242 characters
    // with 33 ampersands, each growing by 4, which makes 374. The short description grows from 250
    // to 334 and the author from 250 to 350.
    const QString message = QStringLiteral("Fish & chips & peas & ").repeated(11).left(250);
    const QString shortDesc = QStringLiteral("A <narrow> ledge. ").repeated(14).left(250);
    const QString author = QStringLiteral("Ann & Bob ").repeated(25);
    fixtures::AdventureSpec s = story();
    s.sysmess(3, message);
    s.author = author;
    s.setValue("Locations", "LocShortDesc", "locnum = 2", Variant(shortDesc));
    // The ampersand has to be replaced first. Otherwise the "&" in a fresh "&lt;" would be escaped
    // again and give "&amp;lt;".
    auto escaped = [](QString text) {
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
    };
    test::TempFolder folder;
    const QString path = folder.file("grow.zvd");
    fixtures::WriteAdventureAtLevel(path, s, 13);
    {
        test::UpgradeHarness h(path, test::kShippedDefinitions);
        // The whole chain runs here instead of the one stage, so the later stages also have to
        // carry the long texts without cutting or escaping them again.
        RunUpgradeChain(h.session());
        h.ctx().db.CloseDatabase();
    }
    Reader r(path);
    // Makes sure that the test does what it is for: a shorter text would fit the old column and
    // prove nothing about the widening.
    EXPECT_GT(escaped(message).size(), 255);
    EXPECT_EQ(show(r.rows("Select smsgmsg from SystemMessages where smsgnum = 3")[0][0]),
              escaped(message));
    EXPECT_EQ(show(r.rows("Select LocShortDesc from Locations where locnum = 2")[0][0]),
              escaped(shortDesc));
    EXPECT_EQ(show(r.rows("Select author from Adventure")[0][0]), escaped(author));
    EXPECT_EQ(show(r.rows("Select msgmsg from Messages where msgnum = 0")[0][0]),
              "Tom &amp; Jerry &lt;3");
}

// A data line that the definitions file repeats is imported once.
TEST(Levels11To20, RepeatedLinesOfTheDefinitionsFileAreImportedOnce) {
    const QByteArray line = "1|PLOT|Plot|plot|2|2|0|0|0|255|255|0|0|0|0||True|True|True\r\n";
    test::TempFolder folder;
    // The line with number 1 now stands 500 times in the section while the others stay as they
    // were.
    const QString ini = iniWith(folder, "repeated.ini", "::ZUNCOMMANDS\r\n" + line,
                                "::ZUNCOMMANDS\r\n" + line.repeated(500));
    const QString path = folder.file("repeated.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 16);
    test::UpgradeHarness h(path);
    runStage(h, ini);
    Reader r(path);
    // Equal counts mean that no number occurs twice: the 500 lines gave one row, and the section
    // has 8 rows as it would without the repeats.
    const auto counts = r.rows("Select count(*), count(distinct conum) from Commands");
    EXPECT_EQ(show(counts[0][0]) + "|" + show(counts[0][1]), "8|8");
}
