// SPDX-License-Identifier: MIT
#include "condacts/window_hooks.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vostry;
using fixtures::AdventureSpec;
using fixtures::WordType;

namespace {

// Records what the loader asks of the window; at the first location
// picture (inside the first description) it keeps a copy of the flags as
// the first turn found them.
struct RecordingWindow : WindowHooks {
    void SetCaption(const QString& c) override { caption = c; }
    void SetLoadEnabled(bool e) override { loadEnabled = e; }
    void SetExitButtonVisible(bool v) override { exitVisible = v; }
    void ShowOutputControl(bool charSets) override { shownCharSets = charSets; }
    void MaximiseWindow() override { ++maximised; }
    // Called once for each description, so the length of pictures counts the descriptions of a
    // load.
    void ShowLocationPicture(int16_t& LocNo) override {
        pictures.push_back(LocNo);
        // Copies the values on the first call alone, since the rest of the turn may change them.
        // Without a state pointer the call is just recorded.
        if (pictures.size() == 1 && state) {
            for (int f = 0; f < state->FlagCount(); ++f)
                firstTurnFlags.push_back(state->Flag(f));
            for (int n = 33; n <= 47; ++n)
                firstTurnWordTexts.push_back(state->strWordTexts(n));
        }
    }

    // Not owned; the Loader points it at its context's state.
    const EngineState* state = nullptr;
    QString caption;
    bool loadEnabled = true;
    bool exitVisible = true;
    // -1 means that the loader has not called ShowOutputControl. Afterwards it is 0 for text or 1
    // for character sets.
    int shownCharSets = -1;
    int maximised = 0;
    std::vector<int> pictures;
    std::vector<int16_t> firstTurnFlags;
    QStringList firstTurnWordTexts;
};

// An adventure written to a fresh folder, an engine on a real output box,
// ready to load it.
class Loader {
  public:
    // Does by hand what the window would do before a load: writes the file, names it with its
    // password, and connects the text box. The load itself waits for Load() or LoadError(), so a
    // test can still change the state in between.
    explicit Loader(const AdventureSpec& story)
        : ctx_(std::make_unique<test::ScriptedDialogs>()), engine_(ctx_, window) {
        // Turns the end of the program into an exception, which lets LoadError() and the tests
        // catch a failed load.
        test::ThrowOnEnd(ctx_.programEnd);
        const QString path = folder_.file(QStringLiteral("test.zvd"));
        fixtures::WriteAdventure(path, story);
        ctx_.db.strDBPath = path;
        // The password depends on the path, so both have to come from the same file name.
        ctx_.db.strDBPassword = fixtures::DerivedPassword(path);
        ctx_.output.rtbOutput = &rtb_;
        window.state = &ctx_.state;
    }

    // Character-set output: a picture box placed as the window places it.
    PictureBox& UsePictureBox() {
        // Call this before the load, which reads the box's place and paints into it. With a top of
        // 120 and a height of 3000 twips the bottom lies at 3120, the value the character-set test
        // expects.
        parent_ = std::make_unique<QWidget>();
        parent_->resize(800, 600);
        pic_ = std::make_unique<PictureBox>(parent_.get());
        pic_->SetTop(120);
        pic_->SetHeight(3000);
        pic_->SetWidth(9000);
        ctx_.output.picOutput = pic_.get();
        return *pic_;
    }

    void Load() { engine_.Initialize(); }
    // Runs the same load as Load(), but returns the number of the error it raised, or 0 if it
    // succeeded.
    int32_t LoadError() {
        return test::ErrorOf([&] { engine_.Initialize(); });
    }

    EngineState& st() { return ctx_.state; }
    AppContext& ctx() { return ctx_; }
    Engine& engine() { return engine_; }
    QString Text() const { return rtb_.Text(); }

    RecordingWindow window;

  private:
    // Members are destroyed in reverse order, so the folder goes after the context whose database
    // lies in it.
    test::TempFolder folder_;
    AppContext ctx_;
    Engine engine_;
    RichTextBox rtb_;
    std::unique_ptr<QWidget> parent_;
    // Declared after parent_ so that it is destroyed first. The other way round, the parent would
    // delete its child and this pointer would delete it a second time.
    std::unique_ptr<PictureBox> pic_;
};

// One location and the prompts, in a dialect.
AdventureSpec basic(const QString& type) {
    // The smallest adventure the tests build on. Each test adds to it or damages it before handing
    // it to a Loader.
    AdventureSpec story;
    story.type = type;
    story.location(0, "A cave.");
    story.word("lamp", 60, WordType::Noun);
    story.object("A lamp.", "lamp", "", 252); // object 0, the light source
    // The same text in messages 2 to 5 keeps the expected prompt independent of which one is
    // shown.
    for (int n = 2; n <= 5; ++n)
        story.sysmess(n, "What now?");
    story.sysmess(16, "Press any key.");
    story.sysmess(33, ">");
    story.sysmess(34, "");
    return story;
}

} // namespace

// Loads one adventure with distinctive values in nearly every setting. The flags are checked as
// the first description found them, and the arrays and the window after the load has returned.
TEST(LoaderTest, StateWhenTheFirstTurnBegins) {
    AdventureSpec story = basic("ZUN");
    story.maxObjects = 7;
    story.maxWeight = 33;
    story.object("A coin.", "", "", 254);
    story.object("A hat.", "", "", 253);
    // With the coin this makes two carried objects. The hat is worn (253) and does not count, so
    // the ObjectsCarried flag must be 2.
    story.objects[0].location = 254; // two carried, one worn
    // Locations 0, 1 and 5: 2 to 4 are gaps; at most 4 exit values.
    story.locations[0].exit(60, 1);
    story.location(1, "A hall.").rawExits("7 8", 0); // no exits, whatever the text says
    // Four values are stored for this location. They determine the width of the connection array:
    // 4 values and 2 leading cells give a last index of 6.
    story.location(5, "A tower.").rawExits("20 0 21 1", 4).picture("tower.png");
    story.defPicKey = "Y";
    story.defPicLoc = "default.png";
    story.soundChannel = 3;
    story.soundBaseNote = 48;
    story.soundDevice = 2;
    story.soundDeviceName = "Synth";
    // The stored start location is not where play begins.
    story.setValue("Adventure", "startloc", "1=1", Variant(5));
    Loader l(story);
    EngineState& st = l.st();
    st.strCommands = "left over";
    // A sort order left from before the load. It must be back at "ObjNum" afterwards.
    l.ctx().db.strSortObjects = "objdesc";
    l.Load();

    ASSERT_EQ(l.window.pictures.size(), 1u);
    EXPECT_EQ(l.window.pictures[0], 0) << "play begins at location 0";
    const auto& f = l.window.firstTurnFlags;
    // Flags 0 to 1024.
    ASSERT_EQ(f.size(), 1025u);
    for (int n = 0; n < 1025; ++n) {
        int expected = 0;
        // These two ranges start at 255. The named flags below are set later in the loop body, so
        // their values win over this one.
        if ((n >= 33 && n <= 36) || (n >= 43 && n <= 47)) expected = 255;
        if (n == flag::MaxCarried) expected = 7;
        if (n == flag::MaxWeight) expected = 33;
        if (n == flag::BeepPause) expected = 12;
        if (n == flag::DescriptionRequested) expected = 255;
        if (n == flag::ObjectsCarried) expected = 2;
        EXPECT_EQ(f[n], expected) << "flag " << n;
    }
    // One text for each of the numbers 33 to 47, which makes 15.
    EXPECT_EQ(l.window.firstTurnWordTexts, QStringList(15, "Null"));
    // Column 0 holds the current flags. The ten columns behind it are history and must be empty,
    // as no turn has been saved yet.
    for (int c = 1; c <= 10; ++c)
        for (int n = 0; n < 1025; ++n)
            ASSERT_EQ(st.intFlags(c, n), 0) << "history column " << c;

    // Sizes and locations.
    EXPECT_EQ(st.FlagCount(), 1025);
    EXPECT_EQ(st.ObjectCount(), 3);
    // The highest location is 5. One more row follows it, and that row holds the default picture.
    EXPECT_EQ(st.LastConnectionRow(), 6);
    EXPECT_EQ(st.intConnections.UBound(2), 6);
    EXPECT_EQ(st.intConnections.UBound(3), 6);
    EXPECT_EQ(st.strLocTexts(6, 0), "default.png");
    EXPECT_EQ(st.strLocTexts(5, 0), "tower.png");
    EXPECT_EQ(st.strLocTexts(5, 1), "A tower.");
    for (int loc = 2; loc <= 4; ++loc)
        for (int cell = 0; cell <= 6; ++cell)
            EXPECT_EQ(st.intConnections(0, loc, cell), 0) << loc;
    // Cell 0 stays 0, cell 1 is the number of stored values, and the values start at cell 2. The
    // tower's "20 0 21 1" becomes 4, 20, 0, 21, 1. The hall has a count of 0, so its text "7 8" is
    // ignored.
    const std::vector<int> tower = {0, 4, 20, 0, 21, 1, 0};
    const std::vector<int> hall = {0, 0, 0, 0, 0, 0, 0};
    for (int cell = 0; cell <= 6; ++cell) {
        EXPECT_EQ(st.intConnections(0, 5, cell), tower[cell]) << cell;
        EXPECT_EQ(st.intConnections(0, 1, cell), hall[cell]) << cell;
    }
    EXPECT_EQ(st.intObjects(0, 2, 0), 253);
    EXPECT_EQ(st.intObjects(0, 0, 3), 60);
    // The coin was given no word, which is kept as 255. The lamp above has its vocabulary number,
    // 60.
    EXPECT_EQ(st.intObjects(0, 1, 4), 255);
    EXPECT_EQ(st.strObjDescs(1), "A coin.");
    EXPECT_EQ(st.strSysMsgs(33, 0), ">");

    // The rest of the adventure's settings and the turn state.
    EXPECT_EQ(st.sound.intChannel, 3);
    EXPECT_EQ(st.sound.intChanBase(3), 48);
    EXPECT_EQ(st.sound.lngDevNum, 2);
    EXPECT_EQ(st.sound.strDevName, "Synth");
    EXPECT_EQ(l.ctx().db.strSortObjects, "ObjNum");
    EXPECT_EQ(st.lngSaveTurn, 1);
    EXPECT_EQ(st.intStackPtr, -1);
    EXPECT_EQ(st.Flag(flag::TurnsLow), 0) << "the first turn is not counted";
    EXPECT_TRUE(st.blnInputEnabled);
    EXPECT_TRUE(l.engine().Loaded());

    // The window: no second load, no Exit button, text output shown.
    EXPECT_FALSE(l.window.loadEnabled);
    EXPECT_FALSE(l.window.exitVisible);
    EXPECT_EQ(l.window.shownCharSets, 0);
    EXPECT_EQ(l.window.maximised, 1);
}

// Data that breaks the schema ends the load with the runtime's error, and
// the engine is not left loaded.
TEST(LoaderTest, BadDataFailsWithTheRuntimesError) {
    using Mutate = std::function<void(AdventureSpec&)>;
    // Three rows, the last renumbered from 2 to 3. An array sized by the row count ends at index
    // 2, so message 3 does not fit. In the dialect that leaves its messages in the database no
    // such array exists, and the same data loads.
    const auto messages013 = [](AdventureSpec& s) {
        s.message("zero");
        s.message("one");
        s.message("three");
        s.setValue("Messages", "msgnum", "msgnum=2", Variant(3));
    };
    // Without this row the loader takes the numeric column to be absent and compiles the streams
    // from their text.
    const auto deleteNumericColumnEntry = [](AdventureSpec& s) {
        s.execute("DELETE FROM Tables WHERE TableNum=6 AND FieldName='NumericCondActs'");
    };
    struct Case {
        const char* what;
        const char* type;
        Mutate mutate;
        int32_t error;
    } cases[] = {
        {"messages numbered 0, 1, 3", "ZUN", messages013, err::SubscriptOutOfRange},
        {"the same messages stay in the database", "Vostry", messages013, 0},
        {"an object number at the row count", "ZUN",
         [](AdventureSpec& s) {
             s.object("A coin.", "", "", 1);
             // Two objects give the indexes 0 and 1, so object number 2 is the first one outside.
             s.setValue("Objects", "objnum", "objnum=1", Variant(2));
         },
         err::SubscriptOutOfRange},
        {"a negative location", "ZUN", [](AdventureSpec& s) { s.location(-1, "Limbo."); },
         err::SubscriptOutOfRange},
        {"two blanks in the exits", "ZUN",
         [](AdventureSpec& s) { s.location(1, "A hall.").rawExits("60  0", 2); },
         err::TypeMismatch},
        {"more exit values than the most exits", "ZUN",
         [](AdventureSpec& s) { s.location(1, "A hall.").rawExits("60 0 61 0 62", 2); },
         err::SubscriptOutOfRange},
        {"process table 257", "ZUN", [](AdventureSpec& s) { s.entry(257, "_", "_", "DONE"); },
         err::SubscriptOutOfRange},
        {"a stream longer than numcas", "ZUN",
         [](AdventureSpec& s) {
             s.entry(3, "_", "_", "PLUS 100 2");
             // With numcas at 1 the last slot is 1 + 3 = 4, but the stream 226 100 2 needs slots 4
             // to 6.
             s.setValue("ProcessTables", "numcas", "canum=1", Variant(1));
         },
         err::SubscriptOutOfRange},
        {"a piece of a numeric stream that is no number", "ZUN",
         [](AdventureSpec& s) { s.entry(3, "_", "_", "").numeric("226 x 1"); }, err::TypeMismatch},
        {"an unknown condact in a text stream", "ZUN",
         [&](AdventureSpec& s) {
             s.entry(3, "_", "_", "DONE");
             // Written straight into the text column. The numeric column still holds the valid
             // stream, so it has to be taken away below for the loader to meet this name at all.
             s.setValue("ProcessTables", "CondActs", "canum=1", Variant("FROB"));
             deleteNumericColumnEntry(s);
         },
         err::NoCurrentRecord},
        {"a flag table of 1012 rows", "ZUN", [](AdventureSpec& s) { s.flagCount = 1012; },
         err::SubscriptOutOfRange},
        {"sound channel 17", "ZUN", [](AdventureSpec& s) { s.soundChannel = 17; },
         err::SubscriptOutOfRange},
        {"no maxobj", "ZUN",
         [](AdventureSpec& s) { s.setValue("Adventure", "maxobj", "1=1", Variant::Null()); },
         err::InvalidUseOfNull},
        {"no Locations", "ZUN", [](AdventureSpec& s) { s.execute("DELETE FROM locations"); },
         err::NoCurrentRecord},
        {"no condacts", "ZUN", [](AdventureSpec& s) { s.execute("DELETE FROM condacts"); },
         err::NoCurrentRecord},
        {"no Codes row for the font", "ZUN", [](AdventureSpec& s) { s.font = 99; },
         err::NoCurrentRecord},
    };
    for (const auto& c : cases) {
        AdventureSpec story = basic(c.type);
        c.mutate(story);
        Loader l(story);
        EXPECT_EQ(l.LoadError(), c.error) << c.what;
        // An engine counts as loaded exactly when the case expects no error, so a failure halfway
        // must not leave it marked as loaded.
        EXPECT_EQ(l.engine().Loaded(), c.error == 0) << c.what;
    }
}

// The pieces of a stored numeric stream, after compressing and trimming it,
// read as the runtime converts a text to an Integer: plain numbers at once,
// every other form with its rounding or its error.
TEST(LoaderTest, NumericStreamPiecesReadAsTheRuntimeConvertsThem) {
    // The cases cover the conversion to a 16-bit Integer. Halves round to the even neighbour, so
    // 2.5 gives 2 and 3.5 gives 4. "&H64" is hexadecimal for 100, and "1e1" is 10. 32767 and
    // -32768 are the last values that fit; one step further overflows.
    struct Case {
        const char* stream;
        std::vector<int> values; // from slot 4 on; empty: the load fails
        int32_t error;
    } cases[] = {
        {"226 100 32767", {226, 100, 32767}, 0},  {"226 100 -32768", {226, 100, -32768}, 0},
        {"226 +100 007", {226, 100, 7}, 0},       {"226 100 -0", {226, 100, 0}, 0},
        {"  226\t100   2.5  ", {226, 100, 2}, 0}, {"226 100 3.5", {226, 100, 4}, 0},
        {"226 &H64 1e1", {226, 100, 10}, 0},      {"226 100 32768", {}, err::Overflow},
        {"226 100 -32769", {}, err::Overflow},    {"226 100 123456", {}, err::Overflow},
        {"226 100 5-", {}, err::TypeMismatch},    {"226 100 -", {}, err::TypeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        AdventureSpec story = basic("ZUN");
        story.entry(3, "_", "_", "").numeric(c.stream);
        // Six values here set the length of the array. Without them a stream could run past the
        // last slot and fail with a subscript error instead of the one under test.
        story.entry(4, "_", "_", "PLUS 100 2 MINUS 101 3"); // room for every stream
        Loader l(story);
        ASSERT_EQ(l.LoadError(), c.error);
        // After a failed load there are no values to compare.
        if (c.error != 0) continue;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(l.st().intProcTables(3, 0, static_cast<int>(4 + i)), c.values[i]) << i;
    }
}

// The tables the load read are in the engine state; their recordsets do not
// keep a second copy of them for the whole game.
TEST(LoaderTest, TheLoadLetsGoOfTheRowsItRead) {
    AdventureSpec story = basic("ZUN");
    // Gives the messages table a row, as the entry below does for the process tables, so that the
    // load has something to read from them.
    story.message("A message.");
    story.entry(3, "_", "_", "PLUS 100 2");
    Loader l(story);
    l.Load();
    ASSERT_TRUE(l.engine().Loaded());
    DatabaseLayer& db = l.ctx().db;
    // A state of 0 is a closed recordset. The source is printed on failure to tell which of them
    // stayed open.
    for (db::Recordset* rs : {&db.rsFlags, &db.rsObjects, &db.rsLocations, &db.rsSysMessages,
                              &db.rsMessages, &db.rsProcessTables, &db.rsTables, &db.rsCondActs})
        EXPECT_EQ(rs->State(), 0) << rs->Source().toStdString();
}

// A damaged condacts table that gives a condact a parameter count other than
// 0, 1 or 2 read every stream out of step, and a negative count never
// reached the end of a text stream: the load is refused, naming the condact.
TEST(LoaderTest, AParameterCountOutsideZeroToTwoIsRefusedNamingTheCondact) {
    // The count is used by both ways of reading a stream, so each bad value is tried with the
    // numeric column and with the text alone.
    for (const bool text : {false, true}) {
        for (const int count : {-1, 3, 30000}) {
            AdventureSpec story = basic("ZUN");
            story.entry(3, "_", "_", "PLACE 0 3 DONE");
            // 208 is PLACE, which normally takes two parameters. The entry above uses it, so its
            // stream cannot be read correctly with another count.
            story.execute("UPDATE condacts SET canumparam = ? WHERE canum = 208", {Variant(count)});
            if (text)
                story.execute("DELETE FROM Tables WHERE TableNum=6 AND "
                              "FieldName='NumericCondActs'");
            Loader l(story);
            const QString message = test::MessageOf([&] { l.Load(); });
            EXPECT_EQ(message, QString("The condact PLACE (number 208) has %1 parameters in the "
                                       "condacts table; a condact has 0, 1 or 2. The adventure "
                                       "database is damaged.")
                                   .arg(count))
                << (text ? "text" : "numeric") << " form, count " << count;
            EXPECT_FALSE(l.engine().Loaded());
        }
    }
}

// The array has three dimensions: table, entry and slot. Its bounds come from the highest table
// number (5), the largest number of entries in a table (5, in table 0) and the longest stream (6
// values, in table 5) plus 3.
TEST(LoaderTest, ProcessTablesSizedByTheirLargestTableAndLongestStream) {
    AdventureSpec story = basic("ZUN");
    story.word("look", 11, WordType::Verb);
    story.word("go", 10, WordType::Verb);
    // Table 0: five entries, stored out of word order.
    story.entry(0, "look", "_", "DONE");
    // Stored after a "look" entry, but "go" is word 10 and "look" is 11, so this one must come
    // first in memory.
    story.entry(0, "go", "_", "PLUS 100 2 DONE");
    for (int i = 0; i < 3; ++i)
        story.entry(0, "look", "lamp", "DONE");
    story.entry(1, "_", "_", "SET 100");
    // The longest stream: two condacts with two parameters each make six values, which fill slots
    // 4 to 9.
    story.entry(5, "_", "_", "PLUS 100 2 MINUS 101 3");
    story.entry(5, "_", "_", "DONE");
    Loader l(story);
    l.Load();
    const EngineState& st = l.st();
    const auto& pt = st.intProcTables;
    EXPECT_EQ(pt.UBound(1), 5) << "T";
    EXPECT_EQ(pt.UBound(2), 5) << "E";
    EXPECT_EQ(pt.UBound(3), 9) << "N + 3";
    // Slot 0 repeats the index of the table's last entry in each of its entries: five entries give
    // 4.
    for (int e = 0; e <= 4; ++e)
        EXPECT_EQ(pt(0, e, 0), 4) << "last entry of table 0, in entry " << e;
    // Slots 1 and 2 are the two words, with 255 for "_". Slot 3 is the number of values, and the
    // stream starts at slot 4. Here the 4 values are 226 100 2 for PLUS and 265 for DONE, and the
    // unused slots stay 0.
    const std::vector<int> go = {4, 10, 255, 4, 226, 100, 2, 265, 0, 0};
    const std::vector<int> table5 = {1, 255, 255, 6, 226, 100, 2, 227, 101, 3};
    for (int s = 0; s <= 9; ++s) {
        EXPECT_EQ(pt(0, 0, s), go[s]) << "entries in word order, slot " << s;
        EXPECT_EQ(pt(5, 0, s), table5[s]) << s;
        // The entry bound is 5 while table 0 fills entries 0 to 4, so one empty entry is left at
        // the end.
        EXPECT_EQ(pt(0, 5, s), 0) << "the entry past the largest table";
        for (int t = 2; t <= 4; ++t)
            for (int e = 0; e <= 5; ++e)
                EXPECT_EQ(pt(t, e, s), 0) << "table without entries " << t;
    }
    EXPECT_EQ(pt(0, 1, 2), 60) << "the second word orders within the first";
    // "_" is stored as 255 and sorts behind "lamp" (60). The general "look" entry therefore comes
    // after the three specific ones, although it was stored first.
    EXPECT_EQ(pt(0, 4, 2), 255);
    EXPECT_EQ(pt(5, 1, 0), 1);
    // The array of parameter counts runs from condact 101 to 294. A number in that range without a
    // row in the condacts table counts as 0.
    EXPECT_EQ(st.intCAParamCount.LBound(), 101);
    EXPECT_EQ(st.intCAParamCount.UBound(), 294);
    EXPECT_EQ(st.intCAParamCount(208), 2);
    EXPECT_EQ(st.intCAParamCount(150), 0);
    EXPECT_EQ(st.intCAParamCount(140), 0) << "a number without a row";
}

// Without the numeric column the streams are compiled from their text: a
// condact by its name, a word parameter by the vocabulary, every other
// parameter as a number.
TEST(LoaderTest, TextFormStreams) {
    // Builds one adventure and loads it twice, first with the numeric column and then without it.
    // Both loads must fill the same slots wherever the two columns say the same thing.
    AdventureSpec story = basic("ZUN");
    story.word("in", 50, WordType::Noun); // found first in vocabulary order
    // The word "in" exists twice. PREP takes a preposition, so the lookup has to go by type as
    // well and find 12, not the noun's 50.
    story.word("in", 12, WordType::Preposition);
    story.word("o'clock", 13, WordType::Any);
    story.entry(3, "_", "_", "PREP in PLACE 3 255");
    story.entry(3, "_", "_", "PREP o'clock");
    story.entry(3, "_", "_", "MES 0");
    // A word parameter of a condact without a word type of its own.
    story.execute("UPDATE condacts SET caparam1 = 8 WHERE caname = 'MES'");
    // Changes the text of the third entry alone; its numeric stream still says MES 0. The two
    // forms therefore disagree on this entry.
    story.setValue("ProcessTables", "CondActs", "canum=3", Variant("MES Lamp"));

    Loader numeric(story);
    numeric.Load();
    // Must follow the first Loader, which writes its file from the story when it is constructed.
    // Done earlier, both loads would read the text.
    story.execute("DELETE FROM Tables WHERE TableNum=6 AND FieldName='NumericCondActs'");
    Loader text(story);
    text.Load();

    const auto& pt = text.st().intProcTables;
    const std::vector<std::vector<int>> expected = {
        {123, 12, 208, 3, 255}, // the preposition "in", not the noun
        {123, 13, 0, 0, 0},     // a word with an apostrophe is just a word
        {249, 60, 0, 0, 0},     // any type, case ignored
    };
    for (int e = 0; e < 3; ++e)
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(pt(3, e, 4 + s), expected[e][s]) << e << " " << s;
    // Compares the first two entries only, since the text of the third was changed above. All
    // slots are included, so the words and the count in front of the stream must agree too.
    for (int e = 0; e < 2; ++e)
        for (int s = 0; s <= pt.UBound(3); ++s)
            EXPECT_EQ(pt(3, e, s), numeric.st().intProcTables(3, e, s)) << "same as numeric";
}

// One dialect leaves descriptions and messages in the database, and the other two copy them into
// arrays. The picture names are in memory for all three.
TEST(LoaderTest, TextsInMemoryByDialect) {
    struct Case {
        const char* type;
        bool inMemory;
        const char* defPicKey;
        const char* defaultPicture;
    } cases[] = {
        {"Vostry", false, "Y", "default.png"},
        {"ZUN", true, "", ""},
        {"Tivek", true, "Y", "default.png"},
    };
    for (const auto& c : cases) {
        AdventureSpec story = basic(c.type);
        story.location(1, "A hall.", "Hall.").picture("hall.png");
        story.message("one");
        story.sysmess(6, "<ink 2>Red<ink> ink.");
        // The key decides whether the default picture is used. Its file name is set in every case,
        // but with an empty key the row stays empty.
        story.defPicKey = c.defPicKey;
        story.defPicLoc = "default.png";
        Loader l(story);
        l.Load();
        const EngineState& st = l.st();
        EXPECT_EQ(st.strObjDescs.IsDimensioned(), c.inMemory) << c.type;
        EXPECT_EQ(st.strSysMsgs.IsDimensioned(), c.inMemory) << c.type;
        EXPECT_EQ(st.strMessages.IsDimensioned(), c.inMemory) << c.type;
        EXPECT_EQ(st.strLocTexts(1, 0), "hall.png") << c.type;
        EXPECT_EQ(st.strLocTexts(1, 1), c.inMemory ? "A hall." : "") << c.type;
        EXPECT_EQ(st.strLocTexts(1, 2), c.inMemory ? "Hall." : "") << c.type;
        // Locations 0 and 1 exist, so row 2 is the extra one for the default picture.
        EXPECT_EQ(st.strLocTexts(2, 0), c.defaultPicture) << c.type;
        if (c.inMemory) {
            EXPECT_EQ(st.strMessages(0), "one");
            EXPECT_EQ(st.strSysMsgs(6, 0), "<ink 2>Red<ink> ink.");
            // Column 0 keeps the message with its tags, and column 1 holds the same text with the
            // tags taken out.
            EXPECT_EQ(st.strSysMsgs(6, 1), "Red ink.");
            EXPECT_EQ(st.strObjDescs(0), "A lamp.");
        }
    }
}

// An empty author and a missing one both drop the " by" part. A missing name counts as empty text,
// which leaves the caption starting with the blank before the version.
TEST(LoaderTest, Caption) {
    struct Case {
        std::optional<QString> name, author;
        const char* caption;
    } cases[] = {
        {"Cave", "Ann", "Cave (Version 1.0) by Ann"},
        {"Cave", "", "Cave (Version 1.0)"},
        {"Cave", std::nullopt, "Cave (Version 1.0)"},
        {std::nullopt, "Ann", " (Version 1.0) by Ann"},
    };
    for (const auto& c : cases) {
        AdventureSpec story = basic("ZUN");
        // Keeps an absent value apart from an empty one: std::nullopt is stored as a database
        // Null, "" as an empty text.
        auto stored = [](const std::optional<QString>& v) {
            return v ? Variant(*v) : Variant::Null();
        };
        story.setValue("Adventure", "advname", "1=1", stored(c.name));
        story.setValue("Adventure", "author", "1=1", stored(c.author));
        Loader l(story);
        l.Load();
        EXPECT_EQ(l.window.caption, c.caption);
    }
}

// The first turn: describe location 0, run table 1 (again after each DESC in
// it), then table 2, and prompt. A description starts on a cleared output,
// so a second one leaves only what follows it; the pictures count them.
TEST(LoaderTest, FirstTurn) {
    const QString cave = "A cave.";
    // The last field is the process table that ran last. It is 2 after a full first turn, and 1 if
    // table 2 was not run or a DESC in it led back to table 1. In the fourth case flag 100 is 0 at
    // first, so the entry sets it and describes again. On the second pass ZERO fails, and the turn
    // goes on to "one" and "two".
    struct Case {
        const char* what;
        const char* type;
        std::vector<std::pair<int, const char*>> entries;
        QString text;
        int descriptions;
        int parent;
    } cases[] = {
        {"description, table 1, table 2, prompt",
         "ZUN",
         {{1, "MESSAGE 0"}, {2, "MESSAGE 1"}},
         cave + "one\r\ntwo\r\nWhat now?\r\n>",
         1,
         2},
        {"the older dialect does not run table 2 and prompts without 33 and 34",
         "Tivek",
         {{1, "MESSAGE 0"}, {2, "MESSAGE 1"}},
         cave + "one\r\nWhat now?\r\n",
         1,
         1},
        {"a wait in table 1 asks for input; table 2 does not run",
         "ZUN",
         {{1, "MESSAGE 0 ANYKEY"}, {2, "MESSAGE 1"}},
         cave + "one\r\n\r\nPress any key.>",
         1,
         1},
        {"a DESC in table 1 describes and runs table 1 again",
         "ZUN",
         {{1, "ZERO 100 SET 100 DESC"}, {1, "MESSAGE 0"}, {2, "MESSAGE 1"}},
         cave + "one\r\ntwo\r\nWhat now?\r\n>",
         2,
         2},
        {"a DESC in table 2 describes and runs table 1 once more",
         "ZUN",
         {{1, "MESSAGE 0"}, {2, "MESSAGE 1 DESC"}},
         cave + "one\r\nWhat now?\r\n>",
         2,
         1},
    };
    for (const auto& c : cases) {
        AdventureSpec story = basic(c.type);
        story.message("one");
        story.message("two");
        for (const auto& [table, condacts] : c.entries)
            story.entry(table, "_", "_", condacts);
        Loader l(story);
        l.Load();
        EXPECT_EQ(l.Text(), c.text) << c.what;
        // One 0 for each expected description: every picture asked for must be that of location 0.
        EXPECT_EQ(l.window.pictures, std::vector<int>(c.descriptions, 0)) << c.what;
        EXPECT_EQ(l.st().intParentProcNum, c.parent) << c.what;
        EXPECT_TRUE(l.st().blnInputEnabled) << c.what;
    }
}

// Checks that the loader takes its measurements and colours to the picture box, and that the text
// box is left out in this mode.
TEST(LoaderTest, CharacterSetModeOutputsToThePictureBox) {
    AdventureSpec story = basic("ZUN");
    story.charSets = true;
    story.character(0, 'A', "24 36 66 126 66 66 66 0");
    story.backColor = 0xE60000; // the palette's blue
    story.textColor = 0x00E6E6; // its yellow
    Loader l(story);
    // The box has to be in place before the load, since the first description is already painted
    // into it.
    PictureBox& pic = l.UsePictureBox();
    l.Load();
    EXPECT_EQ(l.window.shownCharSets, 1);
    EXPECT_EQ(l.ctx().output.lngOutHeight, 3000);
    // The top of 120 plus the height of 3000, both set in UsePictureBox().
    EXPECT_EQ(l.ctx().output.lngOutBottom, 3120);
    EXPECT_EQ(pic.BackColor(), 0xE60000);
    EXPECT_EQ(l.ctx().output.lngPaper, 0xE60000);
    EXPECT_EQ(l.ctx().output.lngInk, 0x00E6E6);
    EXPECT_EQ(l.Text(), "") << "nothing goes to the text box";
}
