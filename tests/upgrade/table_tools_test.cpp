// SPDX-License-Identifier: MIT
// Table rebuilds in memory, and the field-dictionary rows of a table that a
// level adds.
#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
#include "platform/runtime_error.h"
#include "test_support.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/tools/upgrade_tools.h"
#include "upgrade_harness.h"

#include <gtest/gtest.h>

using namespace vostry;
using namespace vostry::upgrade;
using db::ColumnDef;
using db::JetType;

namespace {

// One column-definition line with the editor settings filled in.
QString Line(const QString& name, const QString& type, const QString& size) {
    // Two bars in a row leave an empty field. Splitting keeps empty fields, so the later settings
    // stay in their places.
    return name + "|" + type + "|" + size + "|N|0|0|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y";
}

// Values as texts, so that rows compare whatever integer type a column has.
QStringList Text(const std::vector<Variant>& row) {
    QStringList out;
    // Null gets a text of its own, so that it does not compare equal to an empty text.
    for (const Variant& v : row)
        out << (v.IsNull() ? QStringLiteral("(Null)") : v.CStr());
    return out;
}
std::vector<QStringList> Text(const std::vector<std::vector<Variant>>& rows) {
    std::vector<QStringList> out;
    for (const auto& r : rows)
        out.push_back(Text(r));
    return out;
}

// A model holding one column section of the lines, as the reading of a
// file makes it.
definitions::DefinitionsModel ModelOf(const QStringList& lines) {
    definitions::DefinitionsModel model;
    model.path = QStringLiteral("test.ini");
    definitions::ColumnSection section{{QStringLiteral("::ZUNHEADERDB"), 9}, tbl::Header, {}};
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('|'));
        section.lines.push_back({{section.at.section, 10 + i},
                                 {fields[0], *db::JetTypeFromName(fields[1]), fields[2].toInt()},
                                 fields[1],
                                 fields});
    }
    model.columnSections.push_back(section);
    return model;
}

// An adventure database, a session on it, and the stage's transaction.
class TableToolsTest : public ::testing::Test {
  protected:
    // Every test starts with the default story; one that needs other content calls Write again,
    // which replaces both the file and the harness.
    void SetUp() override { Write(fixtures::AdventureSpec{}); }

    // Replacing h makes references taken earlier from db() or s() invalid, so call this before
    // Begin and fetch them anew afterwards.
    void Write(const fixtures::AdventureSpec& story) {
        path = folder.file("tools.zvd");
        QFile::remove(path);
        fixtures::WriteAdventure(path, story);
        h = std::make_unique<test::UpgradeHarness>(path);
        // The password has to be in place before the table is opened, as that is when the
        // connection is made.
        db().strDBPassword = fixtures::DerivedPassword(path);
        db().OpenTable(tbl::Adventure, "def"); // opens the connection
    }
    // What the stage frame does around its passes.
    void Begin() {
        // RebuildTable refuses to work while this flag is off. Neither Commit nor Rollback clears
        // it, so a test that wants the state outside a stage has to clear it itself.
        db().blnKeepConnection = true;
        change_.emplace(db().cnAdv);
    }
    void Commit() {
        change_->Commit();
        change_.reset();
    }
    // Destroying the transaction without a commit is what rolls it back.
    void Rollback() { change_.reset(); }

    // Declared before h and therefore destroyed after it: a test should end its transaction with
    // Commit or Rollback before it returns.
    std::optional<db::WritingTransaction> change_;
    DatabaseLayer& db() { return h->ctx().db; }
    UpgradeSession& s() { return h->session(); }

    // Reads over the session's own connection, so it also sees changes that are not yet committed.
    // No match gives an empty list.
    std::vector<std::vector<Variant>> Rows(const QString& sql) {
        db::Recordset rs;
        rs.Open(sql, db().cnAdv);
        std::vector<std::vector<Variant>> rows;
        for (; !rs.Eof(); rs.MoveNext()) {
            rows.emplace_back();
            for (int i = 0; i < rs.FieldCount(); ++i)
                rows.back().push_back(rs.Fields(i).Value());
        }
        return rows;
    }

    test::TempFolder folder;
    QString path;
    std::unique_ptr<test::UpgradeHarness> h;
};

} // namespace

// The rows come back whole: texts that a single-byte "|"-separated file
// could not carry, Null values, and the order in which the table is read.
TEST_F(TableToolsTest, RebuildCarriesEveryRowInItsNewLayout) {
    Begin();
    db().cnAdv.Execute("DELETE FROM SystemMessages");
    // The numbers are out of order on purpose: the rows go in as 2, 0, 1, 3, 4 and must be stored
    // as 0 to 4.
    const std::vector<std::vector<Variant>> rows = {
        {2, "Press | to go"},
        {0, "Line one\r\nLine two"},
        {1, "Łódź, Győr & <b>"},
        {3, Variant::Null()},
        {4, ""}, // a new text column takes the empty text
    };
    for (const auto& r : rows)
        db().cnAdv.Execute("INSERT INTO SystemMessages (smsgnum, smsgmsg) VALUES (?, ?)", r);
    db().OpenTable(tbl::SystemMessages, "def"); // left open by a level

    // The second column differs from the old one only in case and must still receive its texts.
    // The third has no old counterpart, so it comes out Null in every row.
    const std::vector<ColumnDef> layout = {{"smsgnum", JetType::SmallInt, 0},
                                           {"SmsgMsg", JetType::LongVarWChar, 0},
                                           {"SmsgNote", JetType::VarWChar, 20}};
    RebuildTable(s(), "SystemMessages", layout);
    Commit();

    EXPECT_EQ(db().cnAdv.Columns("SystemMessages"), layout);
    // State 0 means closed: the rebuild must not leave a recordset open on the table it drops.
    EXPECT_EQ(db().rsSysMessages.State(), 0);
    const std::vector<std::vector<Variant>> expected = {
        {0, "Line one\r\nLine two", Variant::Null()},
        {1, "Łódź, Győr & <b>", Variant::Null()},
        {2, "Press | to go", Variant::Null()},
        {3, Variant::Null(), Variant::Null()},
        {4, "", Variant::Null()},
    };
    // Rows in their default order, by smsgnum, also as stored.
    EXPECT_EQ(Text(Rows("SELECT smsgnum, smsgmsg, smsgnote FROM SystemMessages ORDER BY rowid")),
              Text(expected));
}

TEST_F(TableToolsTest, RebuildMapsEveryRowInTheDefaultOrder) {
    fixtures::AdventureSpec story;
    // Neither the order of entry (zebra, apple, go) nor the alphabet (apple, go, zebra) gives the
    // expected order (go, zebra, apple), so only the default order can pass.
    story.word("zebra", 3, fixtures::WordType::Noun);
    story.word("apple", 9, fixtures::WordType::Noun);
    story.word("go", 1, fixtures::WordType::Verb);
    Write(story);
    Begin();
    const std::vector<ColumnDef> layout = {{"vocindex", JetType::SmallInt, 0},
                                           {"word", JetType::VarWChar, 30},
                                           {"vocnum", JetType::SmallInt, 0},
                                           {"voctypen", JetType::SmallInt, 0}};
    // Kept outside the mapping and captured by reference, so the count carries on from row to row.
    // It is raised before use, which numbers the rows 1, 2, 3 in the order they are mapped.
    int16_t next = 0;
    RebuildTable(s(), "Vocabulary", layout, [&](const RowValues& old) {
        RowValues row;
        // The key is spelled unlike the layout's vocindex; the value must reach that column all
        // the same.
        row["VocIndex"] = ++next;
        row["word"] = old.at("word").CStr().toUpper();
        row["vocnum"] = old.at("vocnum");
        row["voctypen"] = old.at("voctypen");
        return row;
    });
    Commit();
    // VocTypeN, VocNum, Word: the verb first, then the nouns by number.
    const std::vector<std::vector<Variant>> expected = {
        {1, "GO", 1, 0}, {2, "ZEBRA", 3, 2}, {3, "APPLE", 9, 2}};
    EXPECT_EQ(Text(Rows("SELECT vocindex, word, vocnum, voctypen FROM Vocabulary ORDER BY rowid")),
              Text(expected));
}

// A rebuild that fails leaves the table as it was once the stage rolls back;
// one refused before the drop has changed nothing at all.
TEST_F(TableToolsTest, AFailedRebuildLeavesTheTableAsItWas) {
    fixtures::AdventureSpec story;
    story.sysmess("Press | to go");
    story.sysmess("Łódź");
    Write(story);
    const auto before = test::TableChecksums(path);
    const auto columns = db().cnAdv.Columns("SystemMessages");
    const std::vector<ColumnDef> layout = {{"smsgnum", JetType::SmallInt, 0},
                                           {"smsgmsg", JetType::LongVarWChar, 0}};
    struct Case {
        const char* what;
        std::function<RowValues(const RowValues&)> map;
        std::vector<ColumnDef> layout;
        // True where the error must come while the old table still stands. A mapping that fails
        // belongs here, so the mapping has to run before the table is dropped.
        bool refusedBeforeTheDrop;
    } cases[] = {
        {"a value the new column cannot hold",
         [](const RowValues& old) {
             // The mapping itself succeeds and names only known columns. The text is refused when
             // it is written to the SmallInt column, so here it is the rollback that has to bring
             // the table back.
             RowValues row = old;
             row["smsgnum"] = "not a number";
             return row;
         },
         layout, false},
        {"a column the layout lacks",
         [](const RowValues& old) {
             RowValues row;
             row["smsgnum"] = old.at("smsgnum");
             row["smsgtext"] = old.at("smsgmsg");
             return row;
         },
         layout, true},
        {"a mapping that fails", [](const RowValues&) -> RowValues { Raise(err::TypeMismatch); },
         layout, true},
        {"a layout without columns", {}, {}, true},
        {"a layout naming a column twice", {}, {layout[0], layout[0]}, true},
    };
    for (const auto& c : cases) {
        Begin();
        EXPECT_NE(test::ErrorOf([&] { RebuildTable(s(), "SystemMessages", c.layout, c.map); }), 0)
            << c.what;
        // Checked while the transaction is still open: after the rollback the columns would match
        // even if the table had been dropped.
        if (c.refusedBeforeTheDrop) {
            EXPECT_EQ(db().cnAdv.Columns("SystemMessages"), columns) << c.what;
        }
        Rollback();
        // The checksums are read from the file by its path, so they are taken once the transaction
        // has ended.
        EXPECT_EQ(test::TableChecksums(path), before) << c.what;
        EXPECT_EQ(db().cnAdv.Columns("SystemMessages"), columns) << c.what;
    }
    // Outside a stage's transaction nothing is dropped.
    db().blnKeepConnection = false;
    EXPECT_EQ(test::ErrorOf([&] { RebuildTable(s(), "SystemMessages", layout); }),
              err::ProviderFailure);
    // Begin turns the flag on again, so this error comes from the unknown table and not from the
    // missing stage. The transaction stays open until the Rollback below.
    EXPECT_EQ(test::ErrorOf([&] {
                  Begin();
                  RebuildTable(s(), "NoSuchTable", layout);
              }),
              err::ProviderFailure);
    Rollback();
    EXPECT_EQ(test::TableChecksums(path), before);
}

TEST_F(TableToolsTest, DictionaryRowsOfAnAddedTable) {
    const definitions::DefinitionsModel model = ModelOf({
        "HdrKey|advarwchar|10|N|0|0|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||7||Y",
        Line("HdrVal", "adlongvarwchar", "0"),
        Line("HdrNum", "adsmallint", "0"),
    });
    const definitions::ColumnSection& header = model.Columns(tbl::Header);
    Begin();
    // Makes 57 the highest key whatever the new file contained: higher keys go, and the highest
    // one left is renumbered to 57. The added rows must then get 58, 59 and 60.
    db().cnAdv.Execute("DELETE FROM Tables WHERE tablekey > 57");
    db().cnAdv.Execute("UPDATE Tables SET tablekey = 57 WHERE tablekey = (SELECT max(tablekey) "
                       "FROM Tables)");
    AddTableDefinitions(s(), model, header, "Header", 17);
    const auto rows = Rows(
        "SELECT tablekey, tablename, tablenum, fieldname, fieldtype, fieldsize, search, see, "
        "export, expand, allowadd, allowaddbef, allowdelete, allowedit, allowload, allowprint, "
        "allowprpre, allowsave, allowkeychg, allowimpexp, allowexp, gridwidth, wpbexp, altname, "
        "allowchgsort FROM Tables WHERE tablekey > 57 ORDER BY tablekey");
    ASSERT_EQ(rows.size(), 3u);
    // Only the name, type and size come from the definition line. Its Y settings and its 7 do not
    // reach the row, which gets N and 0 instead.
    std::vector<Variant> first = {58, "Header", 17, "HdrKey", "advarwchar", 10, "N", 0, 0, "N"};
    for (int i = 0; i < 12; ++i)
        first.push_back("N");
    // Goes in before the last N: eleven of the twelve stand for allowadd to allowexp, then 0, 0
    // and the empty text for gridwidth, wpbexp and altname, and the last N for allowchgsort.
    first.insert(first.end() - 1, {0, 0, ""});
    EXPECT_EQ(Text(rows[0]), Text(first));
    EXPECT_EQ(Text(rows[1]).mid(0, 4), QStringList({"59", "Header", "17", "HdrVal"}));
    EXPECT_EQ(Text(rows[2]).mid(0, 4), QStringList({"60", "Header", "17", "HdrNum"}));

    // The field dictionary itself is never described again.
    const auto count = Rows("SELECT count(*) FROM Tables");
    // Same section, but the table name is now that of the dictionary, so no row may be added.
    AddTableDefinitions(s(), model, header, "Tables", 12);
    EXPECT_EQ(Rows("SELECT count(*) FROM Tables"), count);
    Commit();
}

// A dictionary from before the levels that added its optional columns gets
// rows with the columns it has; an empty one starts at key 1.
TEST_F(TableToolsTest, DictionaryRowsWriteOnlyColumnsThatExist) {
    Begin();
    db().cnAdv.Execute("DELETE FROM Tables");
    // Writing to any of these columns after this would fail, so the call has to find out which
    // columns the table has.
    for (const char* column : {"allowexp", "gridwidth", "wpbexp", "altname", "allowchgsort"})
        db().cnAdv.DropColumn("Tables", column);
    const definitions::DefinitionsModel model = ModelOf({Line("TempName", "advarwchar", "0")});
    // The section is filed under Header, yet the row must say Templates and 35: the table's name
    // and number come from the arguments.
    AddTableDefinitions(s(), model, model.Columns(tbl::Header), "Templates", 35);
    Commit();
    const std::vector<std::vector<Variant>> expected = {{1, "Templates", 35, "TempName", "N"}};
    EXPECT_EQ(
        Text(Rows("SELECT tablekey, tablename, tablenum, fieldname, allowkeychg FROM Tables")),
        Text(expected));
}

TEST_F(TableToolsTest, KeyChangeBlocked) {
    struct Case {
        const char* what;
        std::vector<std::vector<Variant>> rows; // export, allowkeychg
        // The verdict reached before this call. A true one stays true; a false one turns true only
        // if the first row marked for export has N.
        bool soFar;
        bool expected;
    } cases[] = {
        {"no row marked for export", {{0, "N"}}, false, false},
        {"no row marked for export, blocked so far", {{0, "N"}}, true, true},
        {"no dictionary rows at all", {}, false, false},
        {"key change not allowed", {{1, "N"}}, false, true},
        {"key change allowed", {{1, "Y"}}, false, false},
        {"allowed, blocked so far", {{1, "Y"}}, true, true},
        {"no setting", {{1, Variant::Null()}}, false, false},
        {"the first row marked for export decides", {{0, "N"}, {1, "Y"}, {1, "N"}}, false, false},
    };
    for (const auto& c : cases) {
        // Clears the rows of the previous case, so that each case sees only its own.
        db().cnAdv.Execute("DELETE FROM Tables WHERE tablenum = 40");
        // The keys rise in the order of the list, so the first row listed also has the lowest key.
        // The braced values are evaluated from left to right, so the first row gets key 30000 and
        // the field name F30001.
        int key = 30000;
        for (const auto& r : c.rows)
            db().cnAdv.Execute("INSERT INTO Tables (tablekey, tablename, tablenum, fieldname, "
                               "export, allowkeychg) VALUES (?, 'Test', 40, ?, ?, ?)",
                               {key++, QString("F%1").arg(key), r[0], r[1]});
        EXPECT_EQ(KeyChangeBlocked(db(), 40, c.soFar), c.expected) << c.what;
    }
}
