// SPDX-License-Identifier: MIT
// The stages for levels 21 to 31 and 32 to 44 on databases of older levels:
// what each level adds to the tables and the field dictionary, that every
// fixture ends at level 44 and stays there, and the repairs of the steps
// that the definitions file or an interrupted history can trip up.
#include "data/table_access.h"
#include "fixtures/old_levels.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "upgrade/framework/stage_frame.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <gtest/gtest.h>
#include <set>

using namespace vostry;
using namespace vostry::upgrade;

namespace {

fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s;
    s.type = QStringLiteral("Tivek");
    s.graphics = true;
    s.location(0, "A small room.").exit("north", 1);
    s.location(1, "A hall.").exit("south", 0);
    s.word("north", 2, fixtures::WordType::Verb).word("south", 3, fixtures::WordType::Verb);
    s.word("lamp", 50, fixtures::WordType::Noun).word("brass", 2, fixtures::WordType::Adjective);
    s.object("A brass lamp", "lamp", "brass", 0);
    s.entry(0, "lamp", "_", "PRESENT 0 MESSAGE 0 DONE");
    s.message("Bright.");
    s.sysmess("It's dark | very dark.");
    return s;
}

// Runs the two stages of these levels (not the chain around them) on a file
// and returns the labels the progress window showed.
std::vector<QString> runStages(const QString& path,
                               const QString& ini = test::kShippedDefinitions) {
    test::UpgradeHarness h(path, ini);
    RunLevelStage(h.session(), Levels21To31());
    RunLevelStage(h.session(), Levels32To44());
    h.ctx().db.CloseDatabase();
    return h.windows.shown;
}

std::vector<int> missingLevels(const QString& path) {
    test::UpgradeHarness h(path);
    std::vector<int> found;
    for (const auto& stage : {Levels21To31(), Levels32To44()})
        for (int n : DetectMissing(h.session(), stage))
            found.push_back(n);
    h.ctx().db.CloseDatabase();
    return found;
}

// The rows of a query, each as its values joined by "|" (Null as "~").
QStringList rows(const QString& path, const QString& sql) {
    return test::QueryRows(path, sql, QStringLiteral("~"));
}

// Every table's columns as (name, type, size), names in lower case.
std::map<QString, std::set<std::tuple<QString, int, int>>> layout(const QString& path) {
    db::Connection cn;
    cn.Open(path, fixtures::DerivedPassword(path));
    std::map<QString, std::set<std::tuple<QString, int, int>>> out;
    for (const QString& t : cn.TableNames())
        for (const auto& c : cn.Columns(t))
            out[t.toLower()].insert({c.name.toLower(), static_cast<int>(c.type), c.size});
    return out;
}

// The dictionary as (table, column, type, size), in lower case.
std::set<QString> dictionary(const QString& path) {
    const QStringList all =
        rows(path, "Select TableNum, FieldName, FieldType, FieldSize from Tables");
    std::set<QString> out;
    for (const QString& r : all)
        out.insert(r.toLower());
    return out;
}

// A copy of the definitions file in `folder` whose section `marker` has the
// given lines in place of its own (no section at all for `dropSection`).
QString definitionsWith(const test::TempFolder& folder, const QString& marker,
                        const QStringList& lines, bool dropSection = false) {
    QString text = QString::fromLatin1(test::ReadAllBytes(test::kShippedDefinitions));
    const QString head = marker + QStringLiteral("\r\n");
    const qsizetype start = text.indexOf(head);
    const qsizetype end = text.indexOf(QStringLiteral("::END\r\n"), start);
    if (start < 0 || end < 0) return {};
    QString body;
    for (const QString& l : lines)
        body += l + QStringLiteral("\r\n");
    text.replace(start, end + 7 - start,
                 dropSection ? QString() : head + body + QStringLiteral("::END\r\n"));
    const QString path = folder.file(QStringLiteral("Custom.ini"));
    test::WriteAllBytes(path, text.toLatin1());
    return path;
}

} // namespace

TEST(Levels21To44, EveryOlderFixtureEndsAtLevel44LikeOneWrittenThereAndStaysThere) {
    struct Case {
        int level;
        std::vector<QString> windows;
    } cases[] = {
        {20, {"V31", "V44"}}, {25, {"V31", "V44"}}, {31, {"V44"}}, {34, {"V44"}},
        {40, {"V44"}},        {42, {"V44"}},        {44, {}},
    };
    test::TempFolder folder;
    const QString reference = folder.file("reference.zvd");
    fixtures::WriteAdventureAtLevel(reference, story(), 44);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        test::TempFolder own;
        const QString path = own.file("old.zvd");
        fixtures::WriteAdventureAtLevel(path, story(), c.level);
        const auto before = test::TableChecksums(path);
        EXPECT_EQ(runStages(path), c.windows);
        EXPECT_EQ(missingLevels(path), std::vector<int>{});
        EXPECT_EQ(layout(path), layout(reference));
        EXPECT_EQ(dictionary(path), dictionary(reference));
        // The rows the levels did not touch are kept.
        for (const char* sql :
             {"Select * from Vocabulary order by vocindex", "Select * from Objects order by objnum",
              "Select canum, estype, w1, w2, w1num, w2num, numcas, condacts, "
              "numericcondacts from ProcessTables order by canum",
              "Select * from SystemMessages order by smsgnum",
              "Select locnum, locdesc from Locations order by locnum"})
            EXPECT_EQ(rows(path, sql), rows(reference, sql)) << sql;

        const auto after = test::TableChecksums(path);
        if (c.level == 44) {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(runStages(path), std::vector<QString>{});
        EXPECT_EQ(test::TableChecksums(path), after);
    }
}

// Every dictionary row the levels add, in key order, with every setting:
// the stage for 21 to 31 reads the key before each row, the one for 32 to
// 44 once per level; See is 2 from level 39 on; the settings of levels 27,
// 29 and 36 reach the rows written before their columns existed.
TEST(Levels21To44, TheDictionaryRowsOfEachLevelFromLevel20) {
    test::TempFolder folder;
    const QString path = folder.file("at20.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 20);
    const int highest = rows(path, "Select max(TableKey) from Tables").front().toInt();
    runStages(path);
    const QStringList added = rows(
        path, QStringLiteral(
                  "Select TableKey - %1, TableName, TableNum, FieldName, FieldType, FieldSize, "
                  "Search, Expand, See, Export, AllowAdd || AllowAddBef || AllowDelete || "
                  "AllowEdit || AllowLoad || AllowSave || AllowPrint || AllowPrPre, "
                  "AllowKeyChg, AllowImpExp, AllowExp, GridWidth from Tables where TableKey "
                  "> %1 order by TableKey")
                  .arg(highest));
    const QString all = QStringLiteral("NNNNNNNN|N|N|N|0");
    const QStringList expected = {
        "1|CondActs|10|Vostry|adBoolean|0|N|N|0|0|" + all,
        "2|CondActs|10|Zun|adBoolean|0|N|N|0|0|" + all,
        "3|CondActs|10|Tivek|adBoolean|0|N|N|0|0|" + all,
        "4|Commands|32|Vostry|adBoolean|0|N|N|0|0|" + all,
        "5|Commands|32|Zun|adBoolean|0|N|N|0|0|" + all,
        "6|Commands|32|Tivek|adBoolean|0|N|N|0|0|" + all,
        "7|Adventure|5|AdvenType|advarwchar|6|N|N|0|0|" + all,
        "8|Adventure|5|Graphics|adboolean|0|N|N|0|0|" + all,
        "9|Adventure|5|Sound|adboolean|0|N|N|0|0|" + all,
        "10|Tables|12|AllowKeyChg|advarwchar|1|N|N|0|0|" + all,
        "11|CondActs|10|PCZun|adBoolean|0|N|N|0|0|" + all,
        "12|Tables|12|AllowImpExp|advarwchar|1|N|N|0|0|" + all,
        "13|System|30|IDEVersion|advarwchar|15|N|N|0|0|" + all,
        "14|System|30|EngVersion|advarwchar|15|N|N|0|0|" + all,
        "15|Adventure|5|CharSets|adboolean|0|N|N|0|0|" + all,
        // From the definitions file's column sections.
        "16|Templates|35|TempName|advarwchar|0|Y|N|2|1|" + all,
        "17|Templates|35|Commands|adlongvarwchar|0|Y|N|2|1|" + all,
        "18|Tables|12|AllowExp|advarwchar|1|N|N|0|0|" + all,
        "19|Tables|12|GridWidth|adsmallint|0|N|N|0|0|" + all,
        "20|Databases|11|TableType|advarwchar|5|N|N|0|0|" + all,
        "21|Header|17|HdrKey|advarwchar|0|Y|N|2|1|" + all,
        "22|Header|17|HdrMess|advarwchar|0|Y|N|2|1|" + all,
        "23|Adventure|5|AdvPicGraphic|adlongvarbinary|0|N|N|2|0|" + all,
        "24|Adventure|5|DefPicGraphic|adlongvarbinary|0|N|N|2|0|" + all,
        "25|Adventure|5|GraphicsInDB|adboolean|0|N|N|2|0|" + all,
        "26|Adventure|5|GraphicsAdded|adboolean|0|N|N|2|0|" + all,
        "27|Locations|1|PicGraphic|adlongvarbinary|0|N|N|2|0|" + all,
        "28|Adventure|5|OldAdvPicLoc|adVarWChar|0|N|N|2|0|" + all,
        "29|Adventure|5|OldDefPicLoc|adVarWChar|0|N|N|2|0|" + all,
        "30|Locations|1|OldPicLoc|adVarWChar|0|N|N|2|0|" + all,
        "31|Adventure|5|SortObjects|adVarWChar|0|N|N|2|0|" + all,
        "32|Adventure|5|SortVocabulary|adVarWChar|0|N|N|2|0|" + all,
        "33|Adventure|5|SortTables|adVarWChar|0|N|N|2|0|" + all,
        "34|Adventure|5|SortCondActs|adVarWChar|0|N|N|2|0|" + all,
        "35|Adventure|5|SortCommands|adVarWChar|0|N|N|2|0|" + all,
        "36|Codes|31|VostryTag|adVarWChar|0|N|N|2|0|" + all,
        "37|Codes|31|ACETag|adVarWChar|0|N|N|2|0|" + all,
    };
    EXPECT_EQ(added, expected);
    // Levels 26 and 32 to 34 change rows that were there.
    EXPECT_EQ(
        rows(path, "Select FieldName, FieldType, FieldSize from Tables where TableKey <= " +
                       QString::number(highest) +
                       " and (fieldname in ('smsgmsg', 'word', 'objnoun', 'objadject', "
                       "'w1', 'w2')) order by FieldName"),
        QStringList({"objadject|advarwchar|30", "objnoun|advarwchar|30", "smsgmsg|adlongvarwchar|0",
                     "w1|advarwchar|30", "w2|advarwchar|30", "Word|advarwchar|30"}));
}

// Levels 23, 24, 25 and 31 each go by their own dictionary row: the type
// becomes "Unknwn" (for the player to choose) only where level 24 runs.
TEST(Levels21To44, TheAdventureSwitchesDependOnTheLevelReached) {
    struct Case {
        int level;
        QString expected; // AdvenType|Graphics|Sound|CharSets
    } cases[] = {
        {20, "Unknwn|False|True|True"}, {23, "Unknwn|False|True|True"},
        {24, "Tivek|True|True|True"},   {30, "Tivek|True|False|True"},
        {31, "Tivek|True|False|False"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const QString path = folder.file("old.zvd");
        fixtures::WriteAdventureAtLevel(path, story(), c.level);
        runStages(path);
        EXPECT_EQ(rows(path, "Select AdvenType, Graphics, Sound, CharSets from Adventure"),
                  QStringList{c.expected})
            << c.level;
    }
}

TEST(Levels21To44, NewColumnsGetTheirFirstValuesInEveryRow) {
    test::TempFolder folder;
    const QString path = folder.file("at20.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 20);
    runStages(path);
    struct Check {
        const char* sql;
        QStringList expected;
    } checks[] = {
        {"Select AdvPicGraphic, DefPicGraphic, GraphicsInDB, GraphicsAdded, OldAdvPicLoc, "
         "OldDefPicLoc from Adventure",
         {"01000000|01000000|False|False| | "}},
        {"Select locnum, PicGraphic, OldPicLoc from Locations order by locnum",
         {"0|01000000| ", "1|01000000| "}},
        {"Select SortObjects, SortVocabulary, SortTables, SortCondActs, SortCommands from "
         "Adventure",
         {"ObjNum|VocTypeN, VocNum, Word|TableNum, FieldName|CANum|CONum"}},
        {"Select IDEVersion, EngVersion from System", {" | "}},
        {"Select HdrKey, HdrMess from Header", {"0|Dummy record"}},
        {"Select count(*) from condacts where vostry is null or zun is null or tivek is null "
         "or pczun is null or vostry or zun or tivek or pczun",
         {"0"}},
        {"Select count(*) from Commands where vostry is null or zun is null or tivek is null "
         "or vostry or zun or tivek",
         {"0"}},
        {"Select count(*) from Tables where AllowKeyChg is not 'N' or AllowImpExp is not 'N' or "
         "AllowExp is not 'N' or GridWidth is not 0",
         {"0"}},
        // The tree of the authoring tool, from the definitions file.
        {"Select dbnum, DBName, dbtreename, dbtreesort, TableType from Databases where dbnum "
         "in (1, 5) order by dbnum",
         {"1|Locations|Locations|1|Table", "5|Adventure|Adventure|5|Table"}},
        // Codes without tag names in the file keep none.
        {"Select CodeNum, VostryTag, ACETag from Codes where CodeNum in (0, 15, 16) order by "
         "CodeNum",
         {"0|char|char", "15|tab|tab", "16|~|~"}},
    };
    for (const auto& c : checks)
        EXPECT_EQ(rows(path, c.sql), c.expected) << c.sql;
    EXPECT_EQ(rows(path, "Select count(*) from Databases"),
              rows(path, "Select count(*) from Databases where TableType is not null"));
}

// The dictionary rows of a table's word columns are set to 30 each on its
// own: one that already says 30 does not keep the other at 5 (and the table
// from being rebuilt at every open).
TEST(Levels21To44, EachWordColumnRowIsWidenedOnItsOwn) {
    struct Case {
        const char* alreadyWide;
        const char* stillNarrow;
        int tableNum;
    } cases[] = {{"objnoun", "objadject", 4}, {"w1", "w2", 6}};
    for (const auto& c : cases) {
        test::TempFolder folder;
        const QString path = folder.file("at34.zvd");
        fixtures::AdventureSpec s = story();
        s.setValue("Tables", "FieldSize",
                   QStringLiteral("TableNum = %1 and FieldName = '%2'")
                       .arg(c.tableNum)
                       .arg(QString::fromLatin1(c.stillNarrow)),
                   Variant::FromInteger(5));
        fixtures::WriteAdventureAtLevel(path, s, 34);
        ASSERT_EQ(missingLevels(path), std::vector<int>({c.tableNum == 4 ? 33 : 34, 35, 36, 37, 38,
                                                         39, 40, 41, 42, 43, 44}));
        runStages(path);
        EXPECT_EQ(rows(path, QStringLiteral(
                                 "Select FieldName, FieldSize from Tables where TableNum "
                                 "= %1 and FieldName in ('%2', '%3') order by FieldName = '%3'")
                                 .arg(c.tableNum)
                                 .arg(c.alreadyWide, c.stillNarrow)),
                  QStringList({QStringLiteral("%1|30").arg(c.alreadyWide),
                               QStringLiteral("%1|30").arg(c.stillNarrow)}));
        const auto after = test::TableChecksums(path);
        EXPECT_EQ(runStages(path), std::vector<QString>{});
        EXPECT_EQ(test::TableChecksums(path), after);
    }
}

// The templates of the database's folder, by base name without regard to
// case; backups and the template "else" stay out; a template without text
// is kept without one.
TEST(Levels21To44, TemplatesOfTheDatabaseFolderAreImportedOnce) {
    test::TempFolder folder;
    const QString path = folder.file("at34.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 34);
    const std::pair<const char*, const char*> files[] = {
        {"b.tpl", "GET LAMP\r\n! a comment\r\n   DROP    SWORD\r\n"},
        {"A.TPL", "LOOK\r\n"},
        {"else.tpl", "ELSE\r\n"},
        {"ELSE.tpl", "ELSE\r\n"},
        {"c.tpl~", "BACKUP\r\n"},
        {"a.b.tpl", "! only a comment\r\n"},
        {"notes.txt", "NOT A TEMPLATE\r\n"},
    };
    for (const auto& [name, text] : files)
        test::WriteAllBytes(folder.file(name), text);
    runStages(path);
    EXPECT_EQ(rows(path, "Select TempName, Commands from Templates order by rowid"),
              QStringList({"A|LOOK", "a.b|~", "b|GET LAMP DROP SWORD"}));
    EXPECT_EQ(rows(path, "Select TableName, FieldName from Tables where TableNum = 35 order by "
                         "TableKey"),
              QStringList({"Templates|TempName", "Templates|Commands"}));
    // A later open imports nothing again.
    test::WriteAllBytes(folder.file("d.tpl"), "WAIT\r\n");
    runStages(path);
    EXPECT_EQ(rows(path, "Select count(*) from Templates"), QStringList{"3"});
}

// The sort settings come from the adventure record of the definitions file;
// a field that is empty or past the record's end gives the program's own
// order for that table, never an empty order or the delimiter.
TEST(Levels21To44, SortSettingsFromTheAdventureRecord) {
    const QString names = QStringLiteral(
        "advname|Version|author|AdvenType|Graphics|Sound|CharSets|BackColor|TextColor|Font|"
        "FontSize|defprintwidth|maxobj|maxweight|defpickey|defpicloc|defsnddev|defsnddevname|"
        "defsndchan|defsndvoice|defsndvol|defsndbal|defsndbass|savename|Source|SortObjects|"
        "SortVocabulary|SortTables|SortCondActs|SortCommands");
    const QString first25 = QStringLiteral("x|||||||||||||||||||||||||");
    struct Case {
        QString record;
        QString expected;
    } cases[] = {
        {first25 + "ObjNum desc|Word|FieldName|CANum desc|CONum desc",
         "ObjNum desc|Word|FieldName|CANum desc|CONum desc"},
        {first25 + "||TableNum||", "ObjNum|VocTypeN, VocNum, Word|TableNum|CANum|CONum"},
        {first25 + "ObjNum desc|Word", "ObjNum desc|Word|TableNum, FieldName|CANum|CONum"},
        {QStringLiteral("x|y"), "ObjNum|VocTypeN, VocNum, Word|TableNum, FieldName|CANum|CONum"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const QString path = folder.file("at42.zvd");
        fixtures::WriteAdventureAtLevel(path, story(), 42);
        runStages(path, definitionsWith(folder, "::ZUNADVENTURE", {names, c.record}));
        EXPECT_EQ(rows(path, "Select SortObjects, SortVocabulary, SortTables, SortCondActs, "
                             "SortCommands from Adventure"),
                  QStringList{c.expected})
            << c.record.toStdString();
    }
}

// The tag names of the codes that the definitions file lists, for the codes
// the adventure has; a code the file does not list keeps none, and a code
// without a row is passed over.
TEST(Levels21To44, TagNamesOfTheCodesFromTheDefinitionsFile) {
    test::TempFolder folder;
    const QString path = folder.file("at43.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 43);
    // The file's codes but for 16 and 17 (voices, which the file need not
    // list), the first three of its own, and one the adventure lacks.
    QStringList codes = {"0|v|f|0|char|char|1|CH", "1|v|f|0|ink|ink|2|CO", "2|v|f|0|ctab|ctab|0|",
                         "999|v|f|0|||0|"};
    const QStringList shipped =
        QString::fromLatin1(test::ReadAllBytes(test::kShippedDefinitions)).split("\r\n");
    for (qsizetype i = shipped.indexOf("::ZUNCODES") + 1; shipped[i] != "::END"; ++i) {
        const int code = shipped[i].section('|', 0, 0).toInt();
        if (code > 2 && code != 16 && code != 17) codes << shipped[i];
    }
    runStages(path, definitionsWith(folder, "::ZUNCODES", codes));
    EXPECT_EQ(rows(path, "Select CodeNum, VostryTag, ACETag from Codes where CodeNum in (0, 1, 2, "
                         "16, 17) order by CodeNum"),
              QStringList({"0|char|char", "1|ink|ink", "2|ctab|ctab", "16|~|~", "17|~|~"}));
    EXPECT_EQ(rows(path, "Select count(*) from Codes where CodeNum = 999"), QStringList{"0"});
}

// A definitions file that cannot give a level what it needs stops the stage
// with an error that says so, and the database is left as it was; sections
// are found by their exact marker.
TEST(Levels21To44, AFaultyDefinitionsFileLeavesTheDatabaseAsItWas) {
    struct Case {
        int level;
        QString marker;
        QStringList lines;
        bool drop;
        const char* message;
    } cases[] = {
        {42, "::ZUNADVENTURE", {}, true, "without the section \"::ZUNADVENTURE\""},
        {42,
         "::ZUNADVENTURE",
         {"::zunadventure", "names", "record"},
         true,
         "the line \"::zunadventure\" stands inside the section"},
        {42, "::ZUNADVENTURE", {"names only"}, false, "the adventure record is two lines"},
        {43,
         "::ZUNCODES",
         {"0|v|f|0|char|char|1|CH", "zero|v|f|0|||0|"},
         false,
         "field 0 (\"zero\") is not a whole number"},
        {36,
         "::ZUNDATABASE",
         {"/x", "Locations|Locations|table|1|root|T1|table|Table"},
         false,
         "begins with a line \"/\" and its number"},
        {31, "::ZUNOBJECTDB", {}, true, "without the section \"::ZUNOBJECTDB\""},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const QString path = folder.file("old.zvd");
        fixtures::WriteAdventureAtLevel(path, story(), c.level);
        QString ini = definitionsWith(folder, c.marker, c.lines, c.drop);
        if (c.drop && !c.lines.isEmpty()) {
            // The section under a marker that differs in case only.
            QByteArray text = test::ReadAllBytes(ini);
            text.replace("::ZUNCODES\r\n",
                         ("::ZUNCODES\r\n" + c.lines.join("\r\n") + "\r\n").toLatin1());
            test::WriteAllBytes(ini, text);
        }
        test::UpgradeHarness h(path, ini);
        RunLevelStage(h.session(), Levels21To31());
        h.ctx().db.CloseDatabase();
        const auto before = test::TableChecksums(path);
        try {
            RunLevelStage(h.session(), Levels32To44());
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.Description().contains(QString::fromLatin1(c.message)))
                << e.Description().toStdString();
        }
        h.ctx().db.CloseDatabase();
        EXPECT_EQ(test::TableChecksums(path), before) << c.message;
        EXPECT_EQ(h.windows.unloaded, static_cast<int>(h.windows.shown.size()));
    }
}

// Columns and tables that the database already has while their levels are
// still missing (made by an earlier rebuild from today's definitions, or
// left by an interrupted run of an older program) are kept with what they
// hold; only their Null cells take the levels' first values, and the levels
// complete around them.
TEST(Levels21To44, ColumnsAndTablesThatAreThereAlreadyAreKept) {
    test::TempFolder folder;
    const QString path = folder.file("at20.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 20);
    QString keyChangesAllowed;
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        using db::JetType;
        cn.AddColumn("condacts", {"Vostry", JetType::Boolean, 0, false});
        cn.AddColumn("condacts", {"Zun", JetType::Boolean, 0, false});
        cn.AddColumn("condacts", {"Tivek", JetType::Boolean, 0, false});
        cn.AddColumn("Commands", {"Zun", JetType::Boolean, 0, false});
        cn.AddColumn("Adventure", {"CharSets", JetType::Boolean, 0, false});
        cn.AddColumn("Adventure", {"SortObjects", JetType::VarWChar, 0, true});
        cn.AddColumn("Tables", {"AllowKeyChg", JetType::VarWChar, 1, true});
        cn.AddColumn("System", {"IDEVersion", JetType::VarWChar, 15, true});
        // Declared otherwise than the level would.
        cn.AddColumn("Codes", {"VostryTag", JetType::VarWChar, 30, true});
        cn.CreateTable("Templates", {{"TempName", JetType::VarWChar, 0, true},
                                     {"Commands", JetType::LongVarWChar, 0, true}});
        cn.CreateTable("Header", {{"HdrKey", JetType::VarWChar, 0, true},
                                  {"HdrMess", JetType::VarWChar, 0, true}});
        // What the author stored in them; the cells left Null take the
        // levels' first values.
        cn.Execute("UPDATE condacts SET Vostry = -1 WHERE canum < 110");
        cn.Execute("UPDATE Adventure SET CharSets = 0, SortObjects = 'ObjLoc'");
        keyChangesAllowed = QString::number(cn.Execute("UPDATE Tables SET AllowKeyChg = 'Y' "
                                                       "WHERE TableNum = 1"));
        cn.Execute("UPDATE System SET IDEVersion = '3.1'");
        cn.Execute("UPDATE Codes SET VostryTag = 'tint' WHERE CodeNum = 1");
    }
    const QString reference = folder.file("reference.zvd");
    fixtures::WriteAdventureAtLevel(reference, story(), 44);
    runStages(path);
    EXPECT_EQ(missingLevels(path), std::vector<int>{});
    auto expected = layout(reference);
    expected["codes"].erase({"vostrytag", static_cast<int>(db::JetType::VarWChar), 0});
    expected["codes"].insert({"vostrytag", static_cast<int>(db::JetType::VarWChar), 30});
    EXPECT_EQ(layout(path), expected);
    EXPECT_EQ(rows(path, "Select VostryTag, ACETag from Codes where CodeNum = 1"),
              QStringList{"tint|ink"});
    EXPECT_EQ(rows(path, "Select count(*) from Commands where vostry is null or zun is null or "
                         "tivek is null"),
              QStringList{"0"});
    EXPECT_EQ(rows(path, "Select distinct canum < 110, vostry, zun, tivek from CondActs "
                         "order by 1"),
              QStringList({"0|False|False|False", "1|True|False|False"}));
    EXPECT_EQ(rows(path, "Select CharSets, SortObjects, SortCommands from Adventure"),
              QStringList{"False|ObjLoc|CONum"});
    EXPECT_EQ(rows(path, "Select count(*) from Tables where AllowKeyChg = 'Y'"),
              QStringList{keyChangesAllowed});
    EXPECT_EQ(rows(path, "Select count(*) from Tables where AllowKeyChg is null"),
              QStringList{"0"});
    EXPECT_EQ(rows(path, "Select IDEVersion, EngVersion from System"), QStringList{"3.1| "});
    EXPECT_EQ(rows(path, "Select HdrKey, HdrMess from Header"), QStringList{"0|Dummy record"});
}

// A command table that holds only some of the dialect columns gets the
// others, with or without rows, and the dictionary lists only columns that
// exist.
TEST(Levels21To44, ACommandTableWithSomeDialectColumnsGetsTheRest) {
    const struct {
        QStringList present;
        bool withRows;
    } cases[] = {
        {{"Tivek"}, true},        {{"Tivek"}, false},
        {{"Tivek", "Zun"}, true}, {{"Vostry", "Tivek"}, false},
        {{"Zun"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.present.join(",") + (c.withRows ? " with rows" : " empty")).toStdString());
        test::TempFolder folder;
        const QString path = folder.file("at21.zvd");
        fixtures::WriteAdventureAtLevel(path, story(), 21);
        {
            db::Connection cn;
            cn.Open(path, fixtures::DerivedPassword(path));
            for (const QString& column : c.present)
                cn.AddColumn("Commands", {column, db::JetType::Boolean, 0, false});
            if (c.withRows)
                cn.Execute("INSERT INTO Commands (conum, coname) VALUES (1, 'GET'), (2, 'DROP')");
        }
        runStages(path);
        EXPECT_EQ(missingLevels(path), std::vector<int>{});
        EXPECT_EQ(rows(path, "Select count(*) from Commands where vostry <> 0 or zun <> 0 or "
                             "tivek <> 0 or vostry is null or zun is null or tivek is null"),
                  QStringList{"0"});
        EXPECT_EQ(rows(path, "Select count(*) from Commands"), QStringList{c.withRows ? "2" : "0"});
        // Every column the dictionary lists for the table exists.
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        db::Recordset rs;
        rs.Open("Select FieldName from Tables where TableNum = 32", cn);
        QStringList dialects;
        for (; !rs.Eof(); rs.MoveNext()) {
            const QString name = rs.Fields(0).Value().CStr();
            EXPECT_TRUE(cn.Column("Commands", name).has_value()) << name.toStdString();
            if (name == "Vostry" || name == "Zun" || name == "Tivek") dialects << name;
        }
        dialects.sort();
        EXPECT_EQ(dialects, QStringList({"Tivek", "Vostry", "Zun"}));
    }
}

// A level whose columns are all there while the dictionary lacks its marker
// row (deleted by the author, or a file written by another tool) keeps every
// value stored in them and adds each missing dictionary row once.
TEST(Levels21To44, ALevelWhoseMarkerRowIsGoneKeepsTheStoredValues) {
    struct Case {
        int level;
        const char* marker;
        const char* stored;
        const char* query;
        const char* expected;
    } cases[] = {
        {21, "tablenum = 10 and fieldname = 'Tivek'",
         "UPDATE CondActs SET Vostry = -1, Zun = -1, Tivek = -1",
         "Select distinct Vostry, Zun, Tivek from CondActs", "True|True|True"},
        {24, "tablenum = 5 and fieldname = 'Graphics'", "UPDATE Adventure SET Graphics = -1",
         "Select AdvenType, Graphics from Adventure", "Tivek|True"},
        {30, "tablenum = 30 and fieldname = 'EngVersion'",
         "UPDATE System SET IDEVersion = '3.1', EngVersion = '3.2'",
         "Select IDEVersion, EngVersion from System", "3.1|3.2"},
        {31, "tablenum = 5 and fieldname = 'CharSets'", "UPDATE Adventure SET CharSets = 0",
         "Select CharSets from Adventure", "False"},
        {39, "tablenum = 5 and fieldname = 'GraphicsAdded'",
         "UPDATE Adventure SET AdvPicGraphic = x'424d36', DefPicGraphic = x'ffd8ff', "
         "GraphicsInDB = -1, GraphicsAdded = -1",
         "Select AdvPicGraphic, DefPicGraphic, GraphicsInDB, GraphicsAdded from Adventure",
         "424d36|ffd8ff|True|True"},
        {40, "tablenum = 1 and fieldname = 'PicGraphic'",
         "UPDATE Locations SET PicGraphic = x'424d'", "Select distinct PicGraphic from Locations",
         "424d"},
        {41, "tablenum = 5 and fieldname = 'OldDefPicLoc'",
         "UPDATE Adventure SET OldAdvPicLoc = 'pics\\a.bmp', OldDefPicLoc = 'pics\\d.bmp'",
         "Select OldAdvPicLoc, OldDefPicLoc from Adventure", "pics\\a.bmp|pics\\d.bmp"},
        {43, "tablenum = 5 and fieldname = 'sortcommands'",
         "UPDATE Adventure SET SortObjects = 'ObjLoc', SortCommands = 'CONum desc'",
         "Select SortObjects, SortCommands from Adventure", "ObjLoc|CONum desc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        test::TempFolder folder;
        const QString path = folder.file("marker.zvd");
        fixtures::WriteAdventureAtLevel(path, story(), 44);
        {
            db::Connection cn;
            cn.Open(path, fixtures::DerivedPassword(path));
            cn.Execute(QStringLiteral("DELETE FROM Tables WHERE ") + QString::fromLatin1(c.marker));
            cn.Execute(QString::fromLatin1(c.stored));
        }
        const QStringList dictionaryBefore = rows(path, "Select count(*) from Tables");
        EXPECT_EQ(missingLevels(path), std::vector<int>{c.level});
        runStages(path);
        EXPECT_EQ(missingLevels(path), std::vector<int>{});
        EXPECT_EQ(rows(path, c.query), QStringList{QString::fromLatin1(c.expected)});
        // The marker row is back, and no row is there twice.
        EXPECT_EQ(rows(path, "Select count(*) from Tables"),
                  QStringList{QString::number(dictionaryBefore.front().toInt() + 1)});
        EXPECT_EQ(rows(path, "Select count(*) from (Select 1 from Tables group by TableNum, "
                             "lower(FieldName) having count(*) > 1)"),
                  QStringList{"0"});
    }
}

// A column section that cannot hold what the stages write, whether what the
// engine keeps in the column or a value the adventure holds in it, is
// refused before any stage: the error box names the file by the line that
// declares the column (with the value, where it is the adventure's), and
// the adventure is left as it was.
TEST(Levels21To44, ADeclarationThatCannotHoldWhatTheStagesWriteIsNamedInTheErrorBox) {
    const QString longText = QStringLiteral("The rain drums on the roof of the lighthouse while "
                                            "the lamp above turns and turns.");
    struct Case {
        const char* what;
        QString line;     // the section's line of the column at fault
        bool wideNumbers; // the adventure keeps its message numbers as 32-bit ones
        QString says;
    } cases[] = {
        {"text narrower than the engine keeps",
         "smsgmsg|advarwchar|40|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y", false,
         "it declares the column \"smsgmsg\" as adVarWChar of 40 characters, which cannot hold "
         "what the engine keeps in it (adLongVarWChar)"},
        {"a number the adventure holds", "smsgnum|adsmallint|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y",
         true,
         "it declares the column \"smsgnum\" as adSmallInt, which cannot hold unchanged a value "
         "the adventure holds in it as adInteger (the value \"40000\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const QString path = folder.file("narrow.zvd");
        fixtures::AdventureSpec s = story();
        s.sysmess(5, longText);
        fixtures::WriteAdventureAtLevel(path, s, 25);
        if (c.wideNumbers) {
            db::Connection cn;
            cn.Open(path, fixtures::DerivedPassword(path));
            cn.AlterColumn("SystemMessages", {"smsgnum", db::JetType::Integer, 0, false});
            cn.Execute("UPDATE SystemMessages SET smsgnum = 40000 WHERE smsgnum = 5");
        }
        const QString ini = definitionsWith(
            folder, "::ZUNSYSMESSDB",
            {c.wideNumbers ? c.line : "smsgnum|adsmallint|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y",
             c.wideNumbers ? "smsgmsg|adlongvarwchar|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"
                           : c.line});
        ASSERT_FALSE(ini.isEmpty());
        const QByteArray before = test::ReadAllBytes(path);
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = ini;
        h.Open(path);
        EXPECT_FALSE(h.window().engine().Loaded());
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown.front().title, "Error");
        const QByteArray bytes = test::ReadAllBytes(ini);
        const int line = bytes.left(bytes.indexOf(c.line.toLatin1())).count('\n') + 1;
        EXPECT_EQ(h.dialogs().shown.front().prompt,
                  QStringLiteral("The adventure file '%1' was not brought up to date, and is left "
                                 "as it was: Definitions file \"%2\", section \"::ZUNSYSMESSDB\", "
                                 "line %3: %4. Mend the definitions file, or reinstall it.")
                      .arg(path, ini, QString::number(line), c.says));
        EXPECT_TRUE(test::ReadAllBytes(path) == before);
    }
}

// Levels that set the single Adventure row have nothing to set in a table
// without rows, and still complete.
TEST(Levels21To44, AnAdventureTableWithoutRowsStillGetsItsColumns) {
    test::TempFolder folder;
    const QString path = folder.file("at20.zvd");
    fixtures::AdventureSpec s = story();
    s.execute("DELETE FROM Adventure");
    fixtures::WriteAdventureAtLevel(path, s, 20);
    runStages(path);
    EXPECT_EQ(missingLevels(path), std::vector<int>{});
    EXPECT_EQ(rows(path, "Select count(*) from Adventure"), QStringList{"0"});
}

// An adventure that an older authoring tool left at level 20, imported from
// its Jet file, is taken to level 44 and stays there.
TEST(Levels21To44, TheLighthouseWrittenAtLevel20) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = folder.file("lighthouse-L20.zvd");
    ASSERT_EQ(test::ImportJetAdventure("lighthouse-L20", path), QString());
    auto run = [&] {
        test::UpgradeHarness h(path, test::kShippedDefinitions);
        h.ctx().db.strDBPassword = QStringLiteral("Tide@Table-1976");
        RunLevelStage(h.session(), Levels21To31());
        RunLevelStage(h.session(), Levels32To44());
        h.ctx().db.CloseDatabase();
        return h.windows.shown;
    };
    EXPECT_EQ(run(), std::vector<QString>({"V31", "V44"}));
    EXPECT_EQ(missingLevels(path), std::vector<int>{});
    EXPECT_EQ(rows(path, "Select AdvenType, Graphics, Sound, CharSets, SortObjects from Adventure"),
              QStringList{"Unknwn|False|True|True|ObjNum"});
    EXPECT_EQ(rows(path, "Select VostryTag, ACETag from Codes where CodeNum in (1, 127) order by "
                         "CodeNum"),
              QStringList({"ink|ink", "~|~"}));
    db::Connection cn;
    cn.Open(path, fixtures::DerivedPassword(path));
    EXPECT_EQ(cn.Column("SystemMessages", "smsgmsg")->type, db::JetType::LongVarWChar);
    for (const auto& [table, column] : {std::pair{"Vocabulary", "Word"},
                                        {"Objects", "objnoun"},
                                        {"Objects", "objadject"},
                                        {"ProcessTables", "w1"},
                                        {"ProcessTables", "w2"}})
        EXPECT_EQ(cn.Column(table, column)->size, 30) << column;
    cn.Close();
    EXPECT_EQ(rows(path, "Select count(*) from Vocabulary where Word = 'LANTE'"), QStringList{"1"});

    const auto after = test::TableChecksums(path);
    EXPECT_EQ(run(), std::vector<QString>{});
    EXPECT_EQ(test::TableChecksums(path), after);
}

// Through the main window and the whole chain: an older adventure whose
// type is known opens without a question and plays. One below level 31 is
// switched to drawing with its character sets, so its text leaves the text
// box.
TEST(Levels21To44, OlderAdventuresOpenAndPlay) {
    for (int level : {25, 31, 34, 40}) {
        SCOPED_TRACE(level);
        test::TempFolder folder;
        const QString path = folder.file("old.zvd");
        fixtures::AdventureSpec s = story();
        s.type = QStringLiteral("Vostry");
        s.character(0, 'A', "24 36 66 126 66 66 66 0"); // glyphs to draw with
        fixtures::WriteAdventureAtLevel(path, s, level);
        test::WindowHarness w;
        try {
            w.Open(path);
        } catch (const ProgramEnded&) {
            FAIL() << "the program ended";
        }
        for (const auto& d : w.dialogs().shown)
            ADD_FAILURE() << d.title.toStdString() << ": " << d.prompt.toStdString();
        ASSERT_TRUE(w.window().engine().Loaded());
        if (level < 31) continue;
        EXPECT_TRUE(w.Text().contains("A small room.")) << w.Text().toStdString();
        w.Since();
        w.Type("north");
        EXPECT_TRUE(w.Since().contains("A hall.")) << w.Text().toStdString();
    }
}
