// SPDX-License-Identifier: MIT
// The corrections of duplicate keys, the flag table, references to the
// moved flags 256 to 275, and the newer actions, each from a current-level
// adventure with the rows arranged.
#include "correction_fixture.h"

using namespace vostry;
using Answer = UpgradeWindows::ReportAnswer;

namespace {

// Opens the report of duplicate keys; the expected texts are this heading followed by one block
// for each duplicate found.
const QString kKeyHeading =
    QStringLiteral("Below is a listing of table(s) with Duplicate keys\r\n\r\n"
                   "They may be corrected by using the Menu item Tools > Key Change\r\n\r\n");
// Closes the same report when a listed table is barred from the key change. It begins with its own
// line break, so it is appended directly to the last block.
const QString kNotSupported =
    QStringLiteral("\r\nAt least one of the tables shown above is not currently supported\r\n"
                   "in Key Change.\r\n"
                   "Please report this table to the maintainers of this program, who will send "
                   "you \r\nan update with this table supported.");
const QString kFlagHeading = QStringLiteral(
    "In Version 6 flags 256-275 were moved to 1000+. If you have any references to flags 256-275 "
    "in your Process Table, they will be shown below. If the reference To flags 256-275 has been "
    "made since you upgraded to V6 or they are valid usage of these flags as they are used now, "
    "click the 'Cancel' button below.  You may print this list using the 'Print' button. This "
    "message will show when you startup unless you 'Cancel' it or correct the entries in the "
    "Process Table.\r\n\r\n");

// The tests take path, run(), value() and rows() from the fixture. Each fills an AdventureSpec,
// writes it to path, lets run() open it as the program would and checks the windows that run()
// returns, then the rows left in the file.
class FlagAndKeyCorrections : public test::CorrectionFixture {};

} // namespace

TEST_F(FlagAndKeyCorrections, DuplicateKeysAreListedWithTheirExactTexts) {
    // A second row that copies the first the condition selects.
    auto dup = [](fixtures::AdventureSpec& s, const QString& table, const QString& where) {
        // LIMIT 1 makes each call add exactly one row, however many already match. Two calls for
        // key 5 therefore give three rows, not four, and the report lists two duplicates.
        s.execute(
            QStringLiteral("INSERT INTO %1 SELECT * FROM %1 WHERE %2 LIMIT 1").arg(table, where));
    };
    struct Case {
        const char* name;
        std::function<void(fixtures::AdventureSpec&)> arrange;
        QString expected; // empty: no report
    } cases[] = {
        {"key 5 three times in Messages",
         [&](fixtures::AdventureSpec& s) {
             s.message(5, "five");
             dup(s, "Messages", "msgnum = 5");
             dup(s, "Messages", "msgnum = 5");
         },
         kKeyHeading + "Messages: Key 5\r\n\r\nMessages: Key 5\r\n\r\n"},
        {"tables in list order, the dictionary's name, keys above 16 bits",
         [&](fixtures::AdventureSpec& s) {
             // The copies are made in the order Flags, Locations, Objects, but the report is
             // expected as Locations, Objects, Flags. Its order thus comes from the list of tables
             // and not from when the rows were added.
             dup(s, "Flags", "flgnum = 7");
             dup(s, "Locations", "locnum = 0");
             s.word("BOX", 30, fixtures::WordType::Noun);
             s.object("a box", "BOX", "", 0);
             // 40000 is beyond 32767, the largest signed 16-bit number, so a key read as a short
             // integer would fail or show as negative. The key is changed before the row is
             // copied, so that both rows carry it.
             s.setValue("Objects", "objnum", "objnum = 0", Variant::FromLong(40000));
             dup(s, "Objects", "objnum = 40000");
             // The report takes the name from the dictionary: the duplicate in Locations is listed
             // as "Places".
             s.setValue("Tables", "TableName", "TableNum = 1", Variant(QString("Places")));
         },
         kKeyHeading + "Places: Key 0\r\n\r\nObjects: Key 40000\r\n\r\nFlags: Key 7\r\n\r\n"},
        {"process entries: seven lines each, the later row first",
         [&](fixtures::AdventureSpec& s) {
             s.entry(0, "_", "_", "SET 5 DONE");
             s.entry(1, "_", "_", "CLEAR 5 DONE");
             s.entry(2, "_", "_", "PLUS 5 1");
             // The entries have the keys 1, 2 and 3, and this sets the last two to 1. Three rows
             // then share a key and give two blocks, each comparing a row with the one before it:
             // process 1 with 0, then process 2 with 1.
             s.setValue("ProcessTables", "canum", "canum > 1", Variant(1));
         },
         kKeyHeading +
             "Possibly ProcessTables: Key - 1\r\nProcess 1 _ _ CLEAR 5 DONE\r\nor\r\n"
             "Process 0 _ _ SET 5 DONE\r\nYOU WILL HAVE TO CHANGE AT LEAST ONE OF THE \r\n"
             "DUPLICATE KEYS OR IT WILL KEEP COMING UP AS AN ERROR!!!\r\n\r\n"
             "Possibly ProcessTables: Key - 1\r\nProcess 2 _ _ PLUS 5 1\r\nor\r\n"
             "Process 1 _ _ CLEAR 5 DONE\r\nYOU WILL HAVE TO CHANGE AT LEAST ONE OF THE \r\n"
             "DUPLICATE KEYS OR IT WILL KEEP COMING UP AS AN ERROR!!!\r\n\r\n"},
        {"a table the key change does not support: the closing paragraph once",
         [&](fixtures::AdventureSpec& s) {
             s.message(5, "five");
             dup(s, "Messages", "msgnum = 5");
             dup(s, "Messages", "msgnum = 5");
             // Messages has two duplicates and is barred from the key change, yet the closing
             // paragraph is expected once for the report and not once for each duplicate.
             s.setValue("Tables", "AllowKeyChg", "TableNum = 2", Variant(QString("N")));
         },
         kKeyHeading + "Messages: Key 5\r\n\r\nMessages: Key 5\r\n\r\n" + kNotSupported},
        {"\"n\" does not block; a table without dictionary rows keeps its own name",
         [&](fixtures::AdventureSpec& s) {
             dup(s, "Flags", "flgnum = 3");
             s.setValue("Tables", "AllowKeyChg", "TableNum = 9", Variant(QString("n")));
             s.picture(0, "a.bmp");
             dup(s, "Pictures", "locnum = 0");
             // Without dictionary rows Pictures has no AllowKeyChg value either, and that does not
             // count as barred: the expected text has no closing paragraph.
             s.execute("DELETE FROM Tables WHERE TableNum = 34");
         },
         kKeyHeading + "Flags: Key 3\r\n\r\nPictures: Key 0\r\n\r\n"},
        {"duplicates only among negative keys",
         [&](fixtures::AdventureSpec& s) {
             s.message(1, "one");
             // Key -1 is then held by two rows, but negative keys are left out of the check, so
             // the opening must stay silent.
             s.setValue("Messages", "msgnum", "msgnum = 1", Variant(-1));
             dup(s, "Messages", "msgnum = -1");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so the adventure of the case before is removed first.
        QFile::remove(path);
        fixtures::AdventureSpec story;
        c.arrange(story);
        fixtures::WriteAdventure(path, story);
        // Taken after the file is written and before the first opening, so that a repair made by
        // the opening would show as a difference.
        const auto before = test::TableChecksums(path);
        const auto windows = run();
        // With no report expected there must be no message box either, and the checks of the
        // report's text are skipped.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(windows.reports.empty());
            EXPECT_TRUE(windows.shown.empty());
            continue;
        }
        // An assertion that stops the test, because the next lines read the first report.
        ASSERT_EQ(windows.reports.size(), 1u);
        EXPECT_EQ(windows.reports[0].first, "Duplicate Key Errors");
        EXPECT_EQ(windows.reports[0].second, c.expected);
        // Nothing is repaired: the next opening lists them again.
        EXPECT_EQ(test::TableChecksums(path), before);
        EXPECT_EQ(run().reports.size(), 1u);
    }
}

TEST_F(FlagAndKeyCorrections, FlagReportListsEntriesThatUseTheMovedFlagsAsFlags) {
    fixtures::AdventureSpec story;
    story.word("LAMP", 20, fixtures::WordType::Noun);
    story.word("LANTERNLIGHT", 21, fixtures::WordType::Noun);
    // canum 1 ... in the order given.
    struct Entry {
        const char* condActs;
        // Listed means that a number from 256 to 275, both included, stands where the action takes
        // a flag. "SET 255" and "SET 276" lie just outside. "PLUS 260 5" counts but "PLUS 5 260"
        // does not, since 260 is the amount there, and in "MES 260 SET 5" it is no flag either.
        bool listed;
    } entries[] = {
        {"SET 260", true},          {"SET 255", false},        {"SET 276", false},
        {"SET 256", true},          {"PLUS 260 5", true},      {"PLUS 5 260", false},
        {"ADD 3 260", true},        {"ADD 260 3", true},       {"COPYOF 5 260", true},
        {"COPYOF 260 5", false},    {"COPYFO 260 5", true},    {"WEIGH 5 260", true},
        {"LET 260 1", true},        {"Set 275", true},         {"MES 260 SET 5", false},
        {"PLUS 5 1 SET 261", true}, {"SET 262 SET 263", true},
    };
    for (const auto& e : entries) {
        // The entry goes in as capitals and its text is then put back in the case given above.
        // This changes only "Set 275", which the report must find and print in its mixed case.
        story.entry(0, "LANTERNLIGHT", "_", QString(e.condActs).toUpper());
        story.execute("UPDATE ProcessTables SET CondActs = ? WHERE CondActs = ?",
                      {Variant(QString(e.condActs)), Variant(QString(e.condActs).toUpper())});
    }
    // This entry is added after the 17 above and so has canum 18, but it is listed first: word 20
    // sorts before word 21, and canum decides only between equal words.
    story.entry(0, "LAMP", "_", "SET 270");
    const int count = static_cast<int>(std::size(entries));
    // Line breaks, tabs and doubled blanks between the tokens; a missing
    // parameter, one that is no number, an unknown condact and a name with
    // an apostrophe never stop the opening.
    story.execute(
        QStringLiteral("UPDATE ProcessTables SET CondActs = ? WHERE canum = %1").arg(count + 1),
        {Variant(QStringLiteral("SET  270\r\n\tPLUS\t5 1"))});
    // These rows take the next free canum one by one. None of them is expected in the report, not
    // even "FROB 1 SET 260", where a moved flag follows the unknown action.
    for (const char* broken : {"PLUS 5", "SET x", "FROB 1 SET 260", "O'NE 1 SET 260", "SET"})
        story.execute("INSERT INTO ProcessTables (canum, estype, w1, w2, w1num, w2num, CondActs) "
                      "SELECT max(canum) + 1, 1, '_', '_', 255, 255, ? FROM ProcessTables",
                      {Variant(QString::fromLatin1(broken))});
    // Five digits do not fit the report's four columns, so this entry is expected as "****". The
    // change comes after the inserts above, whose max(canum) + 1 would otherwise go on from 12345.
    story.execute("UPDATE ProcessTables SET canum = 12345 WHERE canum = 1");
    fixtures::WriteAdventure(path, story);

    QString expected = kFlagHeading;
    // Builds one report line: canum right-aligned in 4 places, the process number in 4, then both
    // words padded to 10 and the text. The first word is also cut at 10, so "LANTERNLIGHT" is
    // printed as "LANTERNLIG".
    auto line = [](const QString& canum, const QString& w1, const QString& condActs) {
        return canum.rightJustified(4) + "   0 " + w1.leftJustified(10, ' ', true) + " " +
               QString("_").leftJustified(10) + " " + condActs + "\r\n";
    };
    // The entries in the process tables' order (table, words, canum).
    expected += line(QString::number(count + 1), "LAMP", "SET  270\r\n\tPLUS\t5 1");
    // Starts at 1 because the entry at index 0 now has canum 12345 and sorts behind the others
    // with its word. The entry at index i has canum i + 1.
    for (int i = 1; i < count; ++i)
        if (entries[i].listed)
            expected += line(QString::number(i + 1), "LANTERNLIG", entries[i].condActs);
    expected += line("****", "LANTERNLIG", "SET 260");

    const auto first = run();
    ASSERT_EQ(first.reports.size(), 1u);
    EXPECT_EQ(first.reports[0].first, "Version 6 Flag Change");
    EXPECT_EQ(first.reports[0].second, expected);
    // Closing the report with the default answer leaves the mark unset, which is why the next
    // opening shows the report once more.
    EXPECT_EQ(value("SELECT FlagChange FROM System"), "False");
    // "&OK" shows it again next time; "&Cancel" dismisses it for good.
    EXPECT_EQ(run(Answer::Cancel).reports.size(), 1u);
    EXPECT_EQ(value("SELECT FlagChange FROM System"), "True");
    // Taken after the report was cancelled, so the comparison below shows that an opening with
    // nothing to say also writes nothing.
    const auto after = test::TableChecksums(path);
    const auto third = run();
    EXPECT_TRUE(third.reports.empty());
    EXPECT_TRUE(third.shown.empty());
    EXPECT_EQ(test::TableChecksums(path), after);
}

TEST_F(FlagAndKeyCorrections, TheReviewersFlagLine) {
    fixtures::AdventureSpec story;
    story.entry(0, "_", "_", "SET 260");
    story.setValue("ProcessTables", "canum", "canum = 1", Variant(12));
    // A Null mark counts as not yet cancelled: the report still appears.
    story.setValue("System", "FlagChange", "1 = 1", Variant::Null());
    fixtures::WriteAdventure(path, story);
    const auto windows = run();
    ASSERT_EQ(windows.reports.size(), 1u);
    EXPECT_EQ(windows.reports[0].second,
              kFlagHeading + "  12   0 _          _          SET 260\r\n");
}

TEST_F(FlagAndKeyCorrections, FlagTableCorrections) {
    const QString flags =
        QStringLiteral("SELECT flgnum, flgtype, flguse, flgmod, flgdesc FROM Flags WHERE flgnum IN "
                       "(28, 40, 255, 256, 260, 275, 276, 1000, 1024) ORDER BY flgnum");
    auto flagRow = [&](int n) {
        for (const auto& r : rows(flags))
            if (r.at("flgnum").toInt() == n)
                return r.at("flgtype") + "|" + r.at("flguse") + "|" + r.at("flgmod") + "|" +
                       r.at("flgdesc");
        return QStringLiteral("<none>");
    };
    // A user flag as the corrections leave it, ending in "|" because its description is empty.
    const QString user = "User|Unknown|2|";

    // 27: flag 260 a system flag, 1000 on missing: 256 to 275 become user
    // flags, the engine's flags come from the file with a blank after their
    // description, and every number gets a row (once).
    {
        fixtures::AdventureSpec story;
        // 276 flags are numbered 0 to 275, so flag 276 and those above it are absent and have to
        // be added by the correction.
        story.flagCount = 276;
        story.setValue("Flags", "flgtype", "flgnum between 256 and 275",
                       Variant(QString("System")));
        story.setValue("Flags", "flgdesc", "flgnum between 256 and 275", Variant(QString("old")));
        story.execute("DELETE FROM Flags WHERE flgnum = 270");
        fixtures::WriteAdventure(path, story);
        run();
        EXPECT_EQ(flagRow(260), user);
        EXPECT_EQ(flagRow(275), user);
        EXPECT_EQ(flagRow(276), user);
        // The gap left by the deleted flag 270 is filled with one row.
        EXPECT_EQ(value("SELECT count(*) FROM Flags WHERE flgnum = 270"), "1");
        EXPECT_EQ(flagRow(1000).section('|', 0, 0), "System");
        EXPECT_TRUE(flagRow(1000).endsWith(' '));
        // The numbers 0 to 1024 make 1025 rows. The equal count of distinct numbers below proves
        // that no number is missing or held twice.
        EXPECT_EQ(value("SELECT count(*) FROM Flags"), "1025");
        EXPECT_EQ(value("SELECT count(DISTINCT flgnum) FROM Flags"), "1025");
    }
    // 3 and 27 in one run (no flag 275, flag 260 a system flag): the
    // engine's flags are added once.
    {
        QFile::remove(path);
        fixtures::AdventureSpec story;
        story.flagCount = 276;
        story.setValue("Flags", "flgtype", "flgnum = 260", Variant(QString("System")));
        story.execute("DELETE FROM Flags WHERE flgnum = 275");
        story.setValue("Flags", "flgdesc", "flgnum = 40", Variant(QString("changed")));
        fixtures::WriteAdventure(path, story);
        run();
        // If both corrections added the engine's flags, this count would exceed 1025 while the
        // distinct count stayed the same.
        EXPECT_EQ(value("SELECT count(*) FROM Flags"), "1025");
        EXPECT_EQ(value("SELECT count(DISTINCT flgnum) FROM Flags"), "1025");
        EXPECT_EQ(flagRow(260), user);
        // Correction 3 keeps the description as the file has it.
        EXPECT_FALSE(flagRow(1000).endsWith(' '));
        // The changed description of flag 40 must not survive, because the row is brought back to
        // what the definitions file says.
        EXPECT_NE(flagRow(40), "System|Engine|0|changed");
    }
    // 3 alone: the file lists no flag 275, and the correction settles all
    // the same; an opening after it finds nothing.
    {
        QFile::remove(path);
        fixtures::AdventureSpec story;
        // Flags 0 to 255 only: no flag from 256 on exists, so there is no system flag among 256 to
        // 275 and correction 27 has no cause to run.
        story.flagCount = 256;
        fixtures::WriteAdventure(path, story);
        // One message box for the correction; the second opening below must show none and change
        // nothing.
        EXPECT_EQ(run().shown.size(), 1u);
        EXPECT_EQ(flagRow(275), user);
        EXPECT_EQ(value("SELECT count(*) FROM Flags"), "1025");
        const auto after = test::TableChecksums(path);
        EXPECT_TRUE(run().shown.empty());
        EXPECT_EQ(test::TableChecksums(path), after);
    }
    // 28: only the flag that is still a system flag changes.
    {
        QFile::remove(path);
        fixtures::AdventureSpec story;
        story.setValue("Flags", "flgtype", "flgnum = 255", Variant(QString("System")));
        // Both flags get the same description to tell them apart afterwards: 255 is a system flag
        // and is reset with an empty description, while 28 is a user flag already and keeps its
        // text.
        story.setValue("Flags", "flgdesc", "flgnum in (28, 255)", Variant(QString("kept?")));
        fixtures::WriteAdventure(path, story);
        run();
        EXPECT_EQ(flagRow(255), user);
        EXPECT_EQ(flagRow(28), "User|Unknown|2|kept?");
    }
}

TEST_F(FlagAndKeyCorrections, NewerActionsAreAddedWhereTheirNumbersAreFree) {
    const QString actions = QStringLiteral(
        "SELECT canum, caname, casubname, canumparam, caparam1, camaxval1, caparam2, "
        "camaxval2, PageNum, htmlpage, catype FROM condacts WHERE canum >= 288 "
        "ORDER BY canum, caname");
    // Gives each action from 288 on as one line of its values parted by blanks. The two blanks
    // before "Action" in the expected lines stand around an empty htmlpage.
    auto listing = [&] {
        QStringList out;
        for (const auto& r : rows(actions))
            out << QStringList{r.at("canum"),      r.at("caname"),    r.at("casubname"),
                               r.at("canumparam"), r.at("caparam1"),  r.at("camaxval1"),
                               r.at("caparam2"),   r.at("camaxval2"), r.at("pagenum"),
                               r.at("htmlpage"),   r.at("catype")}
                       .join(' ');
        return out;
    };
    // The values follow the order of the query. In "290 AUTODEC AutoDec 2 9 -1 10 10 0  Action"
    // the action has 2 parameters, the first with 9 and -1, the second with 10 and 10, and page 0.
    const QStringList all = {
        "288 AGAIN Again 0 0 0 0 0 0  Action",        "289 OOPS Oops 1 10 10 0 0 0  Action",
        "290 AUTODEC AutoDec 2 9 -1 10 10 0  Action", "291 AUTOINC AutoInc 2 9 -1 10 10 0  Action",
        "292 MESF MesF 1 9 -1 0 0 0  Action",         "293 MESSGF MessgF 1 9 -1 0 0 0  Action",
        "294 SYSMSGF SysMsgF 1 9 -1 0 0 0  Action",
    };
    // An adventure written without changes and not opened serves as the reference for what a
    // current database holds.
    fixtures::WriteAdventure(path, fixtures::AdventureSpec{});
    const QStringList current = listing();
    QFile::remove(path);

    struct Case {
        const char* name;
        // The condition that picks the actions to delete. The third case keeps 289 to 291: the
        // actions 292 to 294 must come back, but 288 must not.
        const char* remove;
    } cases[] = {
        {"both groups missing", "canum >= 288"},
        {"AGAIN present, AUTOINC missing", "canum between 289 and 291"},
        {"AUTOINC present, AGAIN missing: nothing from 30", "canum = 288 or canum >= 292"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        fixtures::AdventureSpec story;
        story.execute(QStringLiteral("DELETE FROM condacts WHERE ") + c.remove);
        fixtures::WriteAdventure(path, story);
        run();
        QStringList expected = all;
        // In the case named after AUTOINC the first expected line, AGAIN, stays missing.
        if (QString(c.name).startsWith("AUTOINC")) expected.removeFirst();
        // The rows the corrections add are those a current database has.
        for (const QString& row : listing())
            if (!current.contains(row)) ADD_FAILURE() << row.toStdString();
        EXPECT_EQ(listing(), expected);
    }
}
