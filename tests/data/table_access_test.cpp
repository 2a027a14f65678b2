// SPDX-License-Identifier: MIT
#include "data/table_access.h"
#include "platform/database/connection.h"
#include "test_support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vostry;
using db::ColumnDef;
using db::JetType;

namespace {

// A small database with the tables these tests query.
void writeDatabase(const QString& path, const QString& password) {
    // The file has to exist before a connection can open it, and both calls must use the same
    // password.
    db::Connection::CreateFile(path, password);
    db::Connection cn;
    cn.Open(path, password);
    cn.CreateTable("Locations", {{"locnum", JetType::SmallInt, 0, false},
                                 {"locdesc", JetType::LongVarWChar, 0, true}});
    cn.CreateTable("Adventure", {{"advname", JetType::VarWChar, 50, false}});
    cn.CreateTable("Header", {{"HdrKey", JetType::SmallInt, 0, false},
                              {"HdrMess", JetType::VarWChar, 255, true}});
    cn.CreateTable("Flags", {{"flgnum", JetType::SmallInt, 0, false}});
    cn.CreateTable("Objects", {{"objnum", JetType::SmallInt, 0, false},
                               {"objloc", JetType::SmallInt, 0, false}});
    cn.CreateTable("Vocabulary", {{"vocnum", JetType::SmallInt, 0, false},
                                  {"voctypen", JetType::SmallInt, 0, false},
                                  {"Word", JetType::VarWChar, 30, false}});
    // The numbers run from 0 to 5, which gives six rows in all; "locnum > 3" leaves two of them, 4
    // and 5.
    for (int i = 0; i < 6; ++i)
        cn.Execute("INSERT INTO Locations VALUES (?, ?)",
                   {Variant(i), Variant(QString("room %1").arg(i))});
    // Object 1 alone gets location 254 and the others get 0, so sorting by objloc descending puts
    // object 1 first, while sorting by objnum puts object 0 first.
    for (int i = 0; i < 3; ++i)
        cn.Execute("INSERT INTO Objects VALUES (?, ?)", {Variant(i), Variant(i == 1 ? 254 : 0)});
    for (int i = 0; i < 7; ++i)
        cn.Execute("INSERT INTO Flags VALUES (?)", {Variant(i)});
    cn.Execute("INSERT INTO Adventure VALUES ('Test')");
    // The higher key goes in first, so reading "a" from the first row shows that the sort by
    // hdrkey took effect and not the order of insertion.
    cn.Execute("INSERT INTO Header VALUES (2, 'b')");
    cn.Execute("INSERT INTO Header VALUES (1, 'a')");
    // Inside an SQL text two quotes stand for one, so the first word is stored as DON'T.
    cn.Execute("INSERT INTO Vocabulary VALUES (20, 2, 'DON''T'), (21, 2, 'lamp'), (5, 0, 'Get')");
}

// gtest builds a new fixture for each test, so no file, password or open slot carries over. The
// layer is constructed from runtime, dialogs and end; members are built in the order of
// declaration and destroyed in reverse, so it has to stay declared after those three.
class TableAccessTest : public ::testing::Test {
  protected:
    TableAccessTest() : layer(runtime, dialogs, end) { test::ThrowOnEnd(end); }

    // This only makes the file. The test still has to put the path in strDBPath, and a password in
    // strDBPassword if it wants a certain one tried first, before it opens a table.
    QString makeDb(const QString& name, const QString& password) {
        QString path = tmp.file(name);
        writeDatabase(path, password);
        return path;
    }

    test::TempFolder tmp;
    Runtime runtime;
    test::ScriptedDialogs dialogs;
    ProgramEnd end;
    DatabaseLayer layer;
};

} // namespace

TEST_F(TableAccessTest, StatementsAreBuiltExactly) {
    // The texts are compared character by character, so the double spaces and the trailing space
    // after a statement without an order count too. "def" stands for all columns of the slot's own
    // table, while slots 22 and 23 bring their own "from" in the fields. With no order given the
    // slot's default applies, and a given one replaces it: slot 4 changes from "order by ObjNum"
    // to "order by objnum desc".
    struct Case {
        int table;
        QString fields;
        std::optional<QString> where, order;
        QString statement;
    } cases[] = {
        {1, "def", "locnum=3", {}, "Select * from locations  where locnum=3 order by locnum"},
        {1, "default", {}, {}, "Select * from locations  order by locnum"},
        {5, "def", {}, {}, "Select * from adventure "},
        {17, "def", {}, {}, "Select * from header order by hdrkey"},
        {23, "count(*) as n from flags", {}, {}, "Select count(*) as n from flags "},
        {4, "*", "objloc=254", {}, "Select * from Objects  where objloc=254 order by ObjNum"},
        {4, "*", "objloc=254", "objnum desc",
         "Select * from Objects  where objloc=254 order by objnum desc"},
        {6, "def", {}, {}, "Select * from ProcessTables  order by estype, w1num, w2num, canum"},
        {16, "def", {}, {}, "Select * from ProcessTables  order by w1num, w2num, canum"},
        {8, "def", {}, {}, "Select * from vocabulary  order by VocTypeN, VocNum, Word"},
        {18, "def", {}, {}, "Select * from vocabulary  order by vocnum, word"},
        {19, "def", {}, {}, "Select * from tables "},
        {12, "def", {}, {}, "Select * from tables  order by TableNum, FieldName"},
        {10, "def", {}, {}, "Select * from condacts  order by CANum"},
        {32, "def", {}, {}, "Select * from commands  order by CONum"},
        {30, "def", {}, {}, "Select * from system "},
        {31,
         "*",
         "vostrytag = 'ink'",
         {},
         "Select * from codes  where vostrytag = 'ink' order by codenum"},
        {35, "def", {}, {}, "Select * from templates  order by tempname"},
        {22, "* from flags", {}, {}, "Select * from flags "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layer.StatementFor(c.table, c.fields, c.where, c.order), c.statement) << c.table;
    // The statements run as built, and the sort settings are read at each call.
    layer.strDBPath = makeDb("adv.zvd", layer.DerivedPassword(tmp.file("adv.zvd")));
    layer.strDBPassword = layer.DerivedPassword(layer.strDBPath);
    layer.OpenTable(1, "def", "locnum=3");
    EXPECT_EQ(layer.rsLocations.Source(),
              "Select * from locations  where locnum=3 order by locnum");
    EXPECT_EQ(layer.rsLocations.RecordCount(), 1);
    layer.OpenTable(17, "def");
    EXPECT_EQ(layer.rsHeader("hdrmess").Value().CStr(), "a");
    layer.OpenTable(23, "count(*) as n from flags");
    // The alias in the statement is a small n: fields are found by name without regard to case.
    // The count is the seven rows written to Flags.
    EXPECT_EQ(layer.rsQuery2("N").Value().CLng(), 7);
    EXPECT_EQ(layer.rsQuery2.Cursor(), db::CursorType::Static);
    // No order is passed to OpenTable, so the new setting supplies it: object 1, at 254, now comes
    // before objects 0 and 2. A sort by number would give 0 here.
    layer.strSortObjects = "objloc desc, objnum";
    layer.OpenTable(4, "def");
    EXPECT_EQ(layer.rsObjects("objnum").Value().CInt(), 1);
}

TEST_F(TableAccessTest, FieldListsAndSlotsWithoutRecordsets) {
    layer.strDBPath = makeDb("adv.zvd", "");
    // "Def" is a column name, not "def".
    EXPECT_EQ(test::ErrorOf([&] { layer.OpenTable(1, "Def"); }), err::ProviderFailure);
    // The connection opened but the statement failed, and the slot must then be left closed,
    // without a half-opened recordset.
    EXPECT_EQ(layer.rsLocations.State(), 0);
    layer.CloseDatabase();
    EXPECT_EQ(layer.cnAdv.State(), 0);
    // The connection was closed just before, so its open state afterwards can only come from this
    // call.
    layer.OpenTable(13, "def");
    EXPECT_EQ(layer.cnAdv.State(), 1);
    layer.CloseDatabase();
    // A number outside the table numbers fails after the connection is open.
    EXPECT_EQ(test::ErrorOf([&] { layer.OpenTable(36, "def"); }), err::SubscriptOutOfRange);
    EXPECT_EQ(layer.cnAdv.State(), 1);
    // This time the database is already open, and a number below the range gives the same error as
    // one above it.
    EXPECT_EQ(test::ErrorOf([&] { layer.OpenTable(-1, "def"); }), err::SubscriptOutOfRange);
    // A where text given empty is an error of the statement.
    EXPECT_EQ(test::ErrorOf([&] { layer.OpenTable(1, "def", QString()); }), err::ProviderFailure);
}

TEST_F(TableAccessTest, TextsReachStatementsQuotedOrBound) {
    layer.strDBPath = makeDb("adv.zvd", "");
    // SqlQuote turns the value into an SQL text with its apostrophe escaped. The one row found is
    // DON'T, so the comparison also ignores case.
    layer.OpenTable(8, "def", "word = " + db::SqlQuote("don't"));
    EXPECT_EQ(layer.rsVocabulary.RecordCount(), 1);
    // A bound value takes the place of the question mark as it is, so the statement has no quotes
    // around it; the empty braces before it keep the default order.
    layer.OpenTable(8, "def", "word = ?", {}, {Variant("DON'T")});
    EXPECT_EQ(layer.rsVocabulary("vocnum").Value().CInt(), 20);
    layer.OpenTable(8, "def", "word = ?", {}, {Variant("O'BRIEN")});
    EXPECT_TRUE(layer.rsVocabulary.Eof());
    // Pasted between quotes, this text would make the condition true for every row. Bound, it is
    // just a word that the table doesn't hold, so no row comes back.
    layer.OpenTable(8, "def", "word = ?", {}, {Variant("' or 1=1 or word='")});
    EXPECT_TRUE(layer.rsVocabulary.Eof());
}

TEST_F(TableAccessTest, ReopeningASlotReplacesItsRowsAndCloseClosesAll) {
    layer.strDBPath = makeDb("adv.zvd", "");
    layer.OpenTable(1, "def");
    EXPECT_EQ(layer.rsLocations.RecordCount(), 6);
    // The slot is still open from the call above; OpenTable has to replace the six rows without a
    // close in between.
    layer.OpenTable(1, "def", "locnum > 3");
    EXPECT_EQ(layer.rsLocations.RecordCount(), 2);
    layer.OpenTable(21, "def");
    layer.OpenTable(22, "* from flags");
    // The current row is number 4, the first one above 3 in the default order. The edit is left
    // pending, with no update, to see what closing does with it.
    layer.rsLocations("locdesc") = Variant("changed");
    layer.rsLocations2.AddNew();

    // No path: nothing is touched.
    QString path = layer.strDBPath;
    // An empty path makes CloseDatabase return without closing anything, even with a connection
    // and edits pending. The path is kept aside, because the real close below needs it.
    layer.strDBPath.clear();
    layer.CloseDatabase();
    EXPECT_EQ(layer.cnAdv.State(), 1);
    EXPECT_EQ(layer.rsLocations.State(), 1);

    layer.strDBPath = path;
    layer.CloseDatabase();
    EXPECT_EQ(layer.cnAdv.State(), 0);
    for (int n : {1, 21, 22})
        EXPECT_EQ(layer.Recordset(n).State(), 0) << n;
    // The cancelled edit never reached the file.
    layer.OpenTable(1, "def", "locnum = 4");
    EXPECT_EQ(layer.rsLocations("locdesc").Value().CStr(), "room 4");
    // Still six rows: the row begun with AddNew was dropped by the close, just like the edit.
    layer.OpenTable(21, "def");
    EXPECT_EQ(layer.rsLocations2.RecordCount(), 6);
}

// Which password opens, and after how many attempts, for each start.
TEST_F(TableAccessTest, PasswordAlternation) {
    const QString derived = layer.DerivedPassword(tmp.file("castle.zvd"));
    // The cases below tell the derived password from an empty one, so they would prove nothing if
    // the two were equal.
    ASSERT_FALSE(derived.isEmpty());
    ASSERT_NE(derived, "castle");
    // A file is made with the stored password and the layer starts from the tried one. With ""
    // stored and "wrong" tried, "wrong" fails, the derived one fails, and the empty one opens the
    // file.
    struct Case {
        QString stored;
        QString tried;
        QString opensWith;
    } cases[] = {
        {derived, derived, derived}, // first open
        {derived, "", derived},      // second open, with the derived one
        {derived, "wrong", derived}, // second open, with the derived one
        {"", derived, ""},           // second open, with none
        {"", "wrong", ""},           // third open: wrong, derived, none
    };
    for (const auto& c : cases) {
        QString path = tmp.file("castle.zvd");
        // Every case uses the same path, since the derived password belongs to it, so the file of
        // the previous case has to go first.
        QFile::remove(path);
        writeDatabase(path, c.stored);
        // A new layer for each case, because strDBPassword is overwritten with the password that
        // worked and would otherwise leak into the next one.
        DatabaseLayer l(runtime, dialogs, end);
        l.strDBPath = path;
        l.strDBPassword = c.tried;
        l.OpenTable(5, "def");
        EXPECT_EQ(l.cnAdv.State(), 1);
        EXPECT_EQ(l.strDBPassword, c.opensWith);
        EXPECT_EQ(l.strDBFolder, tmp.path());
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

// Where no password opens the file, the query that needs it reports why;
// nothing is shown from here and the program goes on.
TEST_F(TableAccessTest, AThirdWrongPasswordIsReportedAndEndsNothing) {
    // The stored password is neither "wrong" nor the derived one nor empty, so all three attempts
    // fail.
    layer.strDBPath = makeDb("castle.zvd", "something else");
    layer.strDBPassword = "wrong";
    // Starts with number 0, so if nothing is thrown the check for BadPassword below fails.
    RuntimeError failure(0);
    try {
        layer.OpenTable(1, "def");
    } catch (const RuntimeError& e) {
        failure = e;
    }
    EXPECT_EQ(failure.Number(), err::BadPassword);
    EXPECT_TRUE(failure.Description().startsWith("Tried opening DB three times with no results: "
                                                 "'castle.zvd' does not open"))
        << failure.Description().toStdString();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(layer.cnAdv.State(), 0);
    EXPECT_EQ(layer.strDBPassword, ""); // wrong, derived, then none were tried
}

// The name recorded with the password opens a renamed copy, which is then
// keyed to its own name; a password set without a name clears the record.
TEST_F(TableAccessTest, ARenamedCopyOpensWithTheNameItRecordsAndTakesItsOwn) {
    const QString first = tmp.file("castle.zvd");
    db::Connection::CreateFile(first, layer.DerivedPassword(first),
                               db::Connection::Durability::Synced, "castle");
    EXPECT_EQ(db::Connection::PasswordName(first), "castle");
    const QString copy = tmp.file("Castle 2.zvd");
    ASSERT_TRUE(QFile::copy(first, copy));
    // No password is set here. The copy still has the one derived for "castle", which differs from
    // the one for its new name, so only the recorded name leads to it.
    layer.strDBPath = copy;
    layer.OpenTable(0, "def");
    EXPECT_EQ(layer.cnAdv.State(), 1);
    EXPECT_EQ(layer.strDBPassword, layer.DerivedPassword(copy));
    EXPECT_EQ(db::Connection::PasswordName(copy), "Castle 2");
    // The arguments are the present password, the new one and, optionally, the name to record.
    // Without a name the old record would no longer describe the password, so it is emptied.
    layer.cnAdv.NewPassword(layer.strDBPassword, "typed by hand");
    EXPECT_EQ(db::Connection::PasswordName(copy), "");
    EXPECT_EQ(db::Connection::PasswordName(first), "castle");
    // A file made before names were recorded gains the record at its next
    // re-keying.
    {
        db::Connection cn;
        cn.Open(first, layer.DerivedPassword(first));
        // Removing the column gives the file the older layout; PasswordName must then answer with
        // an empty text and not fail.
        cn.Execute("ALTER TABLE _vostry_password DROP COLUMN name");
        cn.Close();
        EXPECT_EQ(db::Connection::PasswordName(first), "");
        cn.Open(first, layer.DerivedPassword(first));
        cn.NewPassword(layer.DerivedPassword(first), "x", "a name");
    }
    EXPECT_EQ(db::Connection::PasswordName(first), "a name");
}

TEST_F(TableAccessTest, AFileThatCannotBeOpenedIsReportedWithItsCause) {
    layer.strDBPath = tmp.file("gone.zvd");
    // Stays empty if nothing is thrown, and then both text checks below fail.
    QString message;
    try {
        layer.OpenTable(1, "def");
    } catch (const RuntimeError& e) {
        message = e.Description();
    }
    EXPECT_TRUE(message.contains("Could not find file")) << message.toStdString();
    EXPECT_TRUE(message.contains("gone.zvd"));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(layer.cnAdv.State(), 0);
}
