// SPDX-License-Identifier: MIT
// The last level stage: a level-44 database gets the tag columns of Codes,
// the adventure's source, the flag-change marks and three dictionary
// columns, with their first values and their dictionary rows; a level-50
// database is only read.
#include "data/table_access.h"
#include "fixtures/old_levels.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <gtest/gtest.h>

using namespace vostry;

namespace {

// All four tests build their database from this spec, which is the two-room fixture plus one
// message.
fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s = test::TwoRoomsAndALamp();
    s.message("Hello.");
    return s;
}

// The shipped definitions file with a codes section of its own: code 1
// gets the parameter 2 and the value "CO", code 2 an empty value, code
// 30000 is not in the adventure, and code 20 (a voice, which the file need
// not list) is not listed.
QByteArray definitionsWithCodes() {
    // Splitting at the line feed leaves the carriage return on each line. That is why the literals
    // below end in \r, and why joining with a line feed gives back CRLF line ends.
    QList<QByteArray> lines = test::ReadAllBytes(test::kShippedDefinitions).split('\n');
    QList<QByteArray> out;
    bool codes = false;
    for (const QByteArray& line : lines) {
        // Every line that starts with "::" sets the state again, so the heading switches the
        // section on and the next "::" line switches it off. The heading itself matches none of
        // the numbered prefixes and is copied unchanged.
        if (line.startsWith("::")) codes = line.startsWith("::ZUNCODES\r");
        if (!codes) {
            out << line;
        } else if (line.startsWith("1|")) {
            // The last two fields are the ones the first test reads back: 2 must arrive in
            // VostryTagParam and CO in VostryTagVal.
            out << "1|a|b|0|ink|ink|2|CO\r";
        } else if (line.startsWith("2|")) {
            out << "2|a|b|0|ctab|ctab|0|\r";
        } else if (line.startsWith("20|")) {
            // One replacement serves two cases: code 20 loses its line, and 30000 takes its place
            // as a code with no row to update.
            out << "30000|a|b|0|||0|\r";
        } else {
            out << line;
        }
    }
    return out.join('\n');
}

} // namespace

// Runs the stage on a level-44 database and checks its columns, first values and dictionary rows
// in turn, then runs it again on the result. The second run must find nothing to do, so its
// checksums are compared with those taken after the first.
TEST(Levels45To50, ALevel44DatabaseReachesFiftyAndIsThenOnlyRead) {
    test::TempFolder folder;
    const QString path = folder.file("old.zvd");
    const QString ini = folder.file("Vostry.ini");
    test::WriteAllBytes(ini, definitionsWithCodes());
    fixtures::WriteAdventureAtLevel(path, story(), 44);
    int16_t highestKey = 0;
    {
        // The inner scope ends this connection before the stage works on the same file.
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        db::Recordset rs;
        // The highest key before the run separates old dictionary rows from new ones: keys up to
        // it must only receive first values, and keys above it were added by the stage.
        rs.Open("Select max(TableKey) as k from Tables", cn);
        highestKey = rs("k").Value().CInt();
    }

    test::UpgradeHarness h(path, ini);
    DatabaseLayer& db = h.ctx().db;
    db.strDBPassword = fixtures::DerivedPassword(path);
    UpgradeDB45To50(h.session());
    // The whole climb from 44 leaves one entry, the last level reached. The next test, where only
    // the FlgChg step is due, expects "V47" instead.
    EXPECT_EQ(h.windows.shown, std::vector<QString>{"V50"});
    EXPECT_EQ(h.windows.unloaded, 1);

    db.OpenTable(0, "def");
    struct Col {
        const char* table;
        const char* column;
        db::JetType type;
        int size;
    } columns[] = {
        {"Codes", "VostryTagParam", db::JetType::Integer, 0},
        {"Codes", "VostryTagVal", db::JetType::VarWChar, 2},
        {"Adventure", "Source", db::JetType::VarWChar, 0},
        {"Flags", "FlgChg", db::JetType::Boolean, 0},
        {"System", "FlagChange", db::JetType::Boolean, 0},
        {"Tables", "WpbExp", db::JetType::UnsignedTinyInt, 0},
        {"Tables", "AltName", db::JetType::VarWChar, 0},
        {"Tables", "AllowChgSort", db::JetType::VarWChar, 1},
    };
    for (const Col& c : columns) {
        const auto found = db.cnAdv.Column(c.table, c.column);
        // The test has to stop here when a column is missing, because the checks below dereference
        // the result.
        ASSERT_TRUE(found.has_value()) << c.column;
        EXPECT_EQ(found->type, c.type) << c.column;
        // A size of 0 in the list means that the size is not compared.
        if (c.size) {
            EXPECT_EQ(found->size, c.size) << c.column;
        }
        // The flag is expected to be false even for VostryTagVal and AltName, which hold empty
        // strings below.
        EXPECT_FALSE(found->allowZeroLength) << c.column;
    }

    // First values.
    db.OpenTable(tbl::Codes, "*", QStringLiteral("codenum in (1, 2, 20)"),
                 QStringLiteral("codenum"));
    // The sort by codenum fixes the order of the rows as 1, 2, 20, so each MoveNext steps to the
    // next case.
    EXPECT_EQ(db.rsCodes("VostryTagParam").Value().CLng(), 2);
    EXPECT_EQ(db.rsCodes("VostryTagVal").Value().CStr(), "CO");
    db.rsCodes.MoveNext();
    EXPECT_EQ(db.rsCodes("VostryTagParam").Value().CLng(), 0);
    // An empty field in the file is stored as an empty string, not as Null. Null is left for a
    // code the file does not list, as code 20 shows next.
    EXPECT_EQ(db.rsCodes("VostryTagVal").Value(), Variant(""));
    db.rsCodes.MoveNext();
    EXPECT_TRUE(db.rsCodes("VostryTagParam").Value().IsNull());
    EXPECT_TRUE(db.rsCodes("VostryTagVal").Value().IsNull());

    db.OpenTable(tbl::Adventure, "def");
    EXPECT_EQ(db.rsAdventure("Source").Value().CStr(), "Unknown");
    // A set flag is stored as -1, so an empty result means that no flag was left unmarked.
    db.OpenTable(tbl::Flags, "*", QStringLiteral("flgchg <> -1"));
    EXPECT_TRUE(db.rsFlags.Eof());
    db.OpenTable(tbl::System, "def");
    EXPECT_EQ(db.rsSystem("FlagChange").Value(), Variant(false));
    db.OpenTable(tbl::Tables, "*", QStringLiteral("tablekey <= ?"), std::nullopt,
                 {Variant(highestKey)});
    // Without a row the loop below would pass without checking anything.
    ASSERT_FALSE(db.rsTables.Eof());
    for (; !db.rsTables.Eof(); db.rsTables.MoveNext()) {
        EXPECT_EQ(db.rsTables("WpbExp").Value().CLng(), 0);
        EXPECT_EQ(db.rsTables("AltName").Value(), Variant(""));
        // Rows that existed before the run get a lower-case "n", while the rows the stage adds
        // carry an upper-case "N".
        EXPECT_EQ(db.rsTables("AllowChgSort").Value().CStr(), "n");
    }

    // The dictionary rows, with consecutive keys in level order; lower-case
    // type names find them.
    db.OpenTable(tbl::Tables, "*", QStringLiteral("tablekey > ?"), QStringLiteral("tablekey"),
                 {Variant(highestKey)});
    const std::vector<std::tuple<QString, int, QString, QString, int>> expected = {
        {"Codes", 31, "VostryTagParam", "adInteger", 0},
        {"Codes", 31, "VostryTagVal", "adVarWChar", 2},
        {"Adventure", 5, "Source", "adVarWChar", 0},
        {"Flags", 9, "FlgChg", "adBoolean", 0},
        {"System", 30, "FlagChange", "adBoolean", 0},
        {"Tables", 12, "WpbExp", "adUnsignedTinyInt", 0},
        {"Tables", 12, "AltName", "adVarWChar", 0},
        {"Tables", 12, "AllowChgSort", "adVarWChar", 1},
    };
    std::vector<std::tuple<QString, int, QString, QString, int>> rows;
    int key = highestKey;
    for (; !db.rsTables.Eof(); db.rsTables.MoveNext()) {
        auto& rs = db.rsTables;
        // The key is raised before the comparison, so with a highest key of 100 the first new row
        // must be 101 and the eighth 108. A gap or a duplicate fails here.
        EXPECT_EQ(rs("TableKey").Value().CInt(), ++key);
        rows.emplace_back(rs("TableName").Value().CStr(), rs("TableNum").Value().CInt(),
                          rs("FieldName").Value().CStr(), rs("FieldType").Value().CStr(),
                          rs("FieldSize").Value().CInt());
        EXPECT_EQ(rs("See").Value().CInt(), 2);
        EXPECT_EQ(rs("Export").Value().CInt(), 0);
        EXPECT_EQ(rs("Search").Value().CStr(), "N");
        EXPECT_EQ(rs("AllowKeyChg").Value().CStr(), "N");
        EXPECT_EQ(rs("GridWidth").Value().CInt(), 0);
        EXPECT_EQ(rs("AltName").Value(), Variant(""));
        // This holds for the Codes row as well as for the last one, although the AllowChgSort
        // column itself comes last in level order.
        EXPECT_EQ(rs("AllowChgSort").Value().CStr(), "N");
    }
    // Comparing whole vectors checks the number of rows and their order along with their contents.
    EXPECT_EQ(rows, expected);
    db.OpenTable(tbl::Tables, "*",
                 QStringLiteral("fieldtype='advarwchar' and tablenum = 12 and fieldname = "
                                "'allowchgsort'"));
    EXPECT_FALSE(db.rsTables.Eof());
    db.CloseDatabase();

    // Now at level 50: the next run only reads.
    const auto before = test::TableChecksums(path);
    test::UpgradeHarness again(path);
    again.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
    // A marker value: if the second run stored a level of its own, "kept" would be gone.
    again.ctx().startUp.strDBLevel = "kept";
    UpgradeDB45To50(again.session());
    again.ctx().db.CloseDatabase();
    EXPECT_TRUE(again.windows.shown.empty());
    EXPECT_EQ(again.ctx().startUp.strDBLevel, "kept");
    EXPECT_EQ(test::TableChecksums(path), before);
}

// Only the levels whose marker row is missing do their work.
TEST(Levels45To50, OnlyTheMissingLevelsChangeAnything) {
    test::TempFolder folder;
    const QString path = folder.file("one.zvd");
    fixtures::WriteAdventure(path, story());
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        // Removes only the dictionary row. The FlgChg column stays in Flags, so the step has to
        // cope with a column that is already there.
        cn.Execute("DELETE FROM Tables WHERE TableNum = 9 AND FieldName = 'FlgChg'");
        // Clears the marks so that the repeated step leaves a visible trace when it sets them to
        // -1 again.
        cn.Execute("UPDATE Flags SET FlgChg = 0");
        // Gives every dictionary row a value the stage does not write. If the AllowChgSort step
        // ran again, it would replace the "Y".
        cn.Execute("UPDATE Tables SET AllowChgSort = 'Y'");
    }
    test::UpgradeHarness h(path);
    DatabaseLayer& db = h.ctx().db;
    db.strDBPassword = fixtures::DerivedPassword(path);
    UpgradeDB45To50(h.session());
    EXPECT_EQ(h.windows.shown, std::vector<QString>{"V47"});
    db.OpenTable(tbl::Flags, "*", QStringLiteral("flgchg <> -1"));
    EXPECT_TRUE(db.rsFlags.Eof());
    db.OpenTable(tbl::Tables, "*", QStringLiteral("allowchgsort <> 'Y'"));
    // The one row without "Y" must be the FlgChg row the stage put back. The count is asserted
    // first because the next line reads that row.
    ASSERT_EQ(db.rsTables.RecordCount(), 1);
    EXPECT_EQ(db.rsTables("FieldName").Value().CStr(), "FlgChg");
}

// A definitions file without the codes section ends the stage with the read
// error, and the database is left as it was.
TEST(Levels45To50, ADefinitionsFileWithoutCodesLeavesTheDatabaseAsItWas) {
    test::TempFolder folder;
    const QString path = folder.file("old.zvd");
    const QString ini = folder.file("Vostry.ini");
    // The sections are well formed, but none of them is ::ZUNCODES, so the run fails for that
    // reason alone.
    test::WriteAllBytes(ini, "PLAIN\r\n::INFO\r\nDelimiter=|\r\n::END\r\n::ZUNFLAGS\r\n::END\r\n");
    fixtures::WriteAdventureAtLevel(path, story(), 44);
    const auto before = test::TableChecksums(path);
    test::UpgradeHarness h(path, ini);
    h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
    EXPECT_THROW(UpgradeDB45To50(h.session()), RuntimeError);
    // The progress window must be unloaded even when the stage ends with an error.
    EXPECT_EQ(h.windows.unloaded, 1);
    h.ctx().db.CloseDatabase();
    EXPECT_EQ(test::TableChecksums(path), before);
}

// Through the main window: the level-44 database is brought up to date with
// the installed definitions file and the adventure is loaded.
TEST(Levels45To50, ALevel44AdventureOpensAndLoads) {
    test::TempFolder folder;
    const QString path = folder.file("old.zvd");
    fixtures::WriteAdventureAtLevel(path, story(), 44);
    test::WindowHarness w;
    try {
        w.Open(path);
    } catch (const ProgramEnded&) {
        // A start that ends the program reports its reason in dialogs, so each one is copied into
        // the test output before the test gives up.
        for (const auto& d : w.dialogs().shown)
            ADD_FAILURE() << d.title.toStdString() << ": " << d.prompt.toStdString();
        FAIL();
    }
    EXPECT_TRUE(w.dialogs().shown.empty());
    ASSERT_TRUE(w.window().engine().Loaded());
    // AllowChgSort is the last dictionary row in level order, so finding it shows that the upgrade
    // ran to its end and that the adventure was not merely loaded at its old level.
    w.ctx().db.OpenTable(tbl::Tables, "*", QStringLiteral("fieldname='AllowChgSort'"));
    EXPECT_FALSE(w.ctx().db.rsTables.Eof());
}
