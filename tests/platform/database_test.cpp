// SPDX-License-Identifier: MIT
#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace vostry;
using namespace vostry::db;

namespace {

// Runs the database layer against real files in a temporary folder: opening and passwords,
// recordset movement and editing, the catalog, and the translation of SQL text. Each fixture test
// starts from a newly made file, opened through cn, whose Vocabulary table holds five rows with
// vocnum 1 to 5. Tests reach the rows either through cn directly or through a Recordset opened on
// it, and several close the file and open it again to show that a change was stored and not merely
// held in memory. Refusals are checked by the number or the text of the error raised.
class DatabaseTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so a test may delete rows or drop the table
    // without disturbing the next one.
    void SetUp() override {
        path = tmp.file("adv.zvd");
        Connection::CreateFile(path, "secret");
        cn.Open(path, "secret");
        cn.CreateTable("Vocabulary", {{"vocnum", JetType::SmallInt, 0, false},
                                      {"voctypen", JetType::SmallInt, 0, false},
                                      {"Word", JetType::VarWChar, 30, false},
                                      {"note", JetType::LongVarWChar, 0, true},
                                      {"flag", JetType::Boolean, 0, false}});
        // The rows go in out of order and in mixed case, so sorting and comparing have real work
        // to do. The flag is true for odd numbers (1, 3 and 5), and note is left out of the INSERT
        // so that it stays Null. Counts in the tests below rest on these values.
        for (auto [num, word] :
             std::vector<std::pair<int, QString>>{{3, "Banana"},
                                                  {1, "apple"},
                                                  {2, "cherry"},
                                                  {4, "DON'T"},
                                                  {5, QString::fromUtf8("Élan")}})
            cn.Execute("INSERT INTO Vocabulary (vocnum, voctypen, Word, flag) VALUES (?, 2, ?, ?)",
                       {Variant(num), Variant(word), Variant(num % 2 == 1)});
    }

    // Members are destroyed in reverse order, so cn goes before the folder that holds its file.
    test::TempFolder tmp;
    QString path;
    Connection cn;
};

} // namespace

TEST(DatabaseFileTest, PasswordIsCheckedAndCanBeReplaced) {
    test::TempFolder tmp;
    const QString path = tmp.file("a.zvd");
    Connection::CreateFile(path, "");
    Connection cn;
    // A refused Open leaves the connection closed (State 0), and the same object can then be
    // opened with the right password.
    EXPECT_EQ(test::ErrorOf([&] { cn.Open(path, "wrong"); }), err::BadPassword);
    EXPECT_EQ(cn.State(), 0);
    cn.Open(path, "");
    EXPECT_EQ(cn.State(), 1);
    // The old password comes first and must match. A refused change leaves the file as it was,
    // which the successful call on the next line relies on.
    EXPECT_EQ(test::ErrorOf([&] { cn.NewPassword("not the old one", "x"); }), err::BadPassword);
    cn.NewPassword("", "Derived!");
    cn.Close();
    // After the change the former password is refused, and only the new one opens the file.
    EXPECT_EQ(test::ErrorOf([&] { cn.Open(path, ""); }), err::BadPassword);
    cn.Open(path, "Derived!");
    EXPECT_EQ(cn.State(), 1);
    EXPECT_EQ(test::MessageOf([] { throw RuntimeError(err::BadPassword); }),
              "Not a valid password.");
}

TEST(DatabaseFileTest, FilesThatCannotBeOpenedSayWhyAndWhatToDo) {
    test::TempFolder tmp;
    // Returns the path it wrote to, so that a file can be made inside the table of cases.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        test::WriteAllBytes(tmp.file(name), bytes);
        return tmp.file(name);
    };
    // One page of zeros with the Jet signature at offset 4. The text is 15 bytes long and replaces
    // 15, so the size stays 4096.
    QByteArray jet(4096, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    // The length of 16 is given so that the closing zero byte of the SQLite signature is kept; 16
    // + 4080 fills one page. The signature alone must not make a file pass as one of ours.
    QByteArray foreignSqlite("SQLite format 3\0", 16);
    foreignSqlite.append(QByteArray(4080, '\0'));
    const QString choose = "Choose an adventure file (*.zvd), or a Jet adventure.";
    struct Case {
        QString path;
        QString expected;
        QString whatToDo;
    } cases[] = {
        {tmp.file("missing.zvd"), "Could not find file", "Check its name and folder"},
        {write("random.zvd", QByteArray(5000, '\x5a')), "Unrecognized database format", choose},
        {write("empty.zvd", QByteArray()), "Unrecognized database format", choose},
        {write("jet.zvd", jet), "Jet database", "Open it with Load Adventure"},
        {write("foreign.zvd", foreignSqlite), "Unrecognized database format", choose},
        {tmp.path(), "is a folder", choose},
    };
    for (const auto& c : cases) {
        Connection cn;
        // Stays 0 if Open raises nothing, so a file that opens by mistake fails the comparison
        // below.
        int number = 0;
        QString message;
        try {
            cn.Open(c.path, "");
        } catch (const RuntimeError& e) {
            number = e.Number();
            message = e.Description();
        }
        // The six cases share one error number, so only the message tells the user which trouble
        // it is and what to do about it.
        EXPECT_EQ(number, err::ProviderFailure) << c.path.toStdString();
        EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.whatToDo)) << message.toStdString();
        EXPECT_EQ(cn.State(), 0);
    }
}

TEST_F(DatabaseTest, TextComparesSortsAndLikesWithoutRegardToCase) {
    Recordset rs;
    // The table and column are written here in another case than declared. An order by byte value
    // would put "Banana" before "apple".
    rs.Open("Select * from vocabulary order by word", cn);
    QStringList order;
    for (; !rs.Eof(); rs.MoveNext())
        order << rs("WORD").Value().CStr();
    EXPECT_EQ(order,
              QStringList({"apple", "Banana", "cherry", "DON'T", QString::fromUtf8("Élan")}));
    rs.Close();

    // Equality needs the whole text, so 'don' finds nothing, while '[ab]%' finds both apple and
    // Banana. The bare word True stands for the Boolean and finds rows 1, 3 and 5; in quotes it is
    // plain text and matches no word.
    struct Case {
        QString where;
        std::vector<Variant> params;
        int count;
    } cases[] = {
        {"word = 'BANANA'", {}, 1},
        {"word = " + SqlQuote("don't"), {}, 1},
        {"word = ?", {Variant("DON'T")}, 1},
        {"word = ?", {Variant("don")}, 0},
        {"word like 'b%'", {}, 1},
        {"word like '_PPLE'", {}, 1},
        {QString::fromUtf8("word like 'élan'"), {}, 1},
        {QString::fromUtf8("word = 'ÉLAN'"), {}, 1},
        {"word like '[ab]%'", {}, 2},
        {"flag = True", {}, 3},
        {"flag = false", {}, 2},
        {"word = 'True'", {}, 0},
    };
    for (const auto& c : cases) {
        rs.Open("Select * from vocabulary where " + c.where, cn, CursorType::Dynamic,
                LockType::Optimistic, c.params);
        EXPECT_EQ(rs.RecordCount(), c.count) << c.where.toStdString();
        rs.Close();
    }

    // The order of two texts is the order of their case-folded characters,
    // whether the difference lies in ASCII, after it or beyond its end.
    const QString e = QString::fromUtf8("é"), E = QString::fromUtf8("É");
    // Covers differences within ASCII, a first difference at an accented letter, and one text
    // being the start of the other. For example "abÉ" sorts after "abz", because the folded é
    // (U+00E9) lies above z (U+007A).
    const std::pair<QString, QString> pairs[] = {
        {"abc", "ABD"},
        {"abc", "ABC"},
        {"abc", "abc" + e},
        {"abc" + e, "ABC" + E},
        {"ab" + E, "abz"},
        {"Z" + e, "a"},
        {"a", "a" + e},
        {"", "a"},
        {e, "E"},
        {"x" + e + "a", "X" + E + "B"},
        {"b" + e, "a" + e + "z"},
    };
    for (const auto& [a, b] : pairs) {
        // Each text is bound twice, once for the "<" and once for the "=", so both answers come
        // from one row.
        rs.Open("Select (? collate JETTEXT) < ?, (? collate JETTEXT) = ?", cn, CursorType::Static,
                LockType::ReadOnly, {Variant(a), Variant(b), Variant(a), Variant(b)});
        // Qt's comparison is the yardstick: negative means less, zero means equal. For "abcé" and
        // "ABCÉ" it gives 0, so the first field must be false and the second true.
        const int expected = a.compare(b, Qt::CaseInsensitive);
        EXPECT_EQ(rs.Fields(0).Value().CLng() != 0, expected < 0)
            << a.toStdString() << " " << b.toStdString();
        EXPECT_EQ(rs.Fields(1).Value().CLng() != 0, expected == 0)
            << a.toStdString() << " " << b.toStdString();
        rs.Close();
    }
}

TEST_F(DatabaseTest, ValuesComeBackWithTheirDeclaredTypes) {
    Recordset rs;
    rs.Open("Select * from vocabulary where vocnum = 1", cn);
    // A SmallInt column comes back as the Integer variant, not as a wider number.
    EXPECT_EQ(rs.Fields("vocnum").Value().VarType(), Variant::Type::Integer);
    EXPECT_EQ(rs.Fields("word").Value().VarType(), Variant::Type::String);
    EXPECT_TRUE(rs.Fields("note").Value().IsNull());
    EXPECT_EQ(rs.Fields("flag").Value(), Variant::FromBool(true));
    // True is -1 as a number, so code that compares a flag with 1 would miss it.
    EXPECT_EQ(rs.Fields("flag").Value().CInt(), -1);
    EXPECT_EQ(rs.Fields(2).Name(), "Word");
    EXPECT_EQ(test::ErrorOf([&] { rs.Fields("nosuch"); }), err::ItemNotFound);
    rs.Close();
    // Booleans are stored as -1 and 0.
    rs.Open("Select count(*) as n from vocabulary where flag = -1", cn);
    EXPECT_EQ(rs("n").Value().CLng(), 3);
}

TEST_F(DatabaseTest, MovingThroughRowsAndTheEnds) {
    Recordset rs;
    rs.Open("Select * from vocabulary where vocnum > 100", cn);
    // With no rows both ends are true at once. In a recordset with rows, a position past one end
    // sets only that end.
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    EXPECT_EQ(rs.RecordCount(), 0);
    // Finding the field works without a row; it is reading a value that needs one.
    EXPECT_EQ(test::ErrorOf([&] { rs("word").Value(); }), err::NoCurrentRecord);
    EXPECT_EQ(test::ErrorOf([&] { rs.MoveNext(); }), err::NoCurrentRecord);
    rs.MoveFirst(); // harmless on no rows
    rs.Close();

    rs.Open("Select * from vocabulary order by vocnum", cn);
    EXPECT_FALSE(rs.Bof());
    EXPECT_EQ(rs("vocnum").Value().CInt(), 1);
    rs.MoveLast();
    EXPECT_EQ(rs("vocnum").Value().CInt(), 5);
    // The step from the last row to the end is allowed. Only a further step, taken when Eof is
    // already true, raises the error; the start behaves the same way.
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(test::ErrorOf([&] { rs.MoveNext(); }), err::NoCurrentRecord);
    // From the end, one step back lands on the last row and not on the one before it.
    rs.MovePrevious();
    EXPECT_EQ(rs("vocnum").Value().CInt(), 5);
    rs.MoveFirst();
    rs.MovePrevious();
    EXPECT_TRUE(rs.Bof());
    EXPECT_EQ(test::ErrorOf([&] { rs.MovePrevious(); }), err::NoCurrentRecord);
    rs.Close();

    // The ends follow rows as they are added, cancelled and deleted.
    rs.Open("Select * from vocabulary where vocnum <= 2 order by vocnum", cn);
    // The position stays on the deleted row, so Eof is still false although that row is gone.
    // MoveNext then reaches row 2.
    rs.Delete();
    EXPECT_FALSE(rs.Eof());
    rs.MoveNext();
    // This removes the last row left, so both ends become true at once, without a move.
    rs.Delete();
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    EXPECT_EQ(rs.RecordCount(), 0);
    // The pending row counts as a row and is the current one, so an empty recordset stops being at
    // its end until the row is cancelled.
    rs.AddNew();
    EXPECT_FALSE(rs.Eof());
    EXPECT_EQ(rs.RecordCount(), 1);
    rs.CancelUpdate();
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    EXPECT_EQ(rs.RecordCount(), 0);
}

TEST_F(DatabaseTest, ChangesAreWrittenBackToTheFile) {
    Recordset rs;
    rs.Open("Select * from vocabulary order by vocnum", cn);
    // AddNew counts at once and lands with Update.
    rs.AddNew();
    EXPECT_EQ(rs.EditMode(), adEditAdd);
    // Five stored rows plus the pending one.
    EXPECT_EQ(rs.RecordCount(), 6);
    rs("vocnum") = Variant(9);
    rs("voctypen") = Variant(0);
    rs("word") = Variant("north");
    rs("flag") = Variant(true);
    rs.Update();
    EXPECT_EQ(rs.EditMode(), adEditNone);
    // An edit of a row, saved implicitly by moving off it.
    rs.MoveFirst();
    rs("word") = Variant("APPLE TREE");
    EXPECT_EQ(rs.EditMode(), adEditInProgress);
    // Leaving the row saves "APPLE TREE" without a call to Update. The next row is vocnum 2, whose
    // edit is then thrown away.
    rs.MoveNext();
    // An edit cancelled.
    rs("word") = Variant("gone");
    rs.CancelUpdate();
    EXPECT_EQ(rs("word").Value().CStr(), "cherry");
    // A delete.
    rs.MoveNext();
    // This is row 3. It can no longer be read, but the position is kept so that MoveNext goes on
    // to row 4.
    rs.Delete();
    EXPECT_EQ(test::ErrorOf([&] { rs("word").Value(); }), err::NoCurrentRecord);
    rs.MoveNext();
    EXPECT_EQ(rs("vocnum").Value().CInt(), 4);
    // Six rows after the addition, less the one deleted.
    EXPECT_EQ(rs.RecordCount(), 5);
    rs.Close();
    cn.Close();

    // A second connection, opened after the first is closed, sees only what reached the file.
    Connection again;
    again.Open(path, "secret");
    Recordset check;
    check.Open("Select vocnum, word, flag from vocabulary order by vocnum", again);
    QStringList rows;
    for (; !check.Eof(); check.MoveNext())
        rows << QString("%1 %2 %3")
                    .arg(check("vocnum").Value().CStr(), check("word").Value().CStr(),
                         check("flag").Value().CStr());
    // Row 3 is missing, row 2 kept its old word, and the added row sorts last by its number. CStr
    // gives a Boolean as True or False.
    EXPECT_EQ(rows, QStringList({"1 APPLE TREE True", "2 cherry False", "4 DON'T False",
                                 QString::fromUtf8("5 Élan True"), "9 north True"}));
}

TEST_F(DatabaseTest, PendingAddNewCancelledAndCloseWithPendingEditRefused) {
    Recordset rs;
    rs.Open("Select * from vocabulary order by vocnum", cn);
    rs.MoveNext();
    rs.AddNew();
    // Cancelling a new row goes back to the row that was current before AddNew, here the second,
    // and not to the first.
    rs.CancelUpdate();
    EXPECT_EQ(rs.RecordCount(), 5);
    EXPECT_EQ(rs("vocnum").Value().CInt(), 2);
    rs("word") = Variant("x");
    // Close neither saves nor drops a pending edit; it is refused until the caller decides with
    // Update or CancelUpdate.
    EXPECT_EQ(test::ErrorOf([&] { rs.Close(); }), err::OperationNotAllowed);
    rs.CancelUpdate();
    rs.Close();
}

TEST_F(DatabaseTest, ValuesTheColumnCannotHoldAreRefused) {
    cn.CreateTable("Strict", {{"code", JetType::VarWChar, 5, false},
                              {"small", JetType::SmallInt, 0, false},
                              {"plain", JetType::VarWChar, 0, false}});
    Recordset rs;
    rs.Open("Select * from strict", cn);
    rs.AddNew();
    // The check is made when the value is assigned, not at Update: seven characters do not fit in
    // five, 40000 is above the SmallInt limit of 32767, and "abc" is no number. The pending row
    // survives each refusal and can still be filled.
    EXPECT_EQ(test::ErrorOf([&] { rs("code") = Variant("toolong"); }), err::MultipleStepFailed);
    EXPECT_EQ(test::ErrorOf([&] { rs("small") = Variant(40000); }), err::MultipleStepFailed);
    EXPECT_EQ(test::ErrorOf([&] { rs("small") = Variant("abc"); }), err::MultipleStepFailed);
    // A text column declared without a size holds the provider's 255.
    EXPECT_EQ(test::ErrorOf([&] { rs("plain") = Variant(QString(256, 'x')); }),
              err::MultipleStepFailed);
    rs("plain") = Variant(QString(255, 'x'));
    // The zero-length property is recorded but never refuses the empty text.
    rs("code") = Variant("");
    rs.Update();
    // After Update the new row stays current, so it can be read and edited again at once.
    EXPECT_EQ(rs("code").Value(), Variant(""));
    rs("code") = Variant("fits");
    rs("small") = Variant(2.5); // rounds half to even
    rs.Update();
    EXPECT_EQ(rs("small").Value().CInt(), 2);
    rs.Close();

    // Rows that are not rows of one table cannot be changed.
    rs.Open("Select count(*) as n from vocabulary", cn);
    // A count belongs to no single stored row, so there is nothing to write a change back to.
    EXPECT_FALSE(rs.Updatable());
    EXPECT_EQ(test::ErrorOf([&] { rs("n") = Variant(1); }), err::RecordsetNotUpdatable);
    EXPECT_EQ(test::ErrorOf([&] { rs.AddNew(); }), err::RecordsetNotUpdatable);
}

TEST_F(DatabaseTest, CatalogKeepsDeclaredTypesAndHidesOurOwnTables) {
    auto cols = cn.Columns("VOCABULARY");
    ASSERT_EQ(cols.size(), 5u);
    // The lookup ignores letter case, but the name comes back as it was declared.
    EXPECT_EQ(cols[2], (ColumnDef{"Word", JetType::VarWChar, 30, false}));
    EXPECT_EQ(cols[3], (ColumnDef{"note", JetType::LongVarWChar, 0, true}));
    EXPECT_EQ(cn.TableNames(), std::vector<QString>({"Vocabulary"}));

    cn.AddColumn("vocabulary", {"Extra", JetType::VarWChar, 10, false});
    // Changes only this property; the type and size given by AddColumn stay.
    cn.SetAllowZeroLength("vocabulary", "extra", true);
    EXPECT_EQ(*cn.Column("Vocabulary", "EXTRA"), (ColumnDef{"Extra", JetType::VarWChar, 10, true}));
    cn.DropColumn("Vocabulary", "note");
    // A column that does not exist gives an empty result instead of an error, so test it before
    // dereferencing.
    EXPECT_FALSE(cn.Column("Vocabulary", "note"));

    // Survives a reopen.
    cn.Close();
    cn.Open(path, "secret");
    EXPECT_EQ(*cn.Column("Vocabulary", "extra"), (ColumnDef{"Extra", JetType::VarWChar, 10, true}));

    Recordset schema;
    cn.OpenSchemaColumns(schema, "", "");
    QStringList seen;
    for (; !schema.Eof(); schema.MoveNext())
        seen << schema("TABLE_NAME").Value().CStr() + "." + schema("COLUMN_NAME").Value().CStr();
    // Columns come in their order in the table: note is gone and the added Extra stands last.
    EXPECT_EQ(seen, QStringList({"Vocabulary.vocnum", "Vocabulary.voctypen", "Vocabulary.Word",
                                 "Vocabulary.flag", "Vocabulary.Extra"}));
    schema.Close();
    cn.OpenSchemaColumns(schema, "vocabulary", "WORD");
    EXPECT_EQ(schema.RecordCount(), 1);
    EXPECT_EQ(schema("CHARACTER_MAXIMUM_LENGTH").Value().CLng(), 30);
    schema.Close();
    // A name that matches nothing gives no rows and raises no error.
    cn.OpenSchemaColumns(schema, "vocabulary", "nosuch");
    EXPECT_TRUE(schema.Eof());

    cn.DropTable("vocabulary");
    EXPECT_FALSE(cn.TableExists("Vocabulary"));
    EXPECT_TRUE(cn.Columns("Vocabulary").empty());
}

// Tables made together are what CreateTable makes of each; a name taken,
// twice in the list or already in the file, creates none of them.
TEST_F(DatabaseTest, SeveralTablesAreCreatedAtOnceOrNotAtAll) {
    const std::vector<ColumnDef> rooms = {{"locnum", JetType::Integer, 0, false},
                                          {"locdesc", JetType::LongVarWChar, 0, true}};
    const std::vector<ColumnDef> notes = {{"text", JetType::VarWChar, 40, true}};
    // The three lists fail for a name repeated in another letter case, a name already in the file,
    // and a table without columns. Rooms is valid and comes first in each, so it would be left
    // behind if the tables were not created as one step.
    for (const auto& refused : std::vector<std::vector<std::pair<QString, std::vector<ColumnDef>>>>{
             {{"Rooms", rooms}, {"ROOMS", notes}},
             {{"Rooms", rooms}, {"vocabulary", notes}},
             {{"Rooms", rooms}, {"Empty", {}}}}) {
        SCOPED_TRACE(refused.back().first.toStdString());
        EXPECT_EQ(test::ErrorOf([&] { cn.CreateTables(refused); }), err::ProviderFailure);
        EXPECT_EQ(cn.TableNames(), std::vector<QString>({"Vocabulary"}));
    }
    // Works only because the refused lists left no Rooms table behind. The names are then listed
    // in the order of creation.
    cn.CreateTables({{"Rooms", rooms}, {"Notes", notes}});
    cn.Close();
    cn.Open(path, "secret");
    EXPECT_EQ(cn.TableNames(), std::vector<QString>({"Vocabulary", "Rooms", "Notes"}));
    EXPECT_EQ(cn.Columns("rooms"), rooms);
    EXPECT_EQ(cn.Columns("Notes"), notes);
}

// A statement runs from the one prepared the first time its text was
// opened; a change of the catalog, a rollback of one, or another file makes
// the same text read the new shape and rows.
TEST_F(DatabaseTest, TheSameStatementTextFollowsChangesOfTheCatalogAndTheFile) {
    const QString sql = "Select * from vocabulary where vocnum = 3";
    // Puts each field's name and type and the row's word into one string, so an outdated column
    // list and an outdated row both show up as a difference.
    auto shape = [&](Connection& c) {
        Recordset rs;
        rs.Open(sql, c);
        QStringList seen;
        for (int i = 0; i < rs.FieldCount(); ++i)
            seen << rs.Fields(i).Name() + ":" +
                        QString::number(static_cast<int>(rs.Fields(i).Type()));
        seen << (rs.Eof() ? "-" : rs("word").Value().CStr());
        return seen.join(' ');
    };
    const QString before = shape(cn);
    EXPECT_EQ(before, "vocnum:2 voctypen:2 Word:202 note:203 flag:11 Banana");
    EXPECT_EQ(shape(cn), before);

    cn.AddColumn("Vocabulary", {"extra", JetType::Integer, 0, false});
    // chopped(7) takes off " Banana" with its space, so the new column can be put in before the
    // word.
    EXPECT_EQ(shape(cn), before.chopped(7) + " extra:3 Banana");
    cn.AlterColumn("Vocabulary", {"extra", JetType::VarWChar, 10, false});
    EXPECT_EQ(shape(cn), before.chopped(7) + " extra:202 Banana");
    cn.DropColumn("Vocabulary", "extra");
    EXPECT_EQ(shape(cn), before);

    {
        // Never committed, so the end of the block rolls the added column back.
        WritingTransaction undone(cn);
        // This goes around AddColumn, so the change must be noticed for plain SQL as well.
        cn.Execute("ALTER TABLE Vocabulary ADD COLUMN later INTEGER");
        EXPECT_EQ(shape(cn), before.chopped(7) + " later:3 Banana");
    }
    EXPECT_EQ(shape(cn), before);

    // A write through a recordset is read by the next run of the same text.
    {
        Recordset rs;
        rs.Open(sql, cn);
        rs("word") = Variant("Plantain");
        rs.Update();
    }
    // chopped(6) takes off "Banana" but keeps the space before it.
    EXPECT_EQ(shape(cn), before.chopped(6) + "Plantain");

    // Another file with the same table of another shape.
    const QString other = tmp.file("other.zvd");
    Connection::CreateFile(other, "");
    cn.Close();
    // The connection object and the SQL text are the same as before, but the columns and the row
    // must come from the new file.
    cn.Open(other, "");
    cn.CreateTable("Vocabulary", {{"vocnum", JetType::Integer, 0, false},
                                  {"Word", JetType::LongVarWChar, 0, true}});
    cn.Execute("INSERT INTO Vocabulary (vocnum, Word) VALUES (3, 'Quince')");
    EXPECT_EQ(shape(cn), "vocnum:3 Word:203 Quince");
}

// What the schema upgrade does to tables of older databases.
TEST_F(DatabaseTest, UpgradeChangesToColumnsKeepEveryRow) {
    cn.CreateTable("ProcessTables", {{"canum", JetType::SmallInt, 0, false},
                                     {"w1", JetType::VarWChar, 5, false},
                                     {"CondActs", JetType::VarWChar, 0, false}});
    // Made so that the test can see below whether the index outlives the column changes.
    cn.Execute("CREATE INDEX pt_canum ON ProcessTables (canum)");
    // Values that a careless copy could harm: a line break, letters outside ASCII, a text at the
    // 255 limit and an empty one. The row with number 9 adds Nulls.
    const std::vector<QString> texts = {"PLUS 5 1|AT 3", "first line\r\nsecond line",
                                        QString::fromUtf8("ł€ and Ł"), QString(255, 'x'), ""};
    for (size_t i = 0; i < texts.size(); ++i)
        cn.Execute("INSERT INTO ProcessTables VALUES (?, 'WORD', ?)",
                   {Variant(static_cast<int>(i)), Variant(texts[i])});
    cn.Execute("INSERT INTO ProcessTables VALUES (9, NULL, NULL)");
    // Reads without ORDER BY, so the comparison below also covers the order in which the rows come
    // back.
    auto rowsOf = [&] {
        std::vector<std::pair<int64_t, Variant>> out;
        Recordset rs;
        rs.Open("Select canum, CondActs from ProcessTables", cn);
        for (; !rs.Eof(); rs.MoveNext())
            out.push_back({rs("canum").Value().CLng(), rs("CondActs").Value()});
        return out;
    };
    const auto before = rowsOf();

    // Adding what is already there (in any letter case) is a step run again.
    cn.AddColumn("processtables", {"CONDACTS", JetType::VarWChar, 0, false});
    // Differs from the existing w1 only in allowing empty text, which still counts as the same
    // column.
    cn.AddColumn("ProcessTables", {"w1", JetType::VarWChar, 5, true});
    // The same name with another size or type is a conflict, not a repeated step. AddColumn
    // refuses it; AlterColumn is the call that changes a column.
    struct Refused {
        ColumnDef column;
    } refused[] = {{{"w1", JetType::VarWChar, 30, false}}, {{"canum", JetType::Integer, 0, false}}};
    for (const auto& r : refused)
        EXPECT_EQ(test::ErrorOf([&] { cn.AddColumn("ProcessTables", r.column); }),
                  err::ProviderFailure)
            << r.column.name.toStdString();
    EXPECT_EQ(cn.Columns("ProcessTables").size(), 3u);

    cn.AlterColumn("processtables", {"condacts", JetType::LongVarWChar, 0, true});
    cn.AlterColumn("ProcessTables", {"W1", JetType::VarWChar, 30, false});
    // The new types and sizes are in place, while the names keep their first spelling although the
    // calls wrote "condacts" and "W1".
    EXPECT_EQ(cn.Columns("ProcessTables"),
              (std::vector<ColumnDef>{{"canum", JetType::SmallInt, 0, false},
                                      {"w1", JetType::VarWChar, 30, false},
                                      {"CondActs", JetType::LongVarWChar, 0, true}}));
    EXPECT_EQ(rowsOf(), before);
    int indexes = 0;
    {
        // The inner block destroys the statement before the writes and table changes that follow.
        Statement st(cn, "SELECT name FROM sqlite_master WHERE name = 'pt_canum'");
        while (st.Step())
            ++indexes;
    }
    EXPECT_EQ(indexes, 1);
    Recordset rs;
    rs.Open("Select * from ProcessTables where canum = 1", cn);
    // Neither value would have fitted before: CondActs held 255 characters and w1 held 5.
    rs("CondActs") = Variant(QString(1000, 'y'));
    rs("w1") = Variant(QString(30, 'w'));
    rs.Update();
    rs.Close();

    // Retyping refuses a stored value the new type cannot hold, changing nothing.
    cn.CreateTable("Adventure", {{"Font", JetType::VarWChar, 0, false}});
    cn.Execute("INSERT INTO Adventure VALUES ('Arial')");
    // The message names the stored value that stands in the way, so the user can find it.
    EXPECT_TRUE(test::MessageOf([&] {
                    cn.AlterColumn("Adventure", {"Font", JetType::Integer, 0, false});
                }).contains("Arial"));
    EXPECT_EQ(cn.Column("Adventure", "Font")->type, JetType::VarWChar);
    cn.Execute("UPDATE Adventure SET Font = '12'");
    cn.AlterColumn("Adventure", {"Font", JetType::Integer, 0, false});
    rs.Open("Select Font from Adventure", cn);
    // The stored text '12' has become the number 12, not just a text in a column with a new label.
    EXPECT_EQ(rs("Font").Value(), Variant::FromLong(12));
    rs.Close();

    // The field dictionary's names are found without regard to case.
    cn.CreateTable("Tables", {{"TableNum", JetType::SmallInt, 0, false},
                              {"FieldName", JetType::VarWChar, 0, false},
                              {"FieldType", JetType::VarWChar, 0, false}});
    cn.Execute("INSERT INTO Tables VALUES (6, 'CondActs', 'adVarWChar')");
    rs.Open("Select * from tables where tablenum=6 and fieldname='Condacts' and "
            "fieldtype='advarwchar'",
            cn);
    EXPECT_EQ(rs.RecordCount(), 1);
}

TEST_F(DatabaseTest, ProviderErrorsReachTheCaller) {
    Recordset rs;
    EXPECT_TRUE(
        test::MessageOf([&] { rs.Open("Select Def from vocabulary", cn); }).contains("Def"));
    // A failed Open leaves the recordset closed, so the same object can be used for the next
    // attempt.
    EXPECT_EQ(rs.State(), 0);
    EXPECT_EQ(test::ErrorOf([&] { rs.Open("Select * from vocabulary where ", cn); }),
              err::ProviderFailure);
    EXPECT_EQ(test::ErrorOf([&] { rs.Open("Select * from nosuchtable", cn); }),
              err::ProviderFailure);
}

TEST(SqlTextTest, QuotingAndTranslation) {
    EXPECT_EQ(SqlQuote("O'BRIEN"), "'O''BRIEN'");
    // Names are quoted with double quotes, and one inside the name is doubled, as the single quote
    // is in a text.
    EXPECT_EQ(SqlName("a\"b"), "\"a\"\"b\"");
    // The bare words True and false become -1 and 0 in any letter case. Inside quotes or square
    // brackets they are a text or a name and stay as they are.
    EXPECT_EQ(TranslateSql("select * from t where a = True and b=false and c='True' and [true]=1"),
              "select * from t where a = -1 and b=0 and c='True' and [true]=1");
}

TEST_F(DatabaseTest, FieldNamesAreFoundWithoutRegardToCase) {
    cn.CreateTable("Sizes", {{"Größe", JetType::SmallInt, 0, false},
                             {"a[1]", JetType::SmallInt, 0, false},
                             {"a{1}", JetType::SmallInt, 0, false}});
    cn.Execute("insert into Sizes values (1, 2, 3)");
    Recordset rs;
    rs.Open("Select * from Sizes", cn);
    // Letters match in either case, outside ASCII too; other characters
    // that lie 32 apart (as "[" and "{" do) are not letters of one case.
    EXPECT_EQ(rs.Fields(QString::fromUtf8("GRÖßE")).Value().CInt(), 1);
    // "[" and "{" differ only by the bit that separates "A" from "a". Folding by that bit alone
    // would confuse these two columns and return the wrong value.
    EXPECT_EQ(rs.Fields("A[1]").Value().CInt(), 2);
    EXPECT_EQ(rs.Fields("A{1}").Value().CInt(), 3);
    EXPECT_EQ(test::ErrorOf([&] { rs.Fields("A]1]"); }), err::ItemNotFound);
    // "ß" is a letter of its own here and does not match "S", although both names have five
    // characters.
    EXPECT_FALSE(rs.HasField(QString::fromUtf8("GRÖSE")));
}
