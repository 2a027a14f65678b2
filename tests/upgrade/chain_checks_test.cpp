// SPDX-License-Identifier: MIT
// The tests that every open runs on a current adventure take short cuts
// (one statement for a stage's row tests, texts passed by when they cannot
// matter, keys read alone and compared in memory): each must still answer exactly as
// the whole check does, on the texts and keys at the edges of its short cut.
#include "correction_fixture.h"
#include "platform/ansi.h"
#include "upgrade/framework/stage_frame.h"

using namespace vostry;
using namespace vostry::upgrade;

namespace {

class ChainChecks : public test::CorrectionFixture {
  protected:
    // What the test of a correction answers on the adventure written from
    // the story.
    bool pending(int number, const fixtures::AdventureSpec& story) {
        QFile::remove(path);
        fixtures::WriteAdventure(path, story);
        test::UpgradeHarness h(path);
        h.ctx().startUp.strIniPath = ini;
        h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
        for (const Correction& c : CorrectionRegister())
            if (c.number == number) {
                const bool answer = c.pending(h.session());
                h.ctx().db.CloseDatabase();
                return answer;
            }
        ADD_FAILURE() << "no correction " << number;
        return false;
    }
};

using Arrange = std::function<void(fixtures::AdventureSpec&)>;
struct Case {
    const char* name;
    int correction;
    Arrange arrange;
    bool pending;
};

} // namespace

TEST_F(ChainChecks, EachTestAnswersAsTheWholeCheckAtTheEdgesOfItsShortCut) {
    const QString word30(30, QLatin1Char('w'));
    auto message = [](const QString& text) {
        return [text](fixtures::AdventureSpec& s) { s.message(1, text); };
    };
    auto entry = [](const QString& condActs) {
        return [condActs](fixtures::AdventureSpec& s) {
            s.entry(0, "_", "_", "SET 5");
            s.setValue("ProcessTables", "CondActs", "1 = 1", Variant(condActs));
        };
    };
    const Arrange keywordAndMovedFlag = [entry](fixtures::AdventureSpec& s) {
        entry("SET 260")(s);
        s.setValue("ProcessTables", "NumericCondActs", "1 = 1", Variant(QString("1 HERE")));
    };
    const Case cases[] = {
        // Descriptions: words end at blanks, line breaks and the line marker;
        // only entities, tags and long words can be wrong.
        {"a word of the longest length", 21, message("x " + word30 + " y"), false},
        {"a word one longer", 21, message("x " + word30 + "w y"), true},
        {"long only across a line marker", 21, message(word30 + kCurChr + word30), false},
        {"long only across a line break", 21, message(word30 + "\r\n" + word30), false},
        {"the longest word in accented letters", 21, message(QString(30, QChar(0xE9))), false},
        {"one longer in accented letters", 21, message(QString(31, QChar(0xE9))), true},
        {"characters beyond the first plane count twice", 21,
         message(QString::fromUtf8("\xF0\x9F\x98\x80").repeated(15)), false},
        {"and so make a long word sooner", 21,
         message(QString::fromUtf8("\xF0\x9F\x98\x80").repeated(16)), true},
        {"a lone <", 21, message("a<b"), true},
        {"a valid entity", 21, message("fish &amp; chips"), false},
        {"a lone &", 21, message("fish & chips"), true},
        {"a tag where tags are not allowed", 21,
         [](fixtures::AdventureSpec& s) {
             s.setValue("Flags", "flgdesc", "flgnum = 3", Variant(QString("<ink=2>red")));
         },
         true},
        // The old line marker, in a column of the adventure row.
        {"old marker in the contact text", 18,
         [](fixtures::AdventureSpec& s) { s.contactInfo = QString("a") + kOldChr + "b"; }, true},
        {"no old marker", 18, [](fixtures::AdventureSpec&) {}, false},
        // The two tests share one reading of the texts: each keeps its answer
        // where a text matters to the other.
        {"old marker in a valid message", 18, message(QString("a") + kOldChr + "b"), true},
        {"a valid message with the old marker", 21, message(QString("a") + kOldChr + "b"), false},
        {"old marker in an invalid message", 18, message(QString("a<b") + kOldChr), true},
        {"an invalid message with the old marker", 21, message(QString("a<b") + kOldChr), true},
        // Location keywords left in the numeric streams, in any case.
        {"a keyword in lower case", 8,
         [](fixtures::AdventureSpec& s) {
             s.entry(0, "_", "_", "SET 5");
             s.setValue("ProcessTables", "NumericCondActs", "1 = 1", Variant(QString("1 carried")));
         },
         true},
        {"letters that are no keyword", 8,
         [](fixtures::AdventureSpec& s) {
             s.entry(0, "_", "_", "SET 5");
             s.setValue("ProcessTables", "NumericCondActs", "1 = 1", Variant(QString("1 HER E R")));
         },
         false},
        // Line breaks: only the first row of each table counts.
        {"a line break in the first message", 11, message("a\r\nb"), false},
        {"a line break in the first location", 11,
         [](fixtures::AdventureSpec& s) {
             s.location(0, "here");
             s.setValue("Locations", "locdesc", "locnum = 0", Variant(QString("a\nb")));
         },
         true},
        // Moved flags written in every form a number can take.
        {"a moved flag with a point and exponent", 29, entry("SET 2.56e2"), true},
        {"a moved flag in hexadecimal", 29, entry("SET &H100"), true},
        {"a moved flag with a leading zero", 29, entry("SET 0260"), true},
        {"a name followed by a tab is no candidate", 29, entry("SET\t270"), false},
        // An entry that matters to the keyword and the moved-flag tests
        // counts for each.
        {"a moved flag in an entry whose stream holds a keyword", 29, keywordAndMovedFlag, true},
        {"a keyword in an entry that names a moved flag", 8, keywordAndMovedFlag, true},
        {"numbers that only look alike", 29, entry("SET 2560 SET 25 MES 260"), false},
        {"a flag name in another case", 29, entry("set 275"), true},
        // Duplicate keys, also where a key is stored as another type.
        {"two rows share a key", 26,
         [](fixtures::AdventureSpec& s) {
             s.message(5, "five");
             s.execute("INSERT INTO Messages SELECT * FROM Messages WHERE msgnum = 5");
         },
         true},
        {"a fraction that rounds onto a key", 26,
         [](fixtures::AdventureSpec& s) {
             s.message(6, "six");
             s.setValue("Messages", "msgnum", "msgnum = 5", Variant(5.5));
         },
         true},
        // Keys read alone and compared in memory: equal keys found wherever
        // the rows lie, negative keys passed by, the highest keys kept whole.
        {"process entries apart in the file share a key", 26,
         [](fixtures::AdventureSpec& s) {
             for (const char* condActs : {"SET 5", "SET 6", "SET 7"})
                 s.entry(0, "_", "_", condActs);
             s.execute("UPDATE ProcessTables SET canum = 7 WHERE rowid IN ((SELECT min(rowid) "
                       "FROM ProcessTables), (SELECT max(rowid) FROM ProcessTables))");
         },
         true},
        {"process entries share only a negative key", 26,
         [](fixtures::AdventureSpec& s) {
             for (const char* condActs : {"SET 5", "SET 6"})
                 s.entry(0, "_", "_", condActs);
             s.execute("UPDATE ProcessTables SET canum = -3");
         },
         false},
        {"the two highest keys of 32 bits", 26,
         [](fixtures::AdventureSpec& s) {
             for (const char* condActs : {"SET 5", "SET 6"})
                 s.entry(0, "_", "_", condActs);
             s.execute("UPDATE ProcessTables SET canum = 2147483647 - (rowid = (SELECT min(rowid) "
                       "FROM ProcessTables))");
         },
         false},
        {"a fraction between keys", 26,
         [](fixtures::AdventureSpec& s) {
             s.message(6, "six");
             s.setValue("Messages", "msgnum", "msgnum = 1", Variant(1.25));
         },
         false},
    };
    for (const Case& c : cases) {
        fixtures::AdventureSpec story;
        story.message(0, "Nothing here.");
        c.arrange(story);
        EXPECT_EQ(pending(c.correction, story), c.pending) << c.name;
    }
}

TEST_F(ChainChecks, RowTestsAskedTogetherAnswerAsEachAlone) {
    fixtures::AdventureSpec story;
    fixtures::WriteAdventure(path, story);
    int custom = 0;
    const std::vector<Level> levels = {
        {1, {}, MissingWhenNoRow("tablenum=5 and fieldname='advdesc'"), {}, {}, {}},
        {2, {}, MissingWhenNoRow("tablenum=5 and fieldname='NoSuchField'"), {}, {}, {}},
        {3, {}, [&](UpgradeSession&) { return ++custom > 1; }, {}, {}, {}},
        {4,
         {},
         MissingWhenRow("tablenum=6 and fieldname='CondActs' and fieldtype='advarwchar'"),
         {},
         {},
         {}},
        {5, {}, MissingWhenRow("dbnum=15", tbl::Databases), {}, {}, {}},
        {6, {}, MissingWhenNoRow("dbnum=99", tbl::Databases), {}, {}, {}},
    };
    test::UpgradeHarness h(path);
    h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
    h.ctx().db.OpenTable(0, "def");
    EXPECT_EQ(DetectMissing(h.session(), levels), (std::vector<int>{2, 5, 6}));
    EXPECT_EQ(custom, 1);
    EXPECT_EQ(h.ctx().startUp.strDBLevel, "V6");

    // A test the database cannot answer fails as it does alone.
    const std::vector<Level> broken = {
        {1, {}, MissingWhenNoRow("tablenum=5"), {}, {}, {}},
        {2, {}, MissingWhenNoRow("nosuchcolumn=1"), {}, {}, {}},
    };
    EXPECT_THROW(DetectMissing(h.session(), broken), RuntimeError);
    h.ctx().db.CloseDatabase();
}

// What the tests of one run read once and share is read again once the
// connection has written anything, so that a test after a fix sees the fix.
TEST_F(ChainChecks, SharedReadingsFollowWhatTheRunWrites) {
    fixtures::AdventureSpec story;
    story.message(0, "Nothing here.");
    story.entry(0, "_", "_", "SET 5");
    fixtures::WriteAdventure(path, story);
    test::UpgradeHarness h(path);
    h.ctx().startUp.strIniPath = ini;
    h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
    auto ask = [&](int number) {
        for (const Correction& c : CorrectionRegister())
            if (c.number == number) return c.pending(h.session());
        ADD_FAILURE() << "no correction " << number;
        return false;
    };
    EXPECT_FALSE(ask(29));
    EXPECT_FALSE(ask(8));
    EXPECT_FALSE(ask(21));
    h.ctx().db.cnAdv.Execute("UPDATE ProcessTables SET CondActs = 'SET 270', "
                             "NumericCondActs = '1 worn'");
    h.ctx().db.cnAdv.Execute("UPDATE Messages SET msgmsg = 'a<b' WHERE msgnum = 0");
    EXPECT_TRUE(ask(29));
    EXPECT_TRUE(ask(8));
    EXPECT_TRUE(ask(21));
    h.ctx().db.CloseDatabase();
}
