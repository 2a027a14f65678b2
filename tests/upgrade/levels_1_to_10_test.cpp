// SPDX-License-Identifier: MIT
// The first stage of the upgrade: levels 1 to 10 brought into databases of
// older levels, what each adds, and how the table list and the numeric
// condact streams are made from the definitions file and the condact text.
#include "data/table_access.h"
#include "fixtures/old_levels.h"
#include "platform/runtime_error.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <gtest/gtest.h>
#include <set>

using namespace vostry;
using namespace vostry::upgrade;

namespace {

fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s;
    s.location(0, "A small room.").exit("north", 1);
    s.location(1, "A hall <b> & \"quotes\" | bar\r\nLine two: Łódź ő.").exit("south", 0);
    s.word("north", 2, fixtures::WordType::Verb).word("south", 3, fixtures::WordType::Verb);
    s.word("lamp", 50, fixtures::WordType::Noun).word("green", 60, fixtures::WordType::Adjective);
    s.object("A lamp", "lamp", "green", 0);
    s.entry(0, "lamp", "_", "PRESENT 0 ADJECT1 GREEN MESSAGE 0 DONE");
    s.entry(5, "north", "_", "AT 0 GOTO 1 DESC");
    s.message("Bright & <warm>.");
    return s;
}

// Every column of every table, value by value in row order, straight from
// the file.
using Values = std::map<QString, std::map<QString, QStringList>>;
Values values(const QString& path) {
    Values out;
    db::Connection cn;
    cn.Open(path, fixtures::DerivedPassword(path));
    for (const QString& table : cn.TableNames()) {
        db::Recordset rs;
        rs.Open(QStringLiteral("Select * from [%1]").arg(table), cn);
        for (; !rs.Eof(); rs.MoveNext())
            for (const auto& c : cn.Columns(table)) {
                const Variant v = rs(c.name).Value();
                out[table][c.name.toLower()] << (v.IsNull() ? QStringLiteral("<Null>") : v.CStr());
            }
    }
    return out;
}

struct Source {
    QString name;
    std::function<void(const QString& path)> write;
    std::optional<QString> password; // the file's own before the first open, when not derived
};

std::vector<Source> sources() {
    return {
        {"level 0", [](const QString& p) { fixtures::WriteAdventureAtLevel(p, story(), 0); }, {}},
        {"level 4", [](const QString& p) { fixtures::WriteAdventureAtLevel(p, story(), 4); }, {}},
        {"Jet level 0",
         [](const QString& p) {
             ASSERT_EQ(test::ImportJetAdventure("lighthouse-L0", p), QString());
         },
         QString("")},
    };
}

// Runs the first stage on a file, as the open does.
struct FirstStage {
    explicit FirstStage(const QString& path, std::optional<QString> password = std::nullopt)
        : h(path, test::kShippedDefinitions) {
        h.ctx().db.strDBPassword = password.value_or(fixtures::DerivedPassword(path));
    }
    void run() {
        RunLevelStage(h.session(), Levels1To10());
        h.ctx().db.CloseDatabase();
    }
    std::vector<int> missing(const std::vector<Level>& levels) {
        auto found = DetectMissing(h.session(), levels);
        h.ctx().db.CloseDatabase();
        return found;
    }
    test::UpgradeHarness h;
};

// The rows of a query, each as its values joined by "|" (Null as "<Null>").
QStringList column(const QString& path, const QString& sql) {
    return test::QueryRows(path, sql, QStringLiteral("<Null>"));
}

} // namespace

TEST(FirstStage, OldDatabasesReachLevel10WithADictionaryOfTheirRealColumns) {
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.name.toStdString());
        test::TempFolder folder;
        const QString path = folder.file("old.zvd");
        source.write(path);
        std::optional<Values> before;
        {
            // The file carries its derived password from the first open on.
            FirstStage stage(path, source.password);
            ChangeDBPassword(stage.h.ctx().db, path);
            EXPECT_FALSE(stage.missing(Levels1To10()).empty());
            before = values(path);
            stage.run();
            EXPECT_EQ(stage.h.windows.shown, std::vector<QString>{"V10"});
            EXPECT_EQ(stage.h.windows.unloaded, 1);
            EXPECT_TRUE(stage.h.windows.reports.empty());
            EXPECT_TRUE(stage.missing(Levels1To10()).empty());
            // Level 10 describes only the columns Tables has, so the levels
            // that add the others are still found missing.
            const auto next = stage.missing(Levels11To20());
            EXPECT_TRUE(std::count(next.begin(), next.end(), 12));
            EXPECT_TRUE(std::count(next.begin(), next.end(), 13));
        }
        const auto [rows, physical] = test::DictionaryAndColumns(path);
        EXPECT_EQ(rows, physical);

        // Every value that was there is there still, unchanged (the table
        // list is reloaded whole).
        const Values after = values(path);
        for (const auto& [table, columns] : *before) {
            if (table.compare("Databases", Qt::CaseInsensitive) == 0) continue;
            // Rows are only ever added, after the ones there were.
            for (const auto& [name, list] : columns)
                EXPECT_EQ(after.at(table).at(name).mid(0, list.size()), list)
                    << table.toStdString() << "." << name.toStdString();
        }
        EXPECT_EQ(column(path, "Select AdvDesc, AdvPicLoc, AdvContactInfo from Adventure"),
                  QStringList{"||"});
        for (const QString& s : column(path, "Select LocShortDesc from Locations"))
            EXPECT_EQ(s, "");
        EXPECT_TRUE(column(path, "Select * from Package").isEmpty());
        EXPECT_EQ(column(path, "Select dbnum from Databases where dbnum=15"), QStringList{"15"});
        for (const QString& s : column(path, "Select NumericCondActs from ProcessTables"))
            EXPECT_FALSE(s.isEmpty());

        // A second open finds nothing to do and changes nothing.
        const auto checksums = test::TableChecksums(path);
        FirstStage again(path);
        again.run();
        EXPECT_TRUE(again.h.windows.shown.empty());
        EXPECT_EQ(test::TableChecksums(path), checksums);
    }
}

// Level 3 gives the Package rows there are the empty text in their new
// column, not Null.
TEST(FirstStage, Level3GivesExistingPackageRowsAnEmptyPackageName) {
    test::TempFolder folder;
    const QString path = folder.file("at2.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 2);
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        cn.Execute("INSERT INTO Package (PkgInclude, PkgType, PkgName) VALUES ('Y', 'Sound', "
                   "'bell.mid'), ('N', 'Picture', 'hall.bmp')");
    }
    FirstStage(path).run();
    EXPECT_EQ(column(path, "Select PkgName, PkgPackage from Package order by PkgName"),
              QStringList({"bell.mid|", "hall.bmp|"}));
}

// A password that does not open the file means it carries its own already:
// the stage goes on with that one and writes nothing.
TEST(FirstStage, AWrongCurrentPasswordLeavesTheFileKeyedWithItsOwn) {
    test::TempFolder folder;
    const QString path = folder.file("own.zvd");
    fixtures::WriteAdventure(path, story());
    const QByteArray bytes = test::ReadAllBytes(path);
    FirstStage stage(path, QStringLiteral("not its password"));
    EXPECT_EQ(ChangeDBPassword(stage.h.ctx().db, path), QString());
    EXPECT_EQ(stage.h.ctx().db.strDBPassword, fixtures::DerivedPassword(path));
    EXPECT_EQ(test::ReadAllBytes(path), bytes);
    stage.run();
    EXPECT_TRUE(stage.h.windows.shown.empty());
    EXPECT_TRUE(stage.h.windows.messages.empty());
    EXPECT_EQ(test::ReadAllBytes(path), bytes);
}

// The rows each level writes, with the values the authoring tool gives them
// (PkgInclude is one character of text that the dictionary calls Boolean);
// the dictionary has no keys yet, and Search is filled once it exists.
TEST(FirstStage, WritesEachLevelsDictionaryRowsInOrder) {
    test::TempFolder folder;
    const QString path = folder.file("old.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 0);
    FirstStage(path).run();
    EXPECT_EQ(
        column(path, "Select TableName, TableNum, FieldName, FieldType, FieldSize, Search "
                     "from Tables where TableNum in (1, 5, 6, 14, 15) and FieldName in "
                     "('AdvDesc', 'AdvPicLoc', 'AdvContactInfo', 'PkgInclude', 'PkgType', "
                     "'PkgName', 'PkgPackage', 'PMsgNum', 'PMsgMsg', 'NumericCondActs', "
                     "'LocShortDesc') order by rowid"),
        QStringList(
            {"Adventure|5|AdvDesc|adlongvarwchar|0|N", "Adventure|5|AdvPicLoc|advarwchar|0|N",
             "Package|14|PkgInclude|adboolean|0|N", "Package|14|PkgType|advarwchar|7|N",
             "Package|14|PkgName|adlongvarwchar|0|N", "Package|14|PkgPackage|advarwchar|12|N",
             "Adventure|5|AdvContactInfo|adlongvarwchar|0|N", "ProcDesc|15|PMsgNum|adsmallint|0|N",
             "ProcDesc|15|PMsgMsg|advarwchar|0|N", "ProcessTables|6|NumericCondActs|advarwchar|0|N",
             "Locations|1|LocShortDesc|advarwchar|0|N"}));
    // The dictionary's own rows, with their types and sizes from the file.
    EXPECT_EQ(column(path, "Select FieldName, FieldType, FieldSize from Tables where "
                           "TableNum=12 order by rowid"),
              QStringList({"TableName|advarwchar|255", "TableNum|adsmallint|0",
                           "FieldName|advarwchar|255", "FieldType|advarwchar|255",
                           "FieldSize|adsmallint|0", "Search|advarwchar|1"}));
}

// The compiled streams are those the engine's own compiler of the condact
// text gives, whether level 7 adds the column or level 8 refills it.
TEST(FirstStage, CompiledStreamsEqualTheCurrentLevels) {
    test::TempFolder folder;
    const QString current = folder.file("current.zvd");
    fixtures::WriteAdventure(current, story());
    const QStringList expected = column(current, "Select NumericCondActs from ProcessTables");
    ASSERT_EQ(expected.size(), 2);
    for (int level : {6, 7}) {
        const QString path = folder.file(QStringLiteral("at%1.zvd").arg(level));
        fixtures::WriteAdventureAtLevel(path, story(), level);
        FirstStage stage(path);
        stage.run();
        EXPECT_EQ(column(path, "Select NumericCondActs from ProcessTables"), expected) << level;
        EXPECT_TRUE(stage.h.windows.reports.empty());
    }
}

TEST(FirstStage, ProcessTableDescriptionsReachTheHighestTable) {
    struct Case {
        std::vector<int> tables;
        QStringList rows;
    } cases[] = {
        {{0, 1, 2, 5},
         {"0|THE PROCESS TABLE", "1|Done after a DESC", "2|The computer does its thing.", "3| ",
          "4| ", "5| "}},
        {{0, 1}, {"0|THE PROCESS TABLE", "1|Done after a DESC", "2|The computer does its thing."}},
    };
    test::TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        fixtures::AdventureSpec s;
        s.location(0, "Room.");
        for (int t : c.tables)
            s.entry(t, "_", "_", "DONE");
        const QString path = folder.file(QStringLiteral("pd%1.zvd").arg(n++));
        fixtures::WriteAdventureAtLevel(path, s, 4);
        FirstStage(path).run();
        EXPECT_EQ(column(path, "Select PMsgNum, PMsgMsg from ProcDesc order by rowid"), c.rows);
    }
}

// An entry whose words are not all in the vocabulary keeps its text, gets
// the stream the compiler could make, and is listed for the author; a Null
// condact text is an empty list.
TEST(FirstStage, EntriesThatDoNotCompileAreReportedAndKeepTheirText) {
    for (int level : {6, 7}) {
        SCOPED_TRACE(level);
        fixtures::AdventureSpec s = story();
        s.entry(1, "lamp", "_", "DONE");
        s.entry(2, "south", "_", "DONE");
        s.setValue("ProcessTables", "CondActs", "estype=1",
                   Variant(QStringLiteral("NOUN2 BRASSY PRINT 3")));
        s.setValue("ProcessTables", "CondActs", "estype=2", Variant());
        test::TempFolder folder;
        const QString path = folder.file("faulty.zvd");
        fixtures::WriteAdventureAtLevel(path, s, level);
        FirstStage stage(path);
        stage.run();
        EXPECT_EQ(column(path, "Select CondActs, NumericCondActs from ProcessTables where "
                               "estype in (1, 2) order by estype"),
                  QStringList({"NOUN2 BRASSY PRINT 3|124 244 3", "<Null>|"}));
        ASSERT_EQ(stage.h.windows.reports.size(), 1u);
        const auto& [caption, text] = stage.h.windows.reports[0];
        EXPECT_EQ(caption, "Condact Errors");
        EXPECT_TRUE(text.contains("\r\nProcess Table 1 Entry 3 (lamp _): NOUN2 BRASSY PRINT 3\r\n"
                                  "     word BRASS Type doesn't agree with NOUN2\r\n"))
            << text.toStdString();
        EXPECT_EQ(text.count("Process Table "), 1);
        // The entry without condacts is not taken for one still to compile:
        // the next open does nothing.
        const auto before = test::TableChecksums(path);
        FirstStage again(path);
        again.run();
        EXPECT_TRUE(again.h.windows.shown.empty());
        EXPECT_EQ(test::TableChecksums(path), before);
    }
}

// A copy of the shipped definitions file in `folder` with `from` replaced
// by `to`.
QString iniWith(const test::TempFolder& folder, const QByteArray& from, const QByteArray& to) {
    QByteArray bytes = test::ReadAllBytes(test::kShippedDefinitions);
    EXPECT_TRUE(bytes.contains(from)) << from.toStdString();
    bytes.replace(from, to);
    const QString ini = folder.file("Vostry.ini");
    test::WriteAllBytes(ini, bytes);
    return ini;
}

// The table list is replaced by the definitions file's tree, and the
// dictionary gets rows for the columns its own table has, as the file
// declares them.
TEST(FirstStage, TableListAndDictionaryRowsComeFromTheDefinitionsFile) {
    test::TempFolder folder;
    const QString path = folder.file("old.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 5);
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        EXPECT_GT(cn.Execute("UPDATE Databases SET DBName = 'Old'"), 0);
    }
    const QString ini = iniWith(folder, "/15\r\nProcDesc|ProcDesc|table|14|root|T15|table|Table",
                                "/15\r\nProcDesc|Descriptions|pkgicon|14|root|T15|pkg|Table");
    FirstStage stage(path);
    stage.h.ctx().startUp.strIniPath = ini;
    stage.run();
    const QStringList tree = column(path, "Select dbnum, DBName, dbtreename, dbtreeiconkey, "
                                          "dbtreesort, dbtreeparent, dbtreekey, dbtreeiconname "
                                          "from Databases order by rowid");
    EXPECT_EQ(tree.size(), 21);
    EXPECT_EQ(tree.first(), "1|Locations|Locations|table|1|root|T1|table");
    EXPECT_TRUE(tree.contains("15|ProcDesc|Descriptions|pkgicon|14|root|T15|pkg"));
    EXPECT_EQ(column(path, "Select FieldName, FieldType, FieldSize from Tables where "
                           "TableNum=12 order by rowid"),
              QStringList({"TableName|advarwchar|255", "TableNum|adsmallint|0",
                           "FieldName|advarwchar|255", "FieldType|advarwchar|255",
                           "FieldSize|adsmallint|0", "Search|advarwchar|1"}));
}

// A fault of the file found in the stage (a stage run on its own reads the
// definitions file where the open has not) leaves the database as it was.
TEST(FirstStage, ADamagedDefinitionsFileLeavesTheDatabaseAsItWas) {
    const QByteArray entry = "/15\r\nProcDesc|ProcDesc|table|14|root|T15|table|Table\r\n";
    struct Case {
        QByteArray from, to;
        const char* says;
    } cases[] = {
        {"::ZUNDATABASE\r\n", "::ZUNDATABASF\r\n",
         "section \"::ZUNDATABASF\", line 532: the engine knows no section"},
        {entry, "/x5\r\nProcDesc|ProcDesc|table|14|root|T15|table|Table\r\n",
         "line 559: an entry of the table tree begins with a line \"/\" and its number"},
        {entry, "/15\r\nProcDesc|ProcDesc|table|14|root\r\n",
         "line 560: an entry's data line has 5 fields, not 8"},
        {entry, "/15\r\nProcDesc|ProcDesc|table|first|root|T15|table|Table\r\n",
         "line 560: field 3 (\"first\") is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        test::TempFolder folder;
        const QString path = folder.file("old.zvd");
        fixtures::WriteAdventureAtLevel(path, story(), 5);
        const auto before = test::TableChecksums(path);
        FirstStage stage(path);
        stage.h.ctx().startUp.strIniPath = iniWith(folder, c.from, c.to);
        try {
            stage.run();
            ADD_FAILURE() << "the stage went through";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.Description().contains(QString::fromUtf8(c.says)))
                << e.Description().toStdString();
        }
        stage.h.ctx().db.CloseDatabase();
        EXPECT_EQ(test::TableChecksums(path), before);
        EXPECT_EQ(stage.h.windows.unloaded, 1);
    }
}
