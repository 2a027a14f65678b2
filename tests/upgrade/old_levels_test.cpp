// SPDX-License-Identifier: MIT
// Databases of older schema levels: what the fixtures hold, what the
// detection of every stage finds in them, how the dictionary rows of the
// levels are written into them, and what opening one does today.
#include "data/table_access.h"
#include "fixtures/old_levels.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "upgrade/framework/dictionary_rows.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include "windows/frm_setup.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

using namespace vostry;
using namespace vostry::upgrade;

namespace {

// The story behind every fixture in these tests, so databases of different levels differ by their
// level and not by their contents.
fixtures::AdventureSpec smallStory() {
    fixtures::AdventureSpec story = test::TwoRoomsAndALamp();
    story.entry(0, "lamp", "_", "PRESENT 0 MESSAGE 0 DONE");
    story.message("Bright.");
    return story;
}

// The stage lists in ascending level order. The detection test joins their results into one vector
// and compares it with an ascending list, so a change of order here would fail it.
std::vector<std::vector<Level>> allStages() {
    return {Levels1To10(), Levels11To20(), Levels21To31(), Levels32To44(), Levels45To50()};
}

} // namespace

// Works on detection alone: no stage is run between the calls, so a fixture reports its missing
// levels from all five lists at once.
TEST(OldLevels, EachFixtureLacksExactlyTheLevelsAboveIt) {
    test::TempFolder folder;
    std::vector<int> levels = fixtures::OldLevels();
    // 50 is the current level, written by the plain writer. Its expected list comes out empty,
    // which checks that detection finds nothing to do in an up-to-date database.
    levels.push_back(50);
    for (int level : levels) {
        const QString path = folder.file(QStringLiteral("at%1.zvd").arg(level));
        if (level == 50)
            fixtures::WriteAdventure(path, smallStory());
        else
            fixtures::WriteAdventureAtLevel(path, smallStory(), level);
        test::UpgradeHarness h(path);
        h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
        std::vector<int> found;
        for (const auto& stage : allStages())
            for (int n : DetectMissing(h.session(), stage))
                found.push_back(n);
        // A fixture at level 5 expects 6, 7, 9, 10 and so on to 50; one at level 7 expects 8 to 50
        // without a gap; one at level 8 or above starts past 8 anyway.
        std::vector<int> expected;
        // Level 8 is looked at only where level 7's row exists.
        for (int n = level + 1; n <= 50; ++n)
            if (n != 8 || level == 7) expected.push_back(n);
        EXPECT_EQ(found, expected) << "level " << level;
    }
}

// Every dictionary row names a physical column with its declared type and
// size, and every physical column has its row (the dictionary describes its
// own table only from level 10 on).
TEST(OldLevels, TheDictionaryOfEachFixtureDescribesItsPhysicalTables) {
    // Builds one set from the rows of Tables and another from the columns the connection reports,
    // then compares them whole, so a missing row, a surplus row and a wrong type or size all fail.
    test::TempFolder folder;
    for (int level : fixtures::OldLevels()) {
        const QString path = folder.file(QStringLiteral("at%1.zvd").arg(level));
        fixtures::WriteAdventureAtLevel(path, smallStory(), level);
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        // Both sets hold table number, field name, type name and size. Names and types are
        // lowercased on both sides, so a difference in case alone is no mismatch.
        std::set<std::tuple<int, QString, QString, int>> rows, physical;
        db::Recordset rs;
        rs.Open("Select * from Tables", cn);
        for (; !rs.Eof(); rs.MoveNext())
            rows.insert({rs("TableNum").Value().CInt(), rs("FieldName").Value().CStr().toLower(),
                         rs("FieldType").Value().CStr().toLower(), rs("FieldSize").Value().CInt()});
        // The number under which the dictionary files each table. The lookup below uses at(),
        // which throws for a table not listed here, so a table added to the fixtures needs an
        // entry.
        std::map<QString, int> numbers = {
            {"Locations", 1}, {"Messages", 2},      {"Sounds", 3},         {"Objects", 4},
            {"Adventure", 5}, {"ProcessTables", 6}, {"SystemMessages", 7}, {"Vocabulary", 8},
            {"Flags", 9},     {"condacts", 10},     {"Databases", 11},     {"Tables", 12},
            {"Package", 14},  {"ProcDesc", 15},     {"Header", 17},        {"System", 30},
            {"Codes", 31},    {"Commands", 32},     {"Characters", 33},    {"Pictures", 34},
            {"Templates", 35}};
        for (const QString& t : cn.TableNames()) {
            // With the table skipped here, the comparison also demands that the dictionary holds
            // no rows numbered 12 below level 10.
            if (t == "Tables" && level < 10) continue;
            for (const auto& c : cn.Columns(t))
                physical.insert(
                    {numbers.at(t), c.name.toLower(), db::JetTypeName(c.type).toLower(), c.size});
        }
        EXPECT_EQ(rows, physical) << "level " << level;
    }
    // The oldest shape, spelt out where later levels change it.
    db::Connection cn;
    // Reopens the file the loop above left in the folder, which relies on level 0 being one of
    // OldLevels().
    cn.Open(folder.file("at0.zvd"), fixtures::DerivedPassword(folder.file("at0.zvd")));
    EXPECT_EQ(cn.Columns("Adventure").size(), 24u);
    EXPECT_EQ(cn.Column("Adventure", "Font")->type, db::JetType::VarWChar);
    EXPECT_EQ(cn.Column("ProcessTables", "CondActs")->type, db::JetType::VarWChar);
    EXPECT_EQ(cn.Column("Vocabulary", "Word")->size, 5);
    QStringList tablesColumns;
    for (const auto& c : cn.Columns("Tables"))
        tablesColumns << c.name;
    // There is no TableKey at this level, which is why the row writer's test looks for that column
    // before it expects any keys.
    EXPECT_EQ(tablesColumns,
              QStringList({"TableName", "TableNum", "FieldName", "FieldType", "FieldSize"}));
    for (const char* gone : {"Package", "ProcDesc", "System", "Codes", "Commands", "Characters",
                             "Pictures", "Templates", "Header"})
        EXPECT_FALSE(cn.TableExists(gone)) << gone;
}

// Two things limit what is filled: the columns the level's dictionary has, and the row groups
// asked for. Levels 0 and 10 differ with the same groups; at level 44, UpTo20 leaves AllowKeyChg,
// AllowImpExp, AllowExp and GridWidth Null, while UpTo44 fills them.
TEST(OldLevels, DictionaryRowsFillOnlyTheColumnsTheDictionaryHas) {
    struct Case {
        int level;
        RowGroups groups;
        // Handed to the writer and expected back in the See column, where the case lists that
        // column as filled.
        int16_t see;
        std::optional<int16_t> key;
        QStringList filled; // optional columns that get a value
    } cases[] = {
        {0, RowGroups::UpTo20, 0, std::nullopt, {}},
        {10, RowGroups::UpTo20, 0, std::nullopt, {"Search"}},
        {20,
         RowGroups::UpTo20,
         0,
         0,
         {"Search", "Expand", "Export", "See", "AllowAdd", "AllowAddBef", "AllowDelete",
          "AllowEdit", "AllowLoad", "AllowSave", "AllowPrint", "AllowPrPre"}},
        {44,
         RowGroups::UpTo20,
         0,
         0,
         {"Search", "Expand", "Export", "See", "AllowAdd", "AllowAddBef", "AllowDelete",
          "AllowEdit", "AllowLoad", "AllowSave", "AllowPrint", "AllowPrPre"}},
        {44,
         RowGroups::UpTo44,
         2,
         0,
         {"Search", "Expand", "Export", "See", "AllowAdd", "AllowAddBef", "AllowDelete",
          "AllowEdit", "AllowLoad", "AllowSave", "AllowPrint", "AllowPrPre", "AllowKeyChg",
          "AllowImpExp", "AllowExp", "GridWidth"}},
    };
    // The filled names are gathered in this order and compared as a list, so the lists in the
    // cases must keep to it.
    const QStringList optional = {"Search",      "Expand",      "Export",      "See",
                                  "AllowAdd",    "AllowAddBef", "AllowDelete", "AllowEdit",
                                  "AllowLoad",   "AllowSave",   "AllowPrint",  "AllowPrPre",
                                  "AllowKeyChg", "AllowImpExp", "AllowExp",    "GridWidth"};
    test::TempFolder folder;
    for (const auto& c : cases) {
        // Level 44 occurs twice, so the groups are part of the name to give both cases a file of
        // their own.
        const QString path =
            folder.file(QStringLiteral("rows%1_%2.zvd").arg(c.level).arg(int(c.groups)));
        fixtures::WriteAdventureAtLevel(path, smallStory(), c.level);
        test::UpgradeHarness h(path);
        DatabaseLayer& db = h.ctx().db;
        db.strDBPassword = fixtures::DerivedPassword(path);
        db.OpenTable(0, "def");
        const bool keyed = db.cnAdv.Column("Tables", "TableKey").has_value();
        int16_t highest = 0;
        if (keyed) {
            // Descending order puts the highest key in the first row. It has to be read before the
            // writer adds its rows, since the expected keys are counted from it.
            db.OpenTable(tbl::Tables, "*", QStringLiteral("tablekey>=0"),
                         QStringLiteral("tablekey desc"));
            highest = db.rsTables("TableKey").Value().CInt();
        }
        DictionaryRowWriter w(h.session(), c.groups, c.see);
        w.WriteWithNextKey({"Adventure", 5, "NewOne", "advarwchar", 10});
        w.WriteWithNextKey({"Adventure", 5, "NewTwo", "adboolean", 0});
        // Sorting by field name puts NewOne before NewTwo, the order they were written in, so row
        // i must carry the key highest + 1 + i.
        db.OpenTable(tbl::Tables, "*", QStringLiteral("fieldname like 'New%'"),
                     QStringLiteral("fieldname"));
        ASSERT_EQ(db.rsTables.RecordCount(), 2) << c.level;
        for (int16_t i = 0; i < 2; ++i, db.rsTables.MoveNext()) {
            EXPECT_EQ(db.rsTables("TableName").Value().CStr(), "Adventure");
            EXPECT_EQ(db.rsTables("TableNum").Value().CInt(), 5);
            if (keyed) {
                EXPECT_EQ(db.rsTables("TableKey").Value().CInt(), highest + 1 + i);
            }
            QStringList filled;
            // A column the level lacks and a column left Null both count as not filled. HasField
            // comes first so that only existing columns are read.
            for (const QString& name : optional)
                if (db.rsTables.HasField(name) && !db.rsTables(name).Value().IsNull())
                    filled << name;
            EXPECT_EQ(filled, c.filled) << c.level;
            if (c.filled.contains("See")) {
                EXPECT_EQ(db.rsTables("See").Value().CInt(), c.see);
            }
        }
    }
    // On an empty dictionary the first key is 1.
    const QString path = folder.file("empty.zvd");
    fixtures::WriteAdventure(path, smallStory());
    test::UpgradeHarness h(path);
    h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
    h.ctx().db.OpenTable(0, "def");
    // With no rows left there is no highest key to follow. NextKey is asked directly and no row is
    // written.
    h.ctx().db.cnAdv.Execute("DELETE FROM Tables");
    EXPECT_EQ(DictionaryRowWriter(h.session(), RowGroups::UpTo50).NextKey(), 1);
}

// New rows are keyed after the highest key of 0 or more, compared as numbers
// (10 above 3; -5 ignored); past 32767 the key overflows before the row is
// begun.
TEST(OldLevels, DictionaryKeysFollowTheHighestAndStopAtTheLargest) {
    // Keys put into an emptied dictionary, and the keys two further rows then get. From -5, 3 and
    // 10 the highest is 10, giving 11 and 12; from -5 alone counting starts at 1; from 32766 the
    // first row takes 32767 and the second has no key left.
    struct Case {
        std::vector<int> keys;
        std::vector<int> written; // the keys of the two new rows
        bool overflows;           // the second row cannot be keyed
    } cases[] = {
        {{-5, 3, 10}, {11, 12}, false},
        {{-5}, {1, 2}, false},
        {{32766}, {32767}, true},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.back());
        // The last key of each case differs (10, -5, 32766), so no two cases share a file.
        const QString path = folder.file(QStringLiteral("keys%1.zvd").arg(c.keys.back()));
        fixtures::WriteAdventure(path, smallStory());
        test::UpgradeHarness h(path);
        DatabaseLayer& db = h.ctx().db;
        db.strDBPassword = fixtures::DerivedPassword(path);
        db.OpenTable(0, "def");
        // Clears the rows the fixture brought along, so that the case's own keys alone decide the
        // next one.
        db.cnAdv.Execute("DELETE FROM Tables");
        for (int key : c.keys)
            db.cnAdv.Execute("INSERT INTO Tables (TableKey, TableName, TableNum, FieldName) "
                             "VALUES (?, 'Adventure', 5, 'Old')",
                             {Variant::FromInteger(key)});
        DictionaryRowWriter w(h.session(), RowGroups::UpTo50);
        w.WriteWithNextKey({"Adventure", 5, "NewOne", "advarwchar", 10});
        if (c.overflows)
            EXPECT_EQ(test::ErrorOf([&] {
                          w.WriteWithNextKey({"Adventure", 5, "NewTwo", "adboolean", 0});
                      }),
                      err::Overflow);
        else
            w.WriteWithNextKey({"Adventure", 5, "NewTwo", "adboolean", 0});
        // The filter leaves out the rows named Old, and the sort returns the new keys in the order
        // they were written.
        db.OpenTable(tbl::Tables, "TableKey", QStringLiteral("fieldname like 'New%'"),
                     QStringLiteral("fieldname"));
        std::vector<int> written;
        for (; !db.rsTables.Eof(); db.rsTables.MoveNext())
            written.push_back(db.rsTables("TableKey").Value().CInt());
        // In the overflowing case this list holds 32767 alone, which shows that the refused row
        // left nothing behind.
        EXPECT_EQ(written, c.written);
        db.CloseDatabase();
    }
}

// Opening an older database through the window brings it up to date and
// loads it; opening it again changes nothing.
TEST(OldLevels, OpeningOneBringsItUpToDateAndLoadsIt) {
    // The first open runs in a scope of its own, so its window is gone before the checksums are
    // taken and the second window opens the file.
    test::TempFolder folder;
    const QString path = folder.file("old.zvd");
    // Glyphs of its character set, which the type window's answer turns on.
    fixtures::WriteAdventureAtLevel(path, smallStory().character(0, 'A', "24 36 66 126 66 66 66 0"),
                                    19);
    {
        test::WindowHarness w;
        // The adventure's type was not stored at level 19: the type window
        // asks for it once, and the answer is kept.
        int asked = 0;
        // Open does not return while the modal type window waits, so the answer has to come from a
        // timer that fires inside that window's event loop.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* setup = qobject_cast<frmSetup*>(QApplication::activeModalWidget())) {
                // Counted on every tick that finds the window up, so a window that came back, or
                // stayed open after the click, would push the count past 1.
                ++asked;
                setup->cmdExecute->click();
            }
        });
        answer.start(20);
        w.Open(path);
        answer.stop();
        EXPECT_EQ(asked, 1);
        // Any message box during the upgrade is a failure, reported with its title and text.
        for (const auto& m : w.dialogs().shown)
            ADD_FAILURE() << m.title.toStdString() << ": " << m.prompt.toStdString();
        EXPECT_TRUE(w.window().engine().Loaded());
    }
    // Taken after the upgrade, so the comparison at the end covers the second open alone.
    const auto before = test::TableChecksums(path);
    // No timer runs this time: were the type not stored, its window would come up again with
    // nothing to answer it.
    test::WindowHarness w;
    w.Open(path);
    EXPECT_TRUE(w.window().engine().Loaded());
    EXPECT_EQ(test::TableChecksums(path), before);
}
