// SPDX-License-Identifier: MIT
// Escaping of the mark-up characters in the stored texts.
#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "row_writes.h"
#include "test_support.h"
#include "upgrade/tools/upgrade_tools.h"
#include "upgrade_harness.h"

#include <gtest/gtest.h>

using namespace vostry;
using namespace vostry::upgrade;

TEST(EscapeMarkupTest, Texts) {
    struct Case {
        Variant text;
        Variant expected;
    } cases[] = {
        {"a<b>c", "a&lt;b&gt;c"},
        {"&<>", "&amp;&lt;&gt;"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"&amp;", "&amp;amp;"}, // a plain text's ampersand, whatever follows it
        {"plain", "plain"},
        {"a | b\r\nŁódź, Győr <x>", "a | b\r\nŁódź, Győr &lt;x&gt;"},
        {"", ""},
        {Variant::Null(), Variant::Null()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeMarkup(c.text), c.expected) << c.text.CStr().toStdString();
}

// The stored descriptions are escaped in their columns; a row is written
// only when one of its texts changes, Null texts are left alone, and texts
// outside the listed columns are not touched.
TEST(EscapeMarkupTest, StoredDescriptions) {
    test::TempFolder folder;
    const QString path = folder.file("escape.zvd");
    fixtures::AdventureSpec story;
    story.location(0, "Rock & roll.", "Plain");
    story.location(1, "A <b>bold</b> hall.", "Hall & co");
    story.location(2, "Nothing here.", "Nothing");
    story.message("");
    story.setValue("Messages", "msgmsg", "msgnum=0", "Ask \"Ł\" | ő > all\r\nnext");
    story.message("No marks.");
    story.object("A lamp & wick.", "", "", 252);
    story.sysmess("<press>");
    story.author = "Smith & Sons";
    story.description = "1 > 0";
    story.setValue("Adventure", "advcontactinfo", "1=1", Variant::Null());
    story.word("&", 99, fixtures::WordType::Noun); // not a description
    fixtures::WriteAdventure(path, story);

    // Rows that must not be written keep their row ids and values; the
    // updates are counted per table.
    test::UpgradeHarness h(path);
    DatabaseLayer& db = h.ctx().db;
    db.strDBPassword = fixtures::DerivedPassword(path);
    db.OpenTable(0, "def");
    test::RowWrites writes;
    writes.Watch(db.cnAdv);
    EscapeMarkupInDB(db);
    EXPECT_EQ(db.rsAdventure.Source(), db.StatementFor(tbl::Adventure, "def", {}, {}));

    auto value = [&](const QString& sql) {
        db::Recordset rs;
        rs.Open(sql, db.cnAdv);
        return rs.Fields(0).Value();
    };
    struct Expect {
        const char* sql;
        Variant value;
    } expected[] = {
        {"SELECT locdesc FROM Locations WHERE locnum=0", "Rock &amp; roll."},
        {"SELECT locshortdesc FROM Locations WHERE locnum=0", "Plain"},
        {"SELECT locdesc FROM Locations WHERE locnum=1", "A &lt;b&gt;bold&lt;/b&gt; hall."},
        {"SELECT locshortdesc FROM Locations WHERE locnum=1", "Hall &amp; co"},
        {"SELECT msgmsg FROM Messages WHERE msgnum=0", "Ask \"Ł\" | ő &gt; all\r\nnext"},
        {"SELECT msgmsg FROM Messages WHERE msgnum=1", "No marks."},
        {"SELECT objdesc FROM Objects WHERE objnum=0", "A lamp &amp; wick."},
        {"SELECT smsgmsg FROM SystemMessages WHERE smsgnum=0", "&lt;press&gt;"},
        {"SELECT author FROM Adventure", "Smith &amp; Sons"},
        {"SELECT advdesc FROM Adventure", "1 &gt; 0"},
        {"SELECT advcontactinfo FROM Adventure", Variant::Null()},
        {"SELECT word FROM Vocabulary WHERE vocnum=99", "&"},
    };
    auto text = [](const Variant& v) { return v.IsNull() ? QStringLiteral("(Null)") : v.CStr(); };
    for (const auto& e : expected)
        EXPECT_EQ(text(value(e.sql)), text(e.value)) << e.sql;
    const std::map<QString, int> updates = {
        {"Locations", 2}, {"Messages", 1}, {"Objects", 1}, {"SystemMessages", 1}, {"Adventure", 1}};
    EXPECT_EQ(writes.ByTable({"Locations", "Messages", "Objects", "Adventure", "SystemMessages",
                              "Vocabulary"}),
              updates);
}
