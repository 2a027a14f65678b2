// SPDX-License-Identifier: MIT
#include "condacts/file_size_limit.h"
#include "condacts/scripted_window.h"
#include "condacts/scripts.h"
#include "output/output_harness.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vostry {
namespace {

using test::OutputHarness;
using test::ScriptedWindow;

// The condacts with their output, the script files and the transcript
// writer wired as the program wires them.
struct ScriptGame {
    // The lambda captures this, so a ScriptGame must stay where it was built: a copy would still
    // send its transcript text to the condacts of the first one.
    ScriptGame() {
        h.ca().AttachWindow(window);
        h.ca().AttachScripts(files);
        h.out().writeTranscript = [this](const QString& text, bool noNewline) {
            h.ca().WriteTranscript(text, noNewline);
        };
    }
    // Runs SCRIPT n and returns its done value: -1 ends the table, 0 lets it go on. Only 1 and 2
    // ask for a file, so only they queue an answer; a missing path is queued too and plays Cancel.
    // When SCRIPT is refused before its dialog, the answer stays queued.
    int16_t script(int16_t n, std::optional<QString> path = std::nullopt) {
        if (n == 1 || n == 2) window.files.push_back(path);
        int16_t done = 0;
        h.ca().DoScript(n, done);
        return done;
    }
    // The two files count as bits: 1 while a transcript is written, 2 while a script is loaded, 3
    // for both, 0 for neither.
    int16_t flag1001() { return h.state().Flag(flag::ScriptState); }

    // Declared first and so destroyed last, after the script files that may still be open inside
    // it.
    test::TempFolder folder;
    OutputHarness h;
    ScriptedWindow window;
    ScriptFiles files;
};

TEST(Scripts, ATranscriptRecordsWhatIsShownAndTypedAsTheGoldenFile) {
    ScriptGame g;
    const QString path = g.folder.file("t1.scr");
    EXPECT_EQ(g.script(1, path), -1);
    ASSERT_EQ(g.window.requests.size(), 1u);
    EXPECT_EQ(g.window.requests[0].title, "Output SCRIPT Name");
    EXPECT_EQ(g.window.requests[0].filter, "Vostry Script|*.scr");
    EXPECT_EQ(g.window.requests[0].defaultExt, "*.scr");
    EXPECT_EQ(g.window.requests[0].proposedName, "TEST.scr");

    // Goes through the whole output path with a tag, a doubly escaped entity, a plain one and
    // &sp;, where the conversion cases below call the writer directly.
    g.h.out().PrintText("<ink=2>You are in a &amp;lt;dark&gt; room &sp;here.", false, false);
    g.h.ca().DoNewline();
    g.h.state().SetFlagValue(flag::Score, 42);
    g.h.ca().DoPrint(flag::Score);
    g.h.ca().DoNewline();
    // True asks for no line end, so the answer that follows belongs on the same line as the
    // prompt.
    g.h.out().writeTranscript(">>", true); // an in-table question
    g.h.out().writeTranscript("Y", false); // its answer
    g.h.out().writeTranscript("GET LAMP", false);
    // Ends the recording before the last text is printed; the byte comparison would show any of it
    // that still reached the file.
    g.script(0);
    g.h.out().PrintText("not recorded", false, false);
    g.h.ca().DoNewline();

    EXPECT_EQ(test::ReadAllBytes(path),
              test::ReadAllBytes(
                  QStringLiteral(VOSTRY_SOURCE_DIR "/tests/condacts/golden/transcript.scr")));
}

struct Conversion {
    // UTF-8 text as handed to the writer, tags and entities included.
    const char* shown;
    // The raw bytes expected in the file, without the CR LF the test adds. They are not UTF-8: the
    // two bytes C5 92 come out as the single byte 8C.
    const char* written;
};

class TranscriptConversion : public testing::TestWithParam<Conversion> {};

TEST_P(TranscriptConversion, StripsTagsThenDecodesEachEntityOnce) {
    ScriptGame g;
    const QString path = g.folder.file("c.scr");
    g.script(1, path);
    g.h.ca().WriteTranscript(QString::fromUtf8(GetParam().shown), false);
    // The recording is still open here, so this also requires each written line to reach the file
    // at once and not wait for SCRIPT 0.
    EXPECT_EQ(test::ReadAllBytes(path), QByteArray(GetParam().written) + "\r\n");
}

// One pass of decoding turns &amp;lt; into &lt; and stops there; a second pass would give <. The
// pair &lt;&gt; must survive as <>, which it could not if tags were stripped after decoding. An
// entity without its semicolon stays as it is, and so does &sp;.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptConversion,
    testing::Values(Conversion{"a &amp; b", "a & b"}, Conversion{"&amp;lt;", "&lt;"},
                    Conversion{"&amp;amp;gt;", "&amp;gt;"}, Conversion{"&lt;&gt;", "<>"},
                    Conversion{"&sp;&lt", "&sp;&lt"}, Conversion{"<b>bold</b> <ink=3>", "bold "},
                    Conversion{"\xc5\x92", "\x8c"}));

// The rows share one game, so their order matters: each starts from the files the row before left
// open. Loading gives 2, recording on top of it makes 3, and SCRIPT 0 closes both at once.
TEST(Scripts, CaptionsFlagAndTheNextButtonFollowScript) {
    ScriptGame g;
    const QString in = g.folder.file("in.scr");
    test::WriteAllBytes(in, ">>LOOK\r\n");
    const struct {
        int16_t n;
        std::optional<QString> path;
        int16_t flag;
        const char* caption;
        bool next;
    } steps[] = {
        {0, {}, 0, "Script Off", false},
        {2, in, 2, "Script Loaded", true},
        {1, g.folder.file("out.scr"), 3, "Script Loaded & Writing", true},
        {3, {}, 3, "Script Loaded & Writing", true}, // only the caption again
        {0, {}, 0, "Script Off", false},
        {1, g.folder.file("out2.scr"), 1, "Script Writing", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "SCRIPT " << s.n);
        // Cleared so that a row whose caption equals the last one, such as SCRIPT 3, passes only
        // if the caption is set again.
        g.window.status.clear();
        EXPECT_EQ(g.script(s.n, s.path), -1); // the table ends after SCRIPT
        EXPECT_EQ(g.flag1001(), s.flag);
        EXPECT_EQ(g.window.status, s.caption);
        EXPECT_EQ(g.window.nextVisible, s.next);
        EXPECT_EQ(g.files.InputOpen(), s.next);
    }
    EXPECT_TRUE(g.window.errors.isEmpty());
    // The first row asks for no file, so the first request is the one made by SCRIPT 2.
    EXPECT_EQ(g.window.requests[0].title, "Input SCRIPT Name");
}

TEST(Scripts, ASecondRecordingOrScriptIsRefused) {
    ScriptGame g;
    const QString out = g.folder.file("out.scr");
    const QString in = g.folder.file("in.scr");
    test::WriteAllBytes(in, ">>LOOK\r\n");
    g.script(1, out);
    g.script(2, in);
    g.h.ca().WriteTranscript("kept", false);
    g.window.status.clear();
    // Counted after the two dialogs that succeeded, so that any further one shows up as a
    // difference.
    const size_t dialogs = g.window.requests.size();

    // A refusal still ends the table, unlike Cancel or a failed open, which return 0.
    EXPECT_EQ(g.script(1, g.folder.file("other.scr")), -1);
    EXPECT_EQ(g.script(2, in), -1);
    EXPECT_EQ(g.window.errors, QStringList({"Script is already on!", "Script is already loaded!"}));
    EXPECT_EQ(g.window.requests.size(), dialogs); // no dialog shown
    EXPECT_TRUE(g.window.status.isEmpty());
    EXPECT_EQ(g.flag1001(), 3);
    // The refused recording must neither truncate the first file nor redirect it.
    EXPECT_EQ(test::ReadAllBytes(out), "kept\r\n");
}

TEST(Scripts, CancelAndAFileThatCannotBeOpenedChangeNothing) {
    ScriptGame g;
    EXPECT_EQ(g.script(1, std::nullopt), 0); // Cancel: the table goes on
    EXPECT_EQ(g.script(2, std::nullopt), 0);
    EXPECT_TRUE(g.window.errors.isEmpty());
    // A plain file stands where the path needs a folder, so opening fails whatever rights the user
    // running the test has.
    test::WriteAllBytes(g.folder.file("file"), "x");
    EXPECT_EQ(g.script(1, g.folder.file("file/out.scr")), 0);
    EXPECT_EQ(g.script(2, g.folder.file("missing.scr")), 0);
    EXPECT_EQ(g.window.errors.size(), 2);
    EXPECT_EQ(g.flag1001(), 0);
    EXPECT_TRUE(g.window.status.isEmpty());
    EXPECT_FALSE(g.window.nextVisible);
}

TEST(Scripts, TheWriterWritesOnlyWhileTheFlagAndAnOpenFileAgree) {
    ScriptGame g;
    EngineState& st = g.h.state();
    const QString path = g.folder.file("t.scr");
    // A restored flag 1001 (LOAD, OOPS, RAMLOAD) with no transcript open.
    st.SetFlagValue(flag::ScriptState, 1);
    // The flag alone is not enough: with no file open the text is dropped quietly.
    EXPECT_NO_THROW(g.h.ca().WriteTranscript("lost", false));
    st.DoClear(flag::ScriptState);

    g.script(1, path);
    g.h.ca().WriteTranscript("one", false);
    // A restart clears the flag and leaves the file open.
    st.DoClear(flag::ScriptState);
    // Dropped because the flag is 0, yet the file stays open, so "three" can follow "one" in it
    // once the flag is back.
    g.h.ca().WriteTranscript("two", false);
    st.SetFlagValue(flag::ScriptState, 1);
    g.h.ca().WriteTranscript("three", false);
    // SCRIPT 0 closes the file whatever the flag says.
    st.DoClear(flag::ScriptState);
    g.script(0);
    EXPECT_FALSE(g.files.TranscriptOpen());
    st.SetFlagValue(flag::ScriptState, 1);
    // The flag is set again but SCRIPT 0 has closed the file, so this is lost as well.
    g.h.ca().WriteTranscript("four", false);
    EXPECT_EQ(test::ReadAllBytes(path), "one\r\nthree\r\n");
}

// A file that takes no more: one grown past the largest this process may
// write, and the device that is always full.
struct FullFile {
    const char* name;
    bool fullDevice;
    // Part of the system's own error text, which the message must carry along with the path.
    const char* reason;
};

class FullTranscript : public testing::TestWithParam<FullFile> {};

TEST_P(FullTranscript, StopsRecordingAndSaysWhy) {
    ScriptGame g;
    const QString path =
        GetParam().fullDevice ? QStringLiteral("/dev/full") : g.folder.file("t.scr");
    // Opening succeeds in both cases, even for the full device; the failure comes only with the
    // write.
    ASSERT_EQ(g.script(1, path), -1);
    {
        // The text alone is 19 bytes, so it cannot fit in 10. The block ends the limit before the
        // results are checked.
        test::FileSizeLimit limit(10);
        g.h.ca().WriteTranscript("more than ten bytes", false);
    }
    ASSERT_EQ(g.window.errors.size(), 1);
    EXPECT_TRUE(g.window.errors[0].contains(path));
    EXPECT_TRUE(g.window.errors[0].contains(GetParam().reason)) << g.window.errors[0].toStdString();
    EXPECT_EQ(g.flag1001(), 0);
    EXPECT_EQ(g.window.status, "Script Off");
    EXPECT_FALSE(g.files.TranscriptOpen());
    // Recording has already stopped, so another line must not fail again and raise a second
    // message.
    g.h.ca().WriteTranscript("after", false);
    EXPECT_EQ(g.window.errors.size(), 1);
}

// A moment the game can come back to, and the way back to it.
struct Restore {
    const char* name;
    std::function<void(ScriptGame&)> keep;
    std::function<void(ScriptGame&)> restore;
};

// Gives GoogleTest a readable name for a parameter that holds functions. It is found through the
// namespace of Restore and has to stay in it.
void PrintTo(const Restore& r, std::ostream* os) {
    *os << r.name;
}

class ScriptFlagAcrossRestores : public testing::TestWithParam<Restore> {};

TEST_P(ScriptFlagAcrossRestores, FollowsTheOpenFilesNotTheRestoredMoment) {
    const Restore& r = GetParam();
    // Recording started after the moment: it goes on after the restore.
    {
        ScriptGame g;
        const QString path = g.folder.file("after.scr");
        // The moment is kept with the flag at 0, so a restore that simply copied the flags back
        // would silence the open transcript.
        r.keep(g);
        g.script(1, path);
        r.restore(g);
        EXPECT_EQ(g.flag1001(), 1);
        g.h.ca().WriteTranscript("still recorded", false);
        g.script(0);
        // Only the end is compared, so anything the restore itself may print into the transcript
        // does not matter.
        EXPECT_TRUE(test::ReadAllBytes(path).endsWith("still recorded\r\n"))
            << test::ReadAllBytes(path).toStdString();
    }
    // Recording stopped after the moment: a new one can start.
    {
        ScriptGame g;
        g.script(1, g.folder.file("first.scr"));
        // The reverse case: the moment holds a flag of 1, but its file is closed before the
        // restore, so 1 would claim a recording that no longer exists.
        r.keep(g);
        g.script(0);
        r.restore(g);
        EXPECT_EQ(g.flag1001(), 0);
        g.script(1, g.folder.file("second.scr"));
        EXPECT_TRUE(g.window.errors.isEmpty()) << g.window.errors.join(" ").toStdString();
        EXPECT_TRUE(g.files.TranscriptOpen());
        EXPECT_EQ(g.flag1001(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFlagAcrossRestores,
    testing::Values(Restore{"Load",
                            [](ScriptGame& g) {
                                g.window.files.push_back(g.folder.file("game.sav"));
                                int16_t done = 0;
                                g.h.ca().DoSave(done);
                            },
                            [](ScriptGame& g) {
                                // The same path as for the save, so the load dialog picks the file
                                // just written.
                                g.window.files.push_back(g.folder.file("game.sav"));
                                int16_t done = 0;
                                g.h.ca().DoLoad(done);
                            }},
                    // The parser's shift: column 1 holds the state before this sentence.
                    Restore{"Oops",
                            [](ScriptGame& g) {
                                // No parser runs in this test, so the shift is done by hand, flag
                                // by flag, before DoOops has a state to go back to.
                                EngineState& st = g.h.state();
                                for (int f = 0; f < st.FlagCount(); ++f)
                                    st.intFlags(1, f) = st.intFlags(0, f);
                            },
                            [](ScriptGame& g) { g.h.ca().DoOops(1); }},
                    Restore{"RamLoad", [](ScriptGame& g) { g.h.ca().DoRamSave(); },
                            [](ScriptGame& g) { g.h.ca().DoRamLoad(1024); }}),
    [](const testing::TestParamInfo<Restore>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, FullTranscript,
                         testing::Values(FullFile{"SizeLimit", false, "File too large"},
                                         FullFile{"FullDevice", true, "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scripts, ATranscriptIsNeverWrittenOverTheOpenAdventure) {
    ScriptGame g;
    const QString adventure = g.h.db().strDBPath;
    // Read before any attempt, since merely opening the adventure for writing could empty it.
    const QByteArray before = test::ReadAllBytes(adventure);
    const QString symbolic = g.folder.file("walk.scr");
    const QString hard = g.folder.file("hard.scr");
    ASSERT_TRUE(QFile::link(adventure, symbolic));
    // QFile::link makes symbolic links, so the hard link needs the system call. Resolving paths
    // reveals the symbolic link but not this one, which is a second name for the same file. Both
    // names must lie on one file system.
    ASSERT_EQ(::link(QFile::encodeName(adventure).constData(), QFile::encodeName(hard).constData()),
              0);
    for (const QString& target : {adventure, symbolic, hard}) {
        EXPECT_EQ(g.script(1, target), 0); // the table goes on
        EXPECT_EQ(test::ReadAllBytes(adventure), before);
    }
    ASSERT_EQ(g.window.errors.size(), 3);
    EXPECT_TRUE(g.window.errors[0].contains("is the adventure being played"));
    EXPECT_EQ(g.flag1001(), 0);
    EXPECT_FALSE(g.files.TranscriptOpen());
    EXPECT_TRUE(g.window.status.isEmpty());
    // Reading it as a script harms nothing.
    EXPECT_EQ(g.script(2, adventure), -1);
}

struct LinesCase {
    // A C string, so a case cannot contain a zero byte.
    const char* bytes;
    std::vector<const char*> lines;
};

class InputScriptLines : public testing::TestWithParam<LinesCase> {};

TEST_P(InputScriptLines, EndAtCrLfCrOrLfAndTheLastNeedsNoLineEnd) {
    test::TempFolder folder;
    const QString path = folder.file("in.scr");
    test::WriteAllBytes(path, GetParam().bytes);
    ScriptFiles files;
    // An empty result means the file was opened; otherwise it is the error text.
    ASSERT_TRUE(files.OpenInput(path).isEmpty());
    QStringList read;
    // The end is a missing value, not an empty string, so blank lines do not stop the loop: a file
    // of just CR LF gives one empty line, an empty file none.
    while (auto line = files.ReadInputLine())
        read << *line;
    QStringList expected;
    for (const char* l : GetParam().lines)
        expected << QString::fromUtf8(l);
    EXPECT_EQ(read, expected);
}

// In the mixed case LF ends a, CR ends b, and CR LF counts as one end for c; the next CR LF gives
// the empty line, and d needs no end. The last case reads byte 8C back as the character the
// transcript writes that way.
INSTANTIATE_TEST_SUITE_P(Cases, InputScriptLines,
                         testing::Values(LinesCase{"", {}}, LinesCase{"\r\n", {""}},
                                         LinesCase{">>A\r\nout\r\n", {">>A", "out"}},
                                         LinesCase{">>A\r\n>>B", {">>A", ">>B"}},
                                         LinesCase{"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
                                         LinesCase{">>\x8c", {">>\xc5\x92"}}));

} // namespace
} // namespace vostry
