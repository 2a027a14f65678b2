// SPDX-License-Identifier: MIT
// The data corrections of condact definitions, the any-key prompt, the
// field dictionary, line markers, fonts and colours, the description
// report, the table tree, the special font sizes and the adventure type:
// what each finds in an otherwise current database and what the stage
// leaves behind.
#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "upgrade/definitions/definitions_parts.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

using namespace vostry;

namespace {

// Each test writes a fresh adventure file, usually damages it with SQL, runs the correction stage
// or the whole upgrade chain on it, and checks the windows recorded or the rows left in the file.
// The fixture shares one file between two users that take turns: cn, which the tests use for their
// own statements, and the harness, which runs the upgrade. run() and open() release cn, do the
// work, close the harness's database and connect cn again, so exec(), value() and column() need a
// write(), run() or open() before them.
const QString kMarker = QString(kCurChr);

fixtures::AdventureSpec baseStory() {
    fixtures::AdventureSpec s = test::TwoRoomsAndALamp();
    s.message("Hello.");
    return s;
}

class CorrectionsTest : public ::testing::Test {
  protected:
    void SetUp() override { path = folder.file("adv.zvd"); }

    // Starts again from an undamaged file, so the cases of a loop don't add up. Both holders of
    // the old file are released before it is removed, and the windows recorded by an earlier run
    // are gone with the harness.
    void write(const fixtures::AdventureSpec& story) {
        cn.reset();
        harness.reset();
        QFile::remove(path);
        fixtures::WriteAdventure(path, story);
        cn = std::make_unique<db::Connection>();
        cn->Open(path, fixtures::DerivedPassword(path));
    }
    void write() { write(baseStory()); }

    void exec(const QString& sql, const std::vector<Variant>& params = {}) {
        cn->Execute(sql, params);
    }
    // The single value a query gives, read straight from the file.
    Variant value(const QString& sql) {
        db::Recordset rs;
        rs.Open(sql, *cn);
        return rs.Eof() ? Variant() : rs.Fields(0).Value();
    }
    std::vector<QString> column(const QString& sql) {
        std::vector<QString> out;
        db::Recordset rs;
        rs.Open(sql, *cn);
        for (; !rs.Eof(); rs.MoveNext())
            out.push_back(rs.Fields(0).Value().IsNull() ? QStringLiteral("<null>")
                                                        : rs.Fields(0).Value().CStr());
        return out;
    }

    // Runs the correction stage as an opening does; returns its windows.
    test::RecordingWindows& run() {
        cn.reset();
        // The context gets what an opening would find: the password, the definitions file and the
        // character-set mode left over from earlier work, which a test sets through
        // engineCharSets. The harness is kept after its database is closed because the returned
        // windows belong to it; the next run(), open() or write() destroys them.
        harness = std::make_unique<test::UpgradeHarness>(path);
        harness->ctx().db.strDBPassword = fixtures::DerivedPassword(path);
        harness->ctx().startUp.strIniPath = test::kShippedDefinitions;
        harness->ctx().state.blnCharSets = engineCharSets;
        DoDBCorrections(harness->session(), path, true);
        harness->ctx().db.CloseDatabase();
        cn = std::make_unique<db::Connection>();
        cn->Open(path, fixtures::DerivedPassword(path));
        return harness->windows;
    }

    // Opens the file through the whole upgrade chain, as the window does,
    // with no memory of checked files (every check runs).
    test::RecordingWindows& open() {
        cn.reset();
        harness = std::make_unique<test::UpgradeHarness>(path);
        harness->ctx().db.strDBPassword = fixtures::DerivedPassword(path);
        harness->ctx().startUp.strIniPath = test::kShippedDefinitions;
        RunUpgradeChain(harness->session());
        harness->ctx().db.CloseDatabase();
        cn = std::make_unique<db::Connection>();
        cn->Open(path, fixtures::DerivedPassword(path));
        return harness->windows;
    }

    // Declared first so that it is destroyed last, after the connection and the harness that use a
    // file in it.
    test::TempFolder folder;
    QString path;
    std::unique_ptr<db::Connection> cn;
    std::unique_ptr<test::UpgradeHarness> harness;
    // The character-set mode the engine was left in by what it did before.
    bool engineCharSets = false;
};

} // namespace

TEST_F(CorrectionsTest, ACurrentDatabaseHasNothingPendingAndIsOnlyRead) {
    write();
    cn.reset();
    const auto before = test::TableChecksums(path);
    test::RecordingWindows& w = run();
    EXPECT_TRUE(w.shown.empty());
    EXPECT_TRUE(w.reports.empty());
    EXPECT_EQ(w.setups, 0);
    cn.reset();
    EXPECT_EQ(test::TableChecksums(path), before);
}

// Every correction settles: after the opening that ran it, the next ones
// show nothing and change nothing. Where only the author can act, the
// report says so at the first opening alone.
TEST_F(CorrectionsTest, EveryCorrectionSettlesAfterTheOpeningThatRanIt) {
    // The numbers in damage are those of the corrections concerned. A condact number held by an
    // action of the adventure's own gives one report, since it can't be taken away; a free number,
    // or one held by an old formatting action, is filled without one.
    struct Case {
        const char* damage;
        std::vector<const char*> setUp;
        int reports; // at the first opening
    } cases[] = {
        {"15: FNTSIZE missing, 283 another action's",
         {"UPDATE condacts SET caname = 'SPARKLE' WHERE canum = 283"},
         1},
        {"15: FNTSIZE missing, 283 free", {"DELETE FROM condacts WHERE caname = 'FNTSIZE'"}, 0},
        {"19: BRIGHT missing, 284 another action's",
         {"UPDATE condacts SET caname = 'GLOW' WHERE canum = 284"},
         1},
        {"17 and 19: BOLD at 284", {"UPDATE condacts SET caname = 'BOLD' WHERE canum = 284"}, 0},
        {"17, 19 and 23: the old formatting actions at 284 to 287",
         {"DELETE FROM condacts WHERE canum BETWEEN 284 AND 287",
          "INSERT INTO condacts (canum, catype, caname) VALUES (284, 'Action', 'BOLD'), (285, "
          "'Action', 'ITALIC'), (286, 'Action', 'UNDLINE'), (287, 'Action', 'FONT')"},
         0},
        {"23: ITALIC at 287 without BOLD is the adventure's own",
         {"UPDATE condacts SET caname = 'ITALIC' WHERE canum = 287"},
         1},
        {"23: OVER missing, 287 another action's",
         {"UPDATE condacts SET caname = 'SHADE' WHERE canum = 287"},
         1},
        {"30: AUTOINC missing, 291 another action's",
         {"UPDATE condacts SET caname = 'STEP' WHERE canum = 291"},
         1},
        {"31: MESF missing, 292 another action's",
         {"UPDATE condacts SET caname = 'SHOUT' WHERE canum = 292"},
         1},
        {"8: an entry naming an unknown condact",
         {"UPDATE ProcessTables SET CondActs = 'FROB HERE', NumericCondActs = 'FROB HERE'"},
         1},
        {"8: an entry that compiles",
         {"UPDATE ProcessTables SET CondActs = 'PRESENT 0 MESSAGE 0 DONE', NumericCondActs = "
          "'PRESENT HERE'"},
         0},
        {"2: \"Any Key\" in capitals",
         {"UPDATE SystemMessages SET smsgmsg = 'Press Any Key.' WHERE smsgnum = 16"},
         0},
        {"10: flag 260 missing", {"DELETE FROM Flags WHERE flgnum = 260"}, 0},
        {"12 and 13: flags 261 and 267 missing",
         {"DELETE FROM Flags WHERE flgnum IN (261, 267)"},
         0},
        {"17: BOLD under number 300",
         {"INSERT INTO condacts (canum, catype, caname, casubname) VALUES (300, 'Action', 'BOLD', "
          "'Bold')"},
         0},
        {"22: the Characters entry renamed while its number is taken",
         {"UPDATE DataBases SET dbname = 'Glyphs' WHERE dbname = 'Characters'"},
         1},
    };
    fixtures::AdventureSpec story = baseStory();
    story.entry(0, "lamp", "_", "PRESENT 0 DONE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        write(story);
        for (const char* sql : c.setUp)
            exec(sql);
        EXPECT_EQ(static_cast<int>(open().reports.size()), c.reports);
        cn.reset();
        // The baseline is taken after the first opening, not before the damage: corrections are
        // meant to change the file once. From then on the second and third openings must leave the
        // same checksums and record nothing, reports included.
        const auto settled = test::TableChecksums(path);
        for (int opening = 2; opening <= 3; ++opening) {
            SCOPED_TRACE(opening);
            const test::RecordingWindows& w = open();
            // The failure text is built only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(w.shown.empty()) << w.shown.front().toStdString();
            EXPECT_TRUE(w.reports.empty());
            EXPECT_EQ(w.setups, 0);
            cn.reset();
            EXPECT_EQ(test::TableChecksums(path), settled);
        }
    }
}

// The report says what and where; once the author has changed what it
// named, a finding that is still there is reported anew, and a number that
// came free is used.
TEST_F(CorrectionsTest, AReportNamesWhatToChangeAndComesBackOnlyForANewFinding) {
    write();
    exec("UPDATE condacts SET caname = 'SPARKLE' WHERE canum = 283");
    // A copy, not a reference: the next run() replaces the harness that owns the windows.
    test::RecordingWindows first = run();
    ASSERT_EQ(first.reports.size(), 1u);
    EXPECT_EQ(first.reports[0].first, "Condact Numbers In Use");
    EXPECT_TRUE(first.reports[0].second.contains("FNTSIZE needs number 283, which SPARKLE uses."))
        << first.reports[0].second.toStdString();
    // The renamed action is a new finding, so it is reported once more and then not again. Moving
    // it to 400 leaves 283 free, and the next run adds FNTSIZE there instead of reporting; the run
    // after that has nothing left to do.
    exec("UPDATE condacts SET caname = 'TWINKLE' WHERE canum = 283");
    ASSERT_EQ(run().reports.size(), 1u);
    EXPECT_TRUE(run().reports.empty());
    exec("UPDATE condacts SET canum = 400 WHERE canum = 283");
    EXPECT_EQ(run().shown, std::vector<QString>{"V-15"});
    EXPECT_EQ(value("SELECT caname FROM condacts WHERE canum = 283").CStr(), "FNTSIZE");
    EXPECT_TRUE(run().shown.empty());
}

// The definitions a correction looks for may be missing altogether: then
// there is nothing to correct, and the adventure opens.
TEST_F(CorrectionsTest, MissingPutoCharsetAndPaperRowsAreNothingToCorrect) {
    write();
    // The corrections of these three compare a value of the named row with an old one; with no row
    // there is no value, and that must neither count as pending nor fail.
    exec("DELETE FROM condacts WHERE caname IN ('PUTO', 'CHARSET', 'PAPER')");
    EXPECT_TRUE(run().shown.empty());
}

// A value is repaired when the column holds exactly the old one: PUTO's caparam1 goes from 4 to 1,
// CHARSET's camaxval1 from 255 to 4 and PAPER's from 7 to 15, while 2, 254 and 8 stay. The 99
// beside the repaired 4 shows that the neighbouring column is left alone. In the long FNTSIZE
// query, joining with || also proves that no column is Null, since one Null would make the whole
// text Null.
TEST_F(CorrectionsTest, CondActDefinitionsAreRepairedOnlyWhereTheyHoldTheOldValue) {
    struct Case {
        const char* setUp;
        const char* query; // one value after the run
        QString expected;
        bool pending;
    } cases[] = {
        {"UPDATE condacts SET caparam1 = 4, camaxval1 = 99 WHERE caname = 'PUTO'",
         "SELECT caparam1 || '/' || camaxval1 FROM condacts WHERE caname = 'PUTO'", "1/99", true},
        {"UPDATE condacts SET caparam1 = 2 WHERE caname = 'PUTO'",
         "SELECT caparam1 FROM condacts WHERE caname = 'PUTO'", "2", false},
        {"UPDATE condacts SET camaxval1 = 255 WHERE caname = 'CHARSET'",
         "SELECT camaxval1 FROM condacts WHERE caname = 'CHARSET'", "4", true},
        {"UPDATE condacts SET camaxval1 = 254 WHERE caname = 'CHARSET'",
         "SELECT camaxval1 FROM condacts WHERE caname = 'CHARSET'", "254", false},
        {"UPDATE condacts SET camaxval1 = 7 WHERE caname = 'PAPER'",
         "SELECT camaxval1 FROM condacts WHERE caname = 'PAPER'", "15", true},
        {"UPDATE condacts SET camaxval1 = 8 WHERE caname = 'PAPER'",
         "SELECT camaxval1 FROM condacts WHERE caname = 'PAPER'", "8", false},
        {"DELETE FROM condacts WHERE caname = 'FNTSIZE'",
         "SELECT canum || catype || caname || casubname || canumparam || caparam1 || camaxval1 || "
         "caparam2 || camaxval2 || pagenum || '[' || htmlpage || ']' FROM condacts WHERE caname = "
         "'FNTSIZE'",
         "283ActionFNTSIZEFntSize11024000[ ]", true},
        // FNTSIZE under another number counts as present.
        {"UPDATE condacts SET canum = 400 WHERE caname = 'FNTSIZE'",
         "SELECT group_concat(canum) FROM condacts WHERE caname = 'FNTSIZE'", "400", false},
    };
    for (const auto& c : cases) {
        write();
        exec(c.setUp);
        const bool shown = !run().shown.empty();
        EXPECT_EQ(shown, c.pending) << c.setUp;
        EXPECT_EQ(value(c.query).CStr(), c.expected) << c.setUp;
    }
}

// The old formatting actions are removed by number and name; BRIGHT takes
// 284 and FLASH, INVERSE and OVER the numbers after it, each only where the
// number is free.
TEST_F(CorrectionsTest, OldFormattingActionsMakeWayForBrightFlashInverseAndOver) {
    const char* names =
        "SELECT group_concat(canum || ' ' || caname || ' ' || casubname, ', ') FROM (SELECT * "
        "FROM condacts WHERE canum BETWEEN 284 AND 287 ORDER BY canum)";
    // In the first case the four old actions go and the four new ones take 284 to 287. In the
    // second BRIGHT is present with its own casubname and is not rewritten, BOLD and ITALIC free
    // 285 and 286, and SPARKLE keeps 287, so OVER is not added.
    struct Case {
        std::vector<const char*> setUp;
        QString expected;
    } cases[] = {
        {{"DELETE FROM condacts WHERE canum BETWEEN 284 AND 287",
          "INSERT INTO condacts (canum, caname, casubname) VALUES (284, 'BOLD', 'Bold'), "
          "(285, 'ITALIC', 'Italic'), (286, 'UNDLINE', 'Undline'), (287, 'FONT', 'Font')"},
         "284 BRIGHT Bright, 285 FLASH Flash, 286 INVERSE Inverse, 287 OVER Over"},
        // The adventure's own BRIGHT at 284 and its own action at 287 stay.
        {{"DELETE FROM condacts WHERE canum BETWEEN 285 AND 287",
          "UPDATE condacts SET casubname = 'Mine' WHERE canum = 284",
          "INSERT INTO condacts (canum, caname, casubname) VALUES (285, 'BOLD', 'Bold'), "
          "(286, 'ITALIC', 'Italic'), (287, 'SPARKLE', 'Sparkle')"},
         "284 BRIGHT Mine, 285 FLASH Flash, 286 INVERSE Inverse, 287 SPARKLE Sparkle"},
    };
    for (const auto& c : cases) {
        write();
        for (const char* sql : c.setUp)
            exec(sql);
        run();
        EXPECT_EQ(value(names).CStr(), c.expected);
        EXPECT_EQ(value("SELECT count(*) FROM condacts WHERE caname = 'BOLD'").CLng(), 0);
        // 285 and 286 are FLASH and INVERSE in both cases; the added FLASH carries an empty
        // htmlpage rather than Null, and the added INVERSE a camaxval1 of 1.
        EXPECT_EQ(value("SELECT htmlpage FROM condacts WHERE canum = 285"), Variant(""));
        EXPECT_EQ(value("SELECT camaxval1 FROM condacts WHERE canum = 286").CLng(), 1);
    }
}

// The search minds case and replaces each match in the message: two matches give two ENTERs, Any
// Key and any Key are passed over, and a match later in the same text is still found.
TEST_F(CorrectionsTest, TheAnyKeyPromptSaysEnterWhereItIsWrittenInSmallLetters) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"Press any key, any key.", "Press ENTER, ENTER."},
        {"Press Any Key.", "Press Any Key."},
        {"Press any Key or any key.", "Press any Key or ENTER."},
    };
    for (const auto& c : cases) {
        fixtures::AdventureSpec story = baseStory();
        story.sysmess(16, c.before);
        write(story);
        run();
        EXPECT_EQ(value("SELECT smsgmsg FROM SystemMessages WHERE smsgnum = 16").CStr(), c.after);
    }
}

TEST_F(CorrectionsTest, TheDictionaryLosesDuplicatesAndGetsTheRightTableNames) {
    write();
    // These rows are exact copies apart from their keys, and one of each pair has to go. The row
    // added next as LOCNUM stays, so names that differ in case are not duplicates.
    exec("INSERT INTO Tables (TableKey, TableName, TableNum, FieldName, FieldType, FieldSize) "
         "SELECT 900 + rowid, TableName, TableNum, FieldName, FieldType, FieldSize FROM Tables "
         "WHERE TableNum = 1 AND FieldName IN ('LocNum', 'LocDesc')");
    exec("INSERT INTO Tables (TableKey, TableName, TableNum, FieldName, FieldType, FieldSize) "
         "VALUES (950, 'Locations', 1, 'LOCNUM', 'adSmallInt', 0)");
    // Table 11 is rightly called DataBases and keeps that name; 14 becomes Package again and 15
    // ProcDesc. The number decides, not the name the row holds.
    exec("UPDATE Tables SET TableName = 'DataBases' WHERE TableNum IN (11, 14)");
    exec("UPDATE Tables SET TableName = 'Messages' WHERE TableNum = 15");
    run();
    EXPECT_EQ(column("SELECT FieldName FROM Tables WHERE TableNum = 1 AND FieldName IN ('LocNum', "
                     "'LocDesc') ORDER BY TableKey"),
              (std::vector<QString>{"locnum", "locdesc", "LOCNUM"}));
    EXPECT_EQ(column("SELECT DISTINCT TableName FROM Tables WHERE TableNum IN (11, 14, 15) "
                     "ORDER BY TableNum"),
              (std::vector<QString>{"DataBases", "Package", "ProcDesc"}));
}

// The zero-length check runs whenever the loop passes 7, whatever made the
// stage run, and never before: a dictionary row without its column is
// passed over.
TEST_F(CorrectionsTest, ZeroLengthIsSetWhenTheLoopPassesSevenOnly) {
    // A pending correction 15 takes the loop past 7, so LocDesc accepts empty text afterwards; a
    // pending 2 ends the loop before 7 and the column stays as it was set.
    struct Case {
        const char* pending;
        QString label;
        bool allowed;
    } cases[] = {
        {"DELETE FROM condacts WHERE caname = 'FNTSIZE'", "V-15", true},
        {"UPDATE SystemMessages SET smsgmsg = 'any key' WHERE smsgnum = 16", "V-2", false},
    };
    for (const auto& c : cases) {
        fixtures::AdventureSpec story = baseStory();
        // The prompt is already in its corrected form, so the any-key correction doesn't become
        // pending beside the one a case sets up, and the single label expected below holds.
        story.sysmess(16, "Press ENTER.");
        write(story);
        cn->SetAllowZeroLength("Locations", "LocDesc", false);
        exec("INSERT INTO Tables (TableKey, TableName, TableNum, FieldName, FieldType, FieldSize) "
             "VALUES (990, 'Locations', 1, 'NoSuchColumn', 'adVarWChar', 10)");
        exec(c.pending);
        test::RecordingWindows& w = run();
        EXPECT_EQ(w.shown, std::vector<QString>{c.label});
        EXPECT_EQ(harness->ctx().startUp.strDBLevel, c.label);
        EXPECT_EQ(cn->Column("Locations", "LocDesc")->allowZeroLength, c.allowed) << c.pending;
    }
}

TEST_F(CorrectionsTest, LineBreaksBecomeTheMarkerWhereTheFirstRowHoldsThem) {
    // The kind of break found in the first row decides what is replaced in the whole column. With
    // CR LF in the first row, the second row's CR LF, lone CR and lone LF each become one marker,
    // so c, d, e and f are parted by three markers.
    struct Case {
        QString first, second;
        QString firstAfter, secondAfter;
    } cases[] = {
        {"a\r\nb", "c\r\nd\re\nf", "a" + kMarker + "b",
         "c" + kMarker + "d" + kMarker + "e" + kMarker + "f"},
        // A lone CR marks only CRs: the LF of a later pair stays.
        {"a\rb", "c\r\nd\ne", "a" + kMarker + "b", "c" + kMarker + "\nd\ne"},
        // Only the first row is looked at.
        {"ab", "c\r\nd", "ab", "c\r\nd"},
    };
    for (const auto& c : cases) {
        fixtures::AdventureSpec story;
        story.location(0, "");
        story.location(1, "");
        story.message("");
        write(story);
        // Stored as older versions wrote them.
        exec("UPDATE Locations SET locdesc = ?, locshortdesc = ? WHERE locnum = 0",
             {Variant(c.first), Variant("x\r\ny")});
        exec("UPDATE Locations SET locdesc = ? WHERE locnum = 1", {Variant(c.second)});
        exec("UPDATE Messages SET msgmsg = ?", {Variant("m\r\nn")});
        // A description without a value has nothing to convert.
        exec("UPDATE Flags SET flgdesc = NULL");
        exec("UPDATE Flags SET flgdesc = 'p' || char(13) || 'q' WHERE flgnum = 0");
        exec("UPDATE Flags SET flgdesc = NULL WHERE flgnum = 0");
        run();
        EXPECT_EQ(column("SELECT locdesc FROM Locations ORDER BY locnum"),
                  (std::vector<QString>{c.firstAfter, c.secondAfter}));
        // The short description is not converted, although it holds CR LF. The message is, even in
        // the case where the first location holds no break, since its column is judged by its own
        // first row.
        EXPECT_EQ(value("SELECT locshortdesc FROM Locations WHERE locnum = 0").CStr(), "x\r\ny");
        EXPECT_EQ(value("SELECT msgmsg FROM Messages").CStr(), "m" + kMarker + "n");
    }
}

TEST_F(CorrectionsTest, TheOldMarkerBecomesTheCurrentOneInEveryListedColumn) {
    const QString old = QString(kOldChr);
    fixtures::AdventureSpec story = baseStory();
    // Two markers in one text show that more than the first is replaced; the description beside it
    // is made Null below and must stay Null, not become an empty string.
    story.location(2, "plain", "a" + old + "b" + old + "c");
    story.message(0, "m" + old + "n");
    write(story);
    exec("UPDATE Locations SET locdesc = NULL WHERE locnum = 2");
    exec("UPDATE Adventure SET AdvDesc = ?, Author = ?", {Variant("d" + old), Variant("e" + old)});
    EXPECT_FALSE(run().shown.empty());
    EXPECT_EQ(value("SELECT locshortdesc FROM Locations WHERE locnum = 2").CStr(),
              "a" + kMarker + "b" + kMarker + "c");
    EXPECT_TRUE(value("SELECT locdesc FROM Locations WHERE locnum = 2").IsNull());
    EXPECT_EQ(value("SELECT msgmsg FROM Messages").CStr(), "m" + kMarker + "n");
    EXPECT_EQ(value("SELECT AdvDesc FROM Adventure").CStr(), "d" + kMarker);
    // Not a description column.
    EXPECT_EQ(value("SELECT Author FROM Adventure").CStr(), "e" + old);
}

TEST_F(CorrectionsTest, FontSizeAndColoursBecomeValuesTheCodesAndPaletteKnow) {
    // Paper may be either white, but bright white as ink becomes PaletteColor(7). A colour the
    // palette doesn't know falls back to white for paper and to 0 for ink.
    const int32_t white = PaletteColor(7), brightWhite = PaletteColor(15), odd = 0x123456;
    struct Case {
        int32_t paper, ink;
        int fontSize;
        bool pending;
        int32_t paperAfter, inkAfter;
        int fontSizeAfter;
    } cases[] = {
        {white, 0, 10, false, white, 0, 10},
        {brightWhite, 0, 10, false, brightWhite, 0, 10},
        {white, brightWhite, 10, true, white, white, 10},
        {white, odd, 10, true, white, 0, 10},
        {odd, 0, 10, true, white, 0, 10},
        {white, 0, 130, true, white, 0, 5},
        {white, 0, 9, true, white, 0, 8}, // code 9 is removed below
    };
    for (const auto& c : cases) {
        write();
        // FontSize can name a code, and the correction then works from that code's own size: 130
        // is a code of size 5 and becomes 5, while 9 no longer names a code and becomes 8.
        exec("DELETE FROM Codes WHERE CodeNum = 9");
        // Font is set to a number so that the correction of font names has nothing to do and
        // pending reflects the values of the case alone.
        exec("UPDATE Adventure SET BackColor = ?, TextColor = ?, FontSize = ?, Font = 1",
             {Variant::FromLong(c.paper), Variant::FromLong(c.ink), Variant(c.fontSize)});
        EXPECT_EQ(!run().shown.empty(), c.pending) << c.paper << " " << c.ink << " " << c.fontSize;
        EXPECT_EQ(value("SELECT BackColor FROM Adventure").CLng(), c.paperAfter);
        EXPECT_EQ(value("SELECT TextColor FROM Adventure").CLng(), c.inkAfter);
        EXPECT_EQ(value("SELECT FontSize FROM Adventure").CLng(), c.fontSizeAfter);
    }
}

// A font kept by name becomes the number of its code while the export
// version the adventure last saw is below 4.0.0, compared as text; a Null
// version leaves the name.
TEST_F(CorrectionsTest, AFontNameBecomesItsCodeBelowExportVersionFour) {
    // Text comparison goes character by character, so 10.0.0 is below 4.0.0 because 1 comes before
    // 4, and the empty version is below both. A comparison with Null doesn't hold, which leaves
    // the name.
    struct Case {
        std::optional<QString> version;
        bool converted;
    } cases[] = {
        {"3.5.0", true},  {"", true},       {"10.0.0", true},
        {"4.0.0", false}, {"4.1.0", false}, {std::nullopt, false},
    };
    for (const auto& c : cases) {
        const QString label = c.version.value_or("<null>");
        write();
        const QString name = value("SELECT fontname FROM Codes WHERE codenum = 2").CStr();
        ASSERT_FALSE(name.isEmpty());
        exec("UPDATE Adventure SET Font = ?", {Variant(name)});
        exec("UPDATE System SET sysexportversion = ?",
             {c.version ? Variant(*c.version) : Variant::Null()});
        // A font kept by name is found pending in each case, even where the version then prevents
        // the change.
        EXPECT_FALSE(run().shown.empty()) << label.toStdString();
        EXPECT_EQ(value("SELECT Font FROM Adventure").CStr(), c.converted ? "2" : name)
            << label.toStdString();
    }
}

// The fonts correction copies the size of the code that the adventure's
// size names into the adventure row. A size the row refuses is the
// definitions file's where the file's line gave the code that size (the
// reading fits every code's size to the row, so only a reading that did not
// would let one through), and the adventure's own where the file says
// otherwise.
TEST_F(CorrectionsTest, ACopiedValueTheRowRefusesIsBlamedOnTheLineItCameFrom) {
    // Splitting at LF leaves the CR at the end of a line, so the replacement line below ends in
    // one too and the joined file keeps its line ends. The index at is that of the line for code
    // 20, and the test stops if the file has none.
    const QList<QByteArray> shipped = test::ReadAllBytes(test::kShippedDefinitions).split('\n');
    qsizetype at = -1;
    for (qsizetype i = 0; i < shipped.size(); ++i)
        if (shipped[i].startsWith("20|Reed Organ|")) at = i;
    ASSERT_GE(at, 0);
    const QString ini = folder.file("Vostry.ini");
    for (const bool fromTheFile : {true, false}) {
        SCOPED_TRACE(fromTheFile);
        QList<QByteArray> lines = shipped;
        if (fromTheFile) lines[at] = "20|Reed Organ||70000|||0|\r";
        test::WriteAllBytes(ini, lines.join('\n'));
        write();
        // The code's row holds 70000 in both rounds; what differs is whether the definitions file
        // says so too. FontSize 20 names this code, so the correction tries to copy 70000 to the
        // adventure row, whose column has 16 bits. The blame must follow the source: the file and
        // its line in the first round, the adventure in the second.
        exec("DELETE FROM Codes WHERE CodeNum = 20");
        exec("INSERT INTO Codes (CodeNum, VoiceName, FontName, FontSize) "
             "VALUES (20, 'Reed Organ', '', 70000)");
        exec("UPDATE Adventure SET FontSize = 20");
        cn.reset();
        // run() is not used because the session's definitions have to be replaced between building
        // the harness and starting the stage.
        test::UpgradeHarness h(path, ini);
        h.ctx().db.strDBPassword = fixtures::DerivedPassword(path);
        // The file as read, without its fitting.
        h.session().definitions = definitions::ParseDefinitions(ini, {});
        try {
            DoDBCorrections(h.session(), path, true);
            ADD_FAILURE() << "the correction stored 70000 into a 16-bit column";
        } catch (const RuntimeError& e) {
            // Line numbers in the message count from one, at from zero.
            const QString line = QStringLiteral("Definitions file \"%1\", section \"::ZUNCODES\", "
                                                "line %2: a value of the line cannot be stored")
                                     .arg(ini)
                                     .arg(at + 1);
            EXPECT_TRUE(e.Description().contains("\"Correcting Database\" stopped"))
                << e.Description().toStdString();
            EXPECT_EQ(e.Description().contains(line), fromTheFile) << e.Description().toStdString();
            EXPECT_EQ(e.Kind() == ErrorKind::DefinitionsFile, fromTheFile);
            EXPECT_EQ(e.Description().contains("ask the adventure's author"), !fromTheFile)
                << e.Description().toStdString();
        }
        h.ctx().db.CloseDatabase();
        cn = std::make_unique<db::Connection>();
        cn->Open(path, fixtures::DerivedPassword(path));
        EXPECT_EQ(value("SELECT FontSize FROM Adventure").CLng(), 20);
    }
}

TEST_F(CorrectionsTest, TheTableTreeGetsTheMissingEntriesOfTheDefinitionsFile) {
    write();
    // Two entries are missing and one is present but renamed. The missing ones come back from the
    // definitions file, while Messages keeps Mine: a present entry is not overwritten.
    exec("DELETE FROM Databases WHERE DBName = 'Characters' OR dbnum = 1");
    exec("UPDATE Databases SET dbtreename = 'Mine' WHERE dbnum = 2");
    run();
    EXPECT_EQ(column("SELECT DBName || '|' || dbtreename || '|' || dbtreeiconkey || '|' || "
                     "dbtreesort || '|' || dbtreeparent || '|' || dbtreekey || '|' || "
                     "dbtreeiconname FROM Databases WHERE dbnum IN (1, 2) ORDER BY dbnum"),
              (std::vector<QString>{"Locations|Locations|table|1|root|T1|table",
                                    "Messages|Mine|table|2|root|T2|table"}));
    EXPECT_EQ(value("SELECT count(*) FROM Databases WHERE DBName = 'Characters'").CLng(), 1);
}

TEST_F(CorrectionsTest, TheSpecialFontSizesAreAdded) {
    write();
    exec("DELETE FROM Codes WHERE CodeNum > 127");
    run();
    // 128 to 144 are 17 codes, matching the 17 sizes listed. The count that follows has no upper
    // bound, so it would also notice a nameless code added beyond 144.
    EXPECT_EQ(value("SELECT group_concat(FontSize, ',') FROM (SELECT FontSize FROM Codes WHERE "
                    "CodeNum BETWEEN 128 AND 144 ORDER BY CodeNum)")
                  .CStr(),
              "4,5,5,6,6,7,7,8,8,9,10,10,11,11,12,12,13");
    EXPECT_EQ(value("SELECT count(*) FROM Codes WHERE CodeNum > 127 AND FontName = '' AND "
                    "VoiceName = ''")
                  .CLng(),
              17);
}

// Each invalid description column is listed once under the heading; tags
// count only where descriptions may hold them, and a description without a
// value is valid. Nothing is written.
TEST_F(CorrectionsTest, InvalidDescriptionsAreListedInTheReport) {
    fixtures::AdventureSpec story = baseStory();
    // Location 7 fails in both columns, with one unmatched opening bracket in each, and so gives
    // two lines in the report, while the marker in its text is no error. Location 8 and the
    // message hold a tag where tags are allowed; the same tag in a flag description is an error.
    story.location(7, "fine" + kMarker + "a<b", "also<bad");
    story.location(8, "<ink=3>fine", "");
    story.message("<ink=3>tagged");
    story.sysmess(3, "&lonely");
    story.sysmess(4, "&gt;&amp; escaped");
    write(story);
    exec("UPDATE Flags SET flgdesc = '<ink=3>tagged' WHERE flgnum = 5");
    exec("UPDATE Flags SET flgdesc = NULL WHERE flgnum = 6");
    exec("UPDATE Locations SET locshortdesc = NULL WHERE locnum = 8");
    // The word is one character over the limit of 30, and the last line of the report shows that
    // ProcDesc is checked after the flags.
    exec("INSERT INTO ProcDesc (PMsgNum, PMsgMsg) VALUES (4, ?)",
         {Variant(QString(31, QLatin1Char('w')))});
    exec("INSERT INTO ProcDesc (PMsgNum, PMsgMsg) VALUES (5, NULL)");
    cn.reset();
    const auto before = test::TableChecksums(path);
    test::RecordingWindows& w = run();
    // Finding errors is enough to show the label and the report, but correction 21 changes no row,
    // as the checksums at the end prove.
    EXPECT_EQ(w.shown, std::vector<QString>{"V-21"});
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_EQ(w.reports[0].first, "Description Errors");
    const QString expected = "Below is a listing of descriptions which do not\r\n"
                             "meet current validation.\r\n"
                             "Possible reasons could be:\r\n"
                             "     1. Use of & without a matching ;.\r\n"
                             "     2. Use of < without matching > or a > by itself.\r\n"
                             "     3. An invalid tag (tags use <>).\r\n"
                             "     4. An invalid Entity (Entities use &;).\r\n"
                             "     5. A Tag used inproperly.\r\n"
                             "     6. A word which is too long (over 30 characters).\r\n"
                             "        (A word is anything delimited by spaces with the Tags\r\n"
                             "        and Entities removed.)\r\n"
                             "\r\n"
                             "For further information on the above, see the Help in Vostry.\r\n"
                             "\r\n"
                             "Location 7 field locdesc\r\n"
                             "Location 7 field locshortdesc\r\n"
                             "System Message 3 field smsgmsg\r\n"
                             "Flag Description 5 field flgdesc\r\n"
                             "Process Description 4 field pmsgmsg\r\n";
    EXPECT_EQ(w.reports[0].second, expected);
    EXPECT_EQ(harness->ctx().startUp.strStatusText, expected);
    cn.reset();
    EXPECT_EQ(test::TableChecksums(path), before);
}

// A character-set tag value is checked in the mode the adventure itself
// stores, whatever mode the engine was left in.
TEST_F(CorrectionsTest, DescriptionsAreCheckedInTheAdventuresOwnCharacterSetMode) {
    for (bool charSets : {true, false}) {
        fixtures::AdventureSpec story = baseStory();
        story.charSets = charSets;
        // Character set 7 exists in both rounds, so the tag's value is valid when the adventure
        // uses character sets and gives a report when it doesn't. The engine is left in the
        // opposite mode each time; a check that went by the engine would turn both results round.
        story.character(7, 65, "0,0,0,0,0,0,0,0", "Seven");
        story.location(3, "<font=7>Hi");
        write(story);
        engineCharSets = !charSets;
        EXPECT_EQ(run().reports.size(), charSets ? 0u : 1u) << charSets;
    }
}

TEST_F(CorrectionsTest, AnAdventureOfUnknownTypeAsksForItsType) {
    for (const char* type : {"Unknwn", "Vostry"}) {
        fixtures::AdventureSpec story = baseStory();
        story.type = type;
        write(story);
        EXPECT_EQ(run().setups, QString(type) == "Unknwn" ? 1 : 0) << type;
    }
}

// A numeric stream that still holds a location keyword is compiled again
// from its text, the keyword as its number; a text that names an unknown
// condact is left as it is, and the other entries are still repaired.
TEST_F(CorrectionsTest, LocationKeywordsInNumericStreamsAreCompiledAgain) {
    fixtures::AdventureSpec story = baseStory();
    // One entry in each of three process tables: 0 is sound and must keep its stream, 1 can be
    // compiled again, and 2 names an unknown condact. With a different estype for each, the
    // statements below can pick them out.
    story.entry(0, "lamp", "_", "PRESENT 0 DONE");
    story.entry(1, "lamp", "_", "DONE");
    story.entry(2, "lamp", "_", "DONE");
    write(story);
    // The stored stream has CARRIED where a number belongs. The repair rewrites both columns: the
    // text becomes PUTO 254 DONE, its double blank reduced to one, and the stream is compiled from
    // the text, so the old numbers in it don't matter.
    exec("UPDATE ProcessTables SET CondActs = 'PUTO  CARRIED DONE', "
         "NumericCondActs = '209 CARRIED 213' WHERE estype = 1");
    exec("UPDATE ProcessTables SET CondActs = 'FROBNICATE 3 HERE', "
         "NumericCondActs = '999 3 HERE' WHERE estype = 2");
    // Numbers are read from the adventure's own condacts, so the expectation doesn't depend on the
    // 209 and 213 written above.
    const QString putoNumber = value("SELECT canum FROM condacts WHERE caname = 'PUTO'").CStr();
    const QString doneNumber = value("SELECT canum FROM condacts WHERE caname = 'DONE'").CStr();
    run();
    EXPECT_EQ(column("SELECT CondActs || '|' || NumericCondActs FROM ProcessTables "
                     "WHERE estype IN (1, 2) ORDER BY estype"),
              (std::vector<QString>{"PUTO 254 DONE|" + putoNumber + " 254 " + doneNumber,
                                    "FROBNICATE 3 HERE|999 3 HERE"}));
    EXPECT_EQ(value("SELECT NumericCondActs FROM ProcessTables WHERE estype = 0").CStr(),
              value("SELECT canum FROM condacts WHERE caname = 'PRESENT'").CStr() + " 0 " +
                  doneNumber);
}
