// SPDX-License-Identifier: MIT
#include "condacts/file_size_limit.h"
#include "condacts/save_files.h"
#include "condacts/scripted_window.h"
#include "output/output_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace vostry {
namespace {

using test::OutputHarness;
using test::ScriptedWindow;

// The rejection of a file that holds no game of this adventure: the
// runtime's words, the file, and what to do.
QString invalid(const QString& path) {
    // The tests compare this text with the whole error list, so a changed word, a second message
    // or another path makes them fail.
    return "Invalid Save File for this Adventure: \"" + path +
           "\" holds no game saved in this adventure. Choose a game saved in this adventure "
           "(*.sav).";
}

// The folder is fixed at build time through the macro, so the tests find the golden files from
// whichever directory they are started in.
QString goldenPath(const QString& name) {
    return QStringLiteral(VOSTRY_SOURCE_DIR) + QStringLiteral("/tests/condacts/golden/") + name;
}

// An adventure of seven location rows (0 to 5 and the default-picture row),
// three objects and 1025 flags, saved under the name "MYGAME".
fixtures::AdventureSpec gameStory(const QString& saveName = QStringLiteral("MYGAME")) {
    // The counts matter beyond this function: fillPattern has live places for three objects only,
    // and the line numbers and value positions used for damaging the golden file follow from this
    // story.
    fixtures::AdventureSpec story;
    story.saveName = saveName;
    story.object("A lamp", "", "", 0);
    story.object("A key", "", "", 1);
    story.object("A coin", "", "", 2);
    return story;
}

// The values golden/game.sav holds, in every column of the history (and in
// the cells a save file does not carry, which must not travel).
void fillPattern(EngineState& st) {
    // Column 0 is the live game and columns 1 to 10 are its history. Each cell gets a value
    // computed from its column and row, so columns or rows that were swapped in writing or reading
    // would show up against the golden file.
    for (int c = 0; c <= 10; ++c) {
        for (int n = 0; n <= st.LastConnectionRow(); ++n) {
            // Marks alternate between the two values a save may hold, 0 and 1: column 3, row 2
            // gives 5 % 2 = 1.
            st.intConnections(c, n, 0) = static_cast<int16_t>((c + n) % 2);
            st.intConnections(c, n, 1) = 99; // an exit count: not saved
        }
        // The live objects take 254, 253 and 252, numbers above every location. The history cycles
        // through the locations 0 to 5: column 3, object 1 gives (9 + 1) % 6 = 4. The array has
        // three entries, so a state with more objects would read past its end.
        for (int n = 0; n < st.ObjectCount(); ++n) {
            static const int16_t kLive[] = {254, 253, 252};
            st.intObjects(c, n, 0) = c == 0 ? kLive[n] : static_cast<int16_t>((c * 3 + n) % 6);
            st.intObjects(c, n, 1) = 77; // a weight: not saved
        }
        // The remainder spreads the flags over -255 to 255, negative values included: column 2,
        // flag 100 gives 762 % 511 - 255 = -4.
        for (int f = 0; f < st.FlagCount(); ++f)
            st.intFlags(c, f) = static_cast<int16_t>((c * 31 + f * 7) % 511 - 255);
        // The flags the engine keeps itself hold what it can give them.
        st.intFlags(c, flag::ObjectsCarried) = static_cast<int16_t>(c);
        // These assignments must follow the loop over the flags, because the formula can give a
        // negative turn count or location, and loading refuses those. Column 10 ends with 200
        // here, 10 in the high counter, location 4 and script state 2.
        st.intFlags(c, flag::TurnsLow) = static_cast<int16_t>(c * 20);
        st.intFlags(c, flag::TurnsHigh) = static_cast<int16_t>(c);
        st.intFlags(c, flag::Location) = static_cast<int16_t>(c % 6);
        st.intFlags(c, flag::ScriptState) = static_cast<int16_t>(c % 4);
    }
    // The formula stays within 255 of zero, so these two cells carry the ends of the 16-bit range
    // into the file. One is the last flag of the live column, the other lies in the last history
    // column.
    st.intFlags(0, 1024) = 32767;
    st.intFlags(10, 1023) = -32768;
}

// Everything LOAD could change.
struct Snapshot {
    // The vectors are copies, so a snapshot keeps its values while the game it was taken from
    // plays on.
    std::vector<int16_t> flags, objects, connections, ramFlags, ramObjects, ramVisited;
    bool restart;
    // The comparison takes in each member, restart included. A test in which the restart switch
    // may change has to level that member first.
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const EngineState& st) {
    // The order must follow the members of Snapshot. Six of them have the same type, so two
    // swapped entries would compile and merely mislabel the data.
    return {st.intFlags.Elements(),
            st.intObjects.Elements(),
            st.intConnections.Elements(),
            st.intRamFlags.Elements(),
            st.intRamObjLocs.Elements(),
            st.intRamVisited.Elements(),
            st.blnRestart};
}

// A game with its window attached and a folder for its files.
struct SaveGame {
    // The body runs after all members are built, so the window exists when it is attached,
    // although it is declared after the harness. The pattern is written last and is what a test
    // starts from.
    explicit SaveGame(const fixtures::AdventureSpec& story = gameStory()) : h(story) {
        h.ca().AttachWindow(window);
        fillPattern(h.state());
    }
    int16_t save(const std::optional<QString>& path) {
        // The answer must be queued before the command runs, because DoSave asks the window for a
        // file in the middle of its work. An empty optional plays the player who cancels.
        window.files.push_back(path);
        // Starting from 0 makes the result readable: 0 means that the table goes on, -1 that the
        // command ended it.
        int16_t done = 0;
        h.ca().DoSave(done);
        return done;
    }
    int16_t load(const std::optional<QString>& path) {
        window.files.push_back(path);
        int16_t done = 0;
        h.ca().DoLoad(done);
        return done;
    }
    QString file(const QString& name) const { return folder.file(name); }

    test::TempFolder folder;
    OutputHarness h;
    ScriptedWindow window;
};

// This is the one test that pins the written bytes. The others build on the same golden file, so a
// change of format has to be made there as well as in the code.
TEST(SaveFiles, SaveWritesTheGoldenFileThroughTheSaveDialog) {
    SaveGame g;
    const QString path = g.file("game.sav");
    const int16_t done = g.save(path);
    EXPECT_EQ(test::ReadAllBytes(path), test::ReadAllBytes(goldenPath("game.sav")));
    ASSERT_EQ(g.window.requests.size(), 1u);
    const FileDialogRequest& r = g.window.requests[0];
    EXPECT_EQ(r.title, "Save as a Vostry Save File");
    EXPECT_EQ(r.filter, "Vostry Save File|*.sav");
    EXPECT_EQ(r.defaultExt, "*.sav");
    EXPECT_EQ(r.proposedName, "MYGAME.sav");
    EXPECT_TRUE(r.save);
    // Saved: the location is described again, and the table ends.
    EXPECT_EQ(done, -1);
    EXPECT_TRUE(g.h.state().FlagIsNotZero(flag::DescriptionRequested));
    EXPECT_TRUE(g.window.errors.isEmpty());
}

TEST(SaveFiles, LoadRestoresEveryColumnButKeepsTheTraceAndScriptFlags) {
    SaveGame g;
    EngineState& st = g.h.state();
    // Taken before the save, since a successful save itself sets the description flag in the live
    // game.
    const Snapshot saved = snapshot(st);
    const QString path = g.file("game.sav");
    g.save(path);
    st.DoClear(flag::DescriptionRequested);

    // Play on: every saved cell changes, and so do the trace switches.
    for (int16_t& v : st.intFlags.Elements())
        v = 5;
    // Only plane 0 is changed, the part a file carries. The exit counts of 99 and the weights of
    // 77 stay, so the final comparison also shows that loading did not touch them.
    for (int c = 0; c <= 10; ++c) {
        for (int n = 0; n <= st.LastConnectionRow(); ++n)
            st.intConnections(c, n, 0) = 3;
        for (int n = 0; n < st.ObjectCount(); ++n)
            st.intObjects(c, n, 0) = 4;
    }
    // Two values that differ from each other and from the 5 given to the other flags, so a mix-up
    // of the switches would be seen.
    st.SetFlagValue(flag::Trace1, 0);
    st.SetFlagValue(flag::Trace2, 9);

    const int16_t done = g.load(path);
    EXPECT_EQ(done, -1);
    EXPECT_TRUE(st.FlagIsNotZero(flag::DescriptionRequested));
    EXPECT_EQ(g.window.requests.back().title, "Open Existing Vostry Save File");
    EXPECT_FALSE(g.window.requests.back().save);
    // The trace switches keep their live values; their history is the file's.
    EXPECT_EQ(st.Flag(flag::Trace1), 0);
    EXPECT_EQ(st.Flag(flag::Trace2), 9);
    // The elements lie column by column with 1025 flags in each, so column 3 starts at 3 * 1025.
    // An index without such an offset, as used below, reads the live column.
    EXPECT_EQ(st.intFlags(3, flag::Trace1), saved.flags[3 * 1025 + flag::Trace1]);
    // So does the script flag: it follows the files that are open.
    EXPECT_EQ(st.Flag(flag::ScriptState), 5);
    // The flags that loading is meant to leave different from the file are set back by hand. After
    // that one comparison can cover the rest of the state, history included.
    st.SetFlagValue(flag::ScriptState, saved.flags[flag::ScriptState]);
    st.SetFlagValue(flag::Trace1, saved.flags[flag::Trace1]);
    st.SetFlagValue(flag::Trace2, saved.flags[flag::Trace2]);
    st.DoClear(flag::DescriptionRequested);
    st.SetFlagValue(flag::DescriptionRequested, saved.flags[flag::DescriptionRequested]);
    EXPECT_TRUE(snapshot(st) == saved);
    EXPECT_TRUE(g.window.errors.isEmpty());
}

TEST(SaveFiles, ASaveNameWithCommasComesBackWhole) {
    // The name goes into the header with its commas as they are, which gives seven fields where a
    // plain name gives five. The name is what stands between the format word and the last three
    // numbers.
    SaveGame g(gameStory("A,B,C"));
    const QString path = g.file("commas.sav");
    g.save(path);
    EXPECT_TRUE(test::ReadAllBytes(path).startsWith("Vostry,A,B,C,10,10,1024\r\n10\r\n"));
    // The file holds another value for this flag: 200 * 7 = 1400, 1400 % 511 = 378, and 378 - 255
    // = 123. Finding 123 afterwards proves that the load happened.
    g.h.state().SetFlagValue(200, 1);
    EXPECT_EQ(g.load(path), -1);
    EXPECT_TRUE(g.window.errors.isEmpty());
    EXPECT_EQ(g.h.state().Flag(200), (0 * 31 + 200 * 7) % 511 - 255);
}

TEST(SaveFiles, CancelLeavesTheGameAsItWas) {
    SaveGame g;
    EngineState& st = g.h.state();
    const Snapshot before = snapshot(st);
    const int16_t saveDone = g.save(std::nullopt);
    const int16_t loadDone = g.load(std::nullopt);
    EXPECT_EQ(saveDone, 0);
    EXPECT_EQ(loadDone, 0);
    // The restart switch is part of the comparison and is not levelled, so a cancelled dialog must
    // leave it alone too.
    EXPECT_TRUE(snapshot(st) == before);
    EXPECT_TRUE(g.window.errors.isEmpty());
    EXPECT_TRUE(QDir(g.folder.path()).isEmpty());
}

// ---- damaged files ----

struct Damage {
    // The name becomes part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    QByteArray (*apply)(QByteArray);
};

QByteArray replaceLine(QByteArray file, int index, const QByteArray& line) {
    // Splitting at the line feed leaves the carriage return at the end of each line, which is why
    // the new line gets one. The empty piece after the last line feed makes the join restore the
    // final line end.
    QList<QByteArray> lines = file.split('\n');
    lines[index] = line + "\r";
    return lines.join('\n');
}

// The file with value n of line index (0-based) replaced.
QByteArray replaceValue(QByteArray file, int index, int n, const QByteArray& value) {
    // The carriage return is taken off before the split at commas and put back afterwards;
    // otherwise replacing the last value of a line would lose it. Both indexes must exist in the
    // file.
    QList<QByteArray> lines = file.split('\n');
    QList<QByteArray> values = lines[index].chopped(1).split(',');
    values[n] = value;
    lines[index] = values.join(',') + "\r";
    return lines.join('\n');
}

// Lines of the golden file (0-based): the marks of column c, the objects of
// column c, the flags of column c.
constexpr int marksLine(int c) {
    return 2 + c;
}
constexpr int objectsLine(int c) {
    return 13 + c;
}
constexpr int flagsLine(int c) {
    return 24 + c;
}

// Each entry spoils the golden file in one way. The replacements of -255 need a comma on both
// sides, so they skip the first value of a line and hit later ones; the pattern yields -255
// wherever its sum is a multiple of 511, as 73 * 7 is. Location 6 is refused although a connection
// row 6 exists, since that row is the default picture's. An object at 6 is refused because places
// end at 5 and objects at 2.
const Damage kDamages[] = {
    {"EmptyFile", [](QByteArray) { return QByteArray(); }},
    {"ExtraLine", [](QByteArray f) { return f + "0\r\n"; }},
    {"TwoExtraEmptyLines", [](QByteArray f) { return f + "\r\n\r\n"; }},
    {"EmptyLineInTheMiddle",
     [](QByteArray f) { return f.replace("\r\n10\r\n", "\r\n10\r\n\r\n"); }},
    {"NoFinalLineEnd", [](QByteArray f) { return f.chopped(2); }},
    {"LetterInAMark", [](QByteArray f) { return replaceLine(f, 2, "0,1,0,x,0,1,0"); }},
    {"LetterInAFlag", [](QByteArray f) { return f.replace(",-255,", ",-2S5,"); }},
    {"ValueOutside16Bits", [](QByteArray f) { return f.replace(",-255,", ",40000,"); }},
    {"EmptyValue", [](QByteArray f) { return replaceLine(f, 13, "254,,252"); }},
    {"ShortObjectLine", [](QByteArray f) { return replaceLine(f, 13, "254,253"); }},
    {"FourHeaderFields", [](QByteArray f) { return replaceLine(f, 0, "Vostry,MYGAME,10,10"); }},
    {"SaveNameInOtherCase",
     [](QByteArray f) { return replaceLine(f, 0, "Vostry,mygame,10,10,1024"); }},
    {"OtherSaveName", [](QByteArray f) { return replaceLine(f, 0, "Vostry,OTHER,10,10,1024"); }},
    {"FormatWordInOtherCase",
     [](QByteArray f) { return replaceLine(f, 0, "vostry,MYGAME,10,10,1024"); }},
    {"ObjectBoundNotTen",
     [](QByteArray f) { return replaceLine(f, 0, "Vostry,MYGAME,2,10,1024"); }},
    {"LocationBoundNotTen",
     [](QByteArray f) { return replaceLine(f, 0, "Vostry,MYGAME,10,6,1024"); }},
    {"OtherFlagCount", [](QByteArray f) { return replaceLine(f, 0, "Vostry,MYGAME,10,10,1023"); }},
    {"LetterInTheHeader",
     [](QByteArray f) { return replaceLine(f, 0, "Vostry,MYGAME,1O,10,1024"); }},
    {"DepthEleven", [](QByteArray f) { return replaceLine(f, 1, "11"); }},
    // Values the game can never hold; a turn counter of 32767 would end the
    // program at the next turn, a location outside the adventure at the
    // next description.
    {"TurnCounterAtTheTop",
     [](QByteArray f) { return replaceValue(f, flagsLine(0), flag::TurnsLow, "32767"); }},
    {"LocationPastTheLast",
     [](QByteArray f) { return replaceValue(f, flagsLine(0), flag::Location, "6"); }},
    {"NegativeLocationInTheHistory",
     [](QByteArray f) { return replaceValue(f, flagsLine(10), flag::Location, "-1"); }},
    {"ObjectOutsideTheAdventure",
     [](QByteArray f) { return replaceValue(f, objectsLine(0), 1, "6"); }},
    {"MarkTwo", [](QByteArray f) { return replaceValue(f, marksLine(4), 3, "2"); }},
};

// The fixture holds nothing: each case builds its own game, so no damage can affect the next case.
class DamagedSaveFile : public testing::TestWithParam<Damage> {};

TEST_P(DamagedSaveFile, IsRejectedWithTheGameUnchanged) {
    SaveGame g;
    EngineState& st = g.h.state();
    const QString path = g.file("damaged.sav");
    test::WriteAllBytes(path, GetParam().apply(test::ReadAllBytes(goldenPath("game.sav"))));
    // Cleared first, so that finding it set after the load shows that the rejection did it.
    st.blnRestart = false;
    for (int16_t& v : st.intFlags.Elements())
        v = 1; // unlike anything in the file
    st.DoClear(flag::DescriptionRequested);
    // Taken after the preparations above, so that they do not count as changes made by the load.
    Snapshot before = snapshot(st);

    const int16_t done = g.load(path);
    EXPECT_EQ(g.window.errors, QStringList{invalid(path)});
    // A rejected file ends the table just as a good one does. The difference is that no
    // description is requested and the restart switch is set.
    EXPECT_EQ(done, -1); // the table ends
    EXPECT_TRUE(st.FlagIsZero(flag::DescriptionRequested));
    EXPECT_TRUE(st.blnRestart);
    // The one difference a rejection may make is written into the expected state, and everything
    // else must match exactly.
    before.restart = true;
    EXPECT_TRUE(snapshot(st) == before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSaveFile, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFiles, AFileCutAnywhereIsRejected) {
    const QByteArray whole = test::ReadAllBytes(goldenPath("game.sav"));
    // Each line cut in its middle, and the file cut after each whole line.
    std::vector<qsizetype> cuts;
    for (qsizetype i = 0, start = 0; i < whole.size(); ++i) {
        if (whole[i] != '\n') continue;
        // Here i is the position of the line feed. For the line holding 10, start + 3 is the line
        // feed and 3 / 2 = 1, so the cut leaves just the digit 1.
        cuts.push_back(start + (i - start) / 2);
        // The cut after the last line is left out, because it would give the complete file, which
        // loads.
        if (i + 1 < whole.size()) cuts.push_back(i + 1);
        start = i + 1;
    }
    // There are 35 lines with two cuts each, less the one after the end: 69. The check fails if
    // the golden file gains or loses a line.
    ASSERT_EQ(cuts.size(), 35u * 2 - 1);
    SaveGame g;
    const QString path = g.file("cut.sav");
    const Snapshot before = snapshot(g.h.state());
    for (qsizetype cut : cuts) {
        test::WriteAllBytes(path, whole.left(cut));
        // One game serves all the cuts, so the message of the previous cut has to go before the
        // next one is counted.
        g.window.errors.clear();
        g.load(path);
        EXPECT_EQ(g.window.errors, QStringList{invalid(path)}) << "cut at " << cut;
    }
    Snapshot after = snapshot(g.h.state());
    // The rejections set the restart switch, which is not the subject here, so it is levelled
    // before the comparison.
    after.restart = before.restart;
    EXPECT_TRUE(after == before);
}

TEST(SaveFiles, OneEmptyLineAfterTheLastIsAccepted) {
    SaveGame g;
    const QString path = g.file("edited.sav");
    // One extra line end is the limit: the damaged case with two of them is rejected.
    test::WriteAllBytes(path, test::ReadAllBytes(goldenPath("game.sav")) + "\r\n");
    g.h.state().SetFlagValue(200, 1);
    EXPECT_EQ(g.load(path), -1);
    EXPECT_TRUE(g.window.errors.isEmpty());
    EXPECT_EQ(g.h.state().Flag(200), (0 * 31 + 200 * 7) % 511 - 255);
}

// Which values a save file may hold: at the edges of what the game can hold
// and just past them.
struct Meaning {
    // The setter changes one value in a fresh state, and the last member says whether a file with
    // that value must be accepted.
    const char* name;
    void (*set)(EngineState&);
    bool possible;
};

// Most limits come as a pair, the last accepted value and the first refused one. With nine
// objects, place 8 is the highest object and 9 is nothing. The gap reaches up to 251, while 252 to
// 254 occur in the golden file and load. Several cases write to columns other than 0, which shows
// that the history is checked as strictly as the live game.
const Meaning kMeanings[] = {
    {"LastLocation", [](EngineState& st) { st.SetFlagValue(flag::Location, 5); }, true},
    {"PastTheLastLocation", [](EngineState& st) { st.SetFlagValue(flag::Location, 6); }, false},
    {"ObjectAtTheLastLocation", [](EngineState& st) { st.intObjects(3, 0, 0) = 5; }, true},
    // Location and container numbers share one space: the highest object
    // is a place too.
    {"ObjectInTheLastObject", [](EngineState& st) { st.intObjects(0, 0, 0) = 8; }, true},
    {"ObjectPastTheLastObject", [](EngineState& st) { st.intObjects(0, 0, 0) = 9; }, false},
    {"ObjectAt251", [](EngineState& st) { st.intObjects(0, 0, 0) = 251; }, false},
    {"ObjectNotCreated", [](EngineState& st) { st.intObjects(0, 0, 0) = NOTCR; }, true},
    {"ObjectAt255", [](EngineState& st) { st.intObjects(7, 1, 0) = HERE; }, true},
    {"ObjectAt256", [](EngineState& st) { st.intObjects(7, 1, 0) = 256; }, false},
    {"NegativeObjectLocation", [](EngineState& st) { st.intObjects(2, 2, 0) = -1; }, false},
    {"MarkOfTheDefaultRow", [](EngineState& st) { st.intConnections(0, 6, 0) = 1; }, true},
    {"NegativeMark", [](EngineState& st) { st.intConnections(9, 0, 0) = -1; }, false},
    {"TurnsAt999", [](EngineState& st) { st.SetFlagValue(flag::TurnsHigh, 999); }, true},
    {"TurnsAt1000", [](EngineState& st) { st.SetFlagValue(flag::TurnsHigh, 1000); }, false},
    {"NegativeTurns", [](EngineState& st) { st.intFlags(5, flag::TurnsLow) = -1; }, false},
    {"CarriedAt1000", [](EngineState& st) { st.SetFlagValue(flag::ObjectsCarried, 1000); }, false},
    {"ScriptState3", [](EngineState& st) { st.SetFlagValue(flag::ScriptState, 3); }, true},
    {"ScriptState4", [](EngineState& st) { st.SetFlagValue(flag::ScriptState, 4); }, false},
    // The adventure's own flags hold whatever LET stored.
    {"AdventureFlagAtTheEdges",
     [](EngineState& st) {
         // Both ends of the 16-bit range must survive, because these flags have no range of their
         // own as the engine's flags do.
         st.SetFlagValue(100, -32768);
         st.SetFlagValue(101, 32767);
     },
     true},
};

class SaveFileMeaning : public testing::TestWithParam<Meaning> {};

TEST_P(SaveFileMeaning, ValuesTheGameCannotHoldAreRefused) {
    // Locations 0 to 5, objects 0 to 8.
    OutputHarness h(gameStory(), 9);
    // The pattern is not filled in, since its table covers three objects and this state has nine.
    EngineState& st = h.state();
    GetParam().set(st);
    // The text is written and read back in memory, under the same state and name, so the one value
    // just set decides whether the parse succeeds.
    const QByteArray bytes = FormatSaveFile(st, QStringLiteral("MYGAME"));
    EXPECT_EQ(ParseSaveFile(bytes, st, QStringLiteral("MYGAME")).has_value(), GetParam().possible);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFileMeaning, testing::ValuesIn(kMeanings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFiles, ExtraValuesOnALineAreIgnored) {
    // The line replaced below is that of the live objects. The values after the third are not even
    // read as numbers, so the letter does no harm, while a line with too few values is rejected.
    SaveGame g;
    const QString path = g.file("extra.sav");
    test::WriteAllBytes(
        path, replaceLine(test::ReadAllBytes(goldenPath("game.sav")), 13, "254,253,252,7,x"));
    g.h.state().intObjects(0, 2, 0) = 0;
    EXPECT_EQ(g.load(path), -1);
    EXPECT_TRUE(g.window.errors.isEmpty());
    EXPECT_EQ(g.h.state().ObjectLocation(2), 252);
}

TEST(SaveFiles, ALoadThatCannotReadItsFileSaysWhyAndGoesOn) {
    SaveGame g;
    const Snapshot before = snapshot(g.h.state());
    const QString missing = g.file("gone.sav");
    // A file that cannot be opened is treated unlike one with bad content: the message names the
    // path and the table goes on, so done stays 0 instead of becoming -1.
    const int16_t done = g.load(missing);
    ASSERT_EQ(g.window.errors.size(), 1);
    EXPECT_TRUE(g.window.errors[0].contains(missing)) << g.window.errors[0].toStdString();
    EXPECT_EQ(done, 0);
    Snapshot after = snapshot(g.h.state());
    // This test makes no demand on the restart switch, so it is levelled.
    after.restart = before.restart;
    EXPECT_TRUE(after == before);
}

// ---- the open adventure ----

TEST(SaveFiles, WithoutASaveNameTheDialogProposesTheAdventuresName) {
    SaveGame g(gameStory(QString()));
    // Cancelling is enough here, because the window records the request whatever the answer is.
    g.save(std::nullopt);
    ASSERT_EQ(g.window.requests.size(), 1u);
    EXPECT_EQ(g.window.requests[0].proposedName, "test.sav");
}

// The same file under another name: each way of naming the open adventure.
struct Alias {
    // The function gets the adventure's path and a folder for new links, and returns an empty
    // string when the link cannot be made. The test stops at that instead of saving to a
    // meaningless path.
    const char* name;
    QString (*make)(const QString& adventure, const QString& folder);
};

// The cases need different checks. Another spelling and a symbolic link can be resolved to the
// adventure's own path, but a hard link is an equal second name of the same file and is recognised
// only by comparing the files themselves.
const Alias kAliases[] = {
    {"ItsOwnPath", [](const QString& a, const QString&) { return a; }},
    {"AnotherSpelling",
     [](const QString& a, const QString&) {
         const QFileInfo f(a);
         return f.path() + QStringLiteral("/./") + f.fileName();
     }},
    {"ASymbolicLink",
     [](const QString& a, const QString& folder) {
         const QString link = folder + QStringLiteral("/link.sav");
         return QFile::link(a, link) ? link : QString();
     }},
    {"AHardLink",
     [](const QString& a, const QString& folder) {
         const QString link = folder + QStringLiteral("/hard.sav");
         return ::link(QFile::encodeName(a).constData(), QFile::encodeName(link).constData()) == 0
                    ? link
                    : QString();
     }},
};

class OpenAdventureAlias : public testing::TestWithParam<Alias> {};

TEST_P(OpenAdventureAlias, IsNeverWrittenOverBySave) {
    SaveGame g;
    const QString adventure = g.h.db().strDBPath;
    const QString target = GetParam().make(adventure, g.folder.path());
    ASSERT_FALSE(target.isEmpty());
    const QByteArray before = test::ReadAllBytes(adventure);
    // Cleared so that the refused save can be seen not to request a description.
    g.h.state().DoClear(flag::DescriptionRequested);
    EXPECT_EQ(g.save(target), 0); // the table goes on
    ASSERT_EQ(g.window.errors.size(), 1);
    EXPECT_TRUE(g.window.errors[0].contains("is the adventure being played"))
        << g.window.errors[0].toStdString();
    EXPECT_EQ(test::ReadAllBytes(adventure), before);
    EXPECT_TRUE(g.h.state().FlagIsZero(flag::DescriptionRequested));
    // Another file in the same folder is saved as ever.
    g.window.errors.clear();
    // The same game is used again, which shows that a refusal leaves nothing behind that would
    // block the next save.
    EXPECT_EQ(g.save(g.file("game.sav")), -1);
    EXPECT_TRUE(g.window.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenAdventureAlias, testing::ValuesIn(kAliases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- temporary files ----

TEST(SaveFiles, ASaveRemovesWhatInterruptedSavesLeftAndNothingElse) {
    SaveGame g;
    // The beginning of a real save, broken off within the first line of marks, as an interrupted
    // write would leave it.
    const QByteArray partial = QByteArrayLiteral("Vostry,MYGAME,10,10,1024\r\n10\r\n0,1");
    const struct {
        const char* name;
        QByteArray bytes;
        // Says whether the file must be gone afterwards. Removal needs the whole shape at once: a
        // leading dot, a save's name, a tag of six characters and content that a save could have
        // begun with, or none. The word backup has six characters too, so length alone does not
        // settle it.
        bool stale;
    } files[] = {
        {".game.sav.Ab12cd", partial, true},        // this save's own, cut short
        {".other.sav.XY7k2Q", "", true},            // another save's, killed before it wrote
        {".OLD.SAV.q1W2e3", partial, true},         // the extension in capitals
        {".game.sav.backup", partial, false},       // a word, not a random tag
        {".game.sav.Ab12c", partial, false},        // five characters
        {".notes.txt.Ab12cd", partial, false},      // not a save's
        {".prose.sav.Ab12cd", "Dear diary", false}, // not what a save holds
        {"game.sav.Ab12cd", partial, false},        // not hidden
        {"game.sav", "the previous save\r\n", false},
    };
    for (const auto& f : files)
        test::WriteAllBytes(g.file(f.name), f.bytes);
    // One a save still running holds, and two things that are no files.
    test::WriteAllBytes(g.file(".busy.sav.Zz9Zz9"), partial);
    // The object must stay open until the save has run, because closing it gives up the lock. The
    // lock belongs to this opening of the file, so it holds off the save although both are in one
    // process.
    QFile busy(g.file(".busy.sav.Zz9Zz9"));
    ASSERT_TRUE(busy.open(QIODevice::ReadOnly));
    // The call does not wait: if the lock cannot be had, the test fails at once instead of
    // hanging.
    ASSERT_EQ(::flock(busy.handle(), LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(QDir(g.folder.path()).mkdir(".dir.sav.Ab12cd"));
    // The link points to a file with a partial save in it, so code that judged by the content
    // behind the link would take it for a leftover.
    ASSERT_TRUE(QFile::link(g.file(".game.sav.backup"), g.file(".link.sav.Ab12cd")));

    EXPECT_EQ(g.save(g.file("game.sav")), -1);
    EXPECT_TRUE(g.window.errors.isEmpty());
    // The target is in the list as well: it must still exist, now with the new content, which the
    // last check compares.
    for (const auto& f : files)
        EXPECT_EQ(QFileInfo::exists(g.file(f.name)), !f.stale) << f.name;
    EXPECT_TRUE(QFileInfo::exists(g.file(".busy.sav.Zz9Zz9")));
    EXPECT_TRUE(QFileInfo(g.file(".dir.sav.Ab12cd")).isDir());
    EXPECT_TRUE(QFileInfo(g.file(".link.sav.Ab12cd")).isSymLink());
    EXPECT_EQ(test::ReadAllBytes(g.file("game.sav")), test::ReadAllBytes(goldenPath("game.sav")));
}

TEST(SaveFiles, ATargetWithoutTheExtensionRemovesOnlyItsOwnLeftovers) {
    SaveGame g;
    // Three letters are enough to count as the start of a save's header. Both files hold them, so
    // only the name decides: without the extension, a tagged file of another name might be
    // anything.
    test::WriteAllBytes(g.file(".game.Ab12cd"), "Vos");
    test::WriteAllBytes(g.file(".story.Ab12cd"), "Vos");
    EXPECT_EQ(g.save(g.file("game")), -1);
    EXPECT_FALSE(QFileInfo::exists(g.file(".game.Ab12cd")));
    EXPECT_TRUE(QFileInfo::exists(g.file(".story.Ab12cd")));
}

// ---- write failures ----

TEST(SaveFiles, AFullDiskLeavesTheOldSaveWholeAndSaysWhy) {
    SaveGame g;
    const QString path = g.file("game.sav");
    const QByteArray old = QByteArrayLiteral("the previous save\r\n");
    test::WriteAllBytes(path, old);
    g.h.state().DoClear(flag::DescriptionRequested);
    int16_t done = 0;
    {
        // The eleven lines of 1025 flags alone need far more than 1000 bytes, so the write fails
        // partway. The block ends the limit before the checks run.
        test::FileSizeLimit limit(1000);
        done = g.save(path);
    }
    EXPECT_EQ(test::ReadAllBytes(path), old);
    ASSERT_EQ(g.window.errors.size(), 1);
    EXPECT_TRUE(g.window.errors[0].contains(path));
    // Nothing suggests a saved game: no description, the table goes on.
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(g.h.state().FlagIsZero(flag::DescriptionRequested));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(g.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"game.sav"});
}

TEST(SaveFiles, AFolderThatCannotTakeTheFileSaysWhy) {
    SaveGame g;
    // A plain file stands where the path needs a folder, so creating the save fails for every
    // user, the superuser included.
    test::WriteAllBytes(g.file("notafolder"), "x");
    const QString path = g.file("notafolder/game.sav");
    EXPECT_EQ(g.save(path), 0);
    ASSERT_EQ(g.window.errors.size(), 1);
    EXPECT_TRUE(g.window.errors[0].contains(path));
    EXPECT_EQ(test::ReadAllBytes(g.file("notafolder")), "x");
}

TEST(SaveFiles, AReadOnlyFolderKeepsTheOldSave) {
    // The superuser writes into read-only folders; a player does not.
    if (!test::AsOrdinaryUser()) return;
    SaveGame g;
    const QString path = g.file("game.sav");
    test::WriteAllBytes(path, "old\r\n");
    // Creating or replacing a file needs write permission on its folder, so the old save's own
    // permissions do not matter here.
    QFile::setPermissions(g.folder.path(),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const int16_t done = g.save(path);
    // Given back before the checks, so that the temporary folder can be emptied whatever they
    // find.
    QFile::setPermissions(g.folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(g.window.errors.size(), 1);
    EXPECT_EQ(test::ReadAllBytes(path), "old\r\n");
}

} // namespace
} // namespace vostry
