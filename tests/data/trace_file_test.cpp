// SPDX-License-Identifier: MIT
#include "data/trace_file.h"

#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

namespace vostry {
namespace {

// A missing file gives a marker text, so a test that expects an empty file can't pass because the
// file was never created.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

// The clock stands still unless a test advances it, which makes the file name predictable. The
// flag reader looks in the map at each call, so a test can change flags at any time; a flag that
// isn't in the map reads as 0.
class TraceFileTest : public ::testing::Test {
  protected:
    TraceFileTest() : clock(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4))) {
        trace.SetFolder(folder.path());
        trace.SetFlagReader([this](int n) { return flags.count(n) ? flags.at(n) : 0; });
    }

    // The name is built from the date and time of the fixture's clock: 2024-03-07 09:05:04 gives
    // 20240307_090504.
    QString expectedPath() const { return folder.file(QStringLiteral("TRC20240307_090504.trc")); }

    test::TempFolder folder;
    ManualClock clock;
    std::map<int, int> flags;
    TraceFile trace{clock};
};

TEST_F(TraceFileTest, TracingNeedsBothFlags) {
    EXPECT_FALSE(trace.IsTraceOn());
    flags[1004] = 1;
    EXPECT_FALSE(trace.IsTraceOn());
    flags[1004] = 0;
    flags[1005] = 1;
    EXPECT_FALSE(trace.IsTraceOn());
    // Any value other than 0 counts as set, negative ones included.
    flags[1004] = -3;
    EXPECT_TRUE(trace.IsTraceOn());

    // Without a flag reader there is nothing to ask, and tracing counts as off.
    TraceFile unattached(clock);
    EXPECT_FALSE(unattached.IsTraceOn());
}

TEST_F(TraceFileTest, PiecesMakeOneLineWrittenAtOnceUnderTheStartTime) {
    // Mode 1 adds a piece to the pending line; mode 0 adds the last piece, ends the line with CR
    // LF and writes it.
    trace.WriteTrace(QStringLiteral("a"), 1);
    trace.WriteTrace(QStringLiteral("b"), 1);
    clock.AdvanceMs(3000); // the name keeps the time of the first write
    trace.WriteTrace(QStringLiteral("c"), 0);
    EXPECT_EQ(trace.FilePath(), expectedPath());
    // Read while still open: the line has already reached the file.
    EXPECT_EQ(readAll(expectedPath()), QByteArray("abc\r\n"));
    trace.WriteTrace(QStringLiteral("d"), 0);
    EXPECT_EQ(readAll(expectedPath()), QByteArray("abc\r\nd\r\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(TraceFileTest, WritesWindows1252Bytes) {
    // In Windows-1252 the e with acute is E9 and U+0152 is 8C; the Chinese character has no place
    // there and becomes a question mark.
    trace.WriteTrace(QStringLiteral("caf\u00e9 ") + QChar(0x0152) + QChar(0x4E2D), 0);
    EXPECT_EQ(readAll(expectedPath()), QByteArray("caf\xe9 \x8c?\r\n"));
}

TEST_F(TraceFileTest, AnyModeCreatesTheFileButOnlyModeZeroWrites) {
    // Mode 7 opens the file but drops its text, so the file exists and is empty.
    trace.WriteTrace(QStringLiteral("lost"), 7);
    EXPECT_TRUE(trace.IsOpen());
    EXPECT_EQ(readAll(expectedPath()), QByteArray());
    trace.WriteTrace(QStringLiteral("open"), 1);
    trace.WriteTrace(QStringLiteral("too"), 2);
    // Closing doesn't flush the pending line: the pieces given with modes 1 and 2 are lost.
    trace.Close();
    EXPECT_EQ(readAll(expectedPath()), QByteArray());
}

TEST_F(TraceFileTest, ModeTwoPadsByLengthModuloEight) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"a", "a ."},                      // length 1: 1 space
        {"abcdefg", "abcdefg       ."},    // length 7: 7 spaces
        {"abcdefgh", "abcdefgh        ."}, // length 8: 8 spaces, never none
        {"abcdefghi", "abcdefghi ."},      // length 9: 1 space
    };
    // All cases write to one file, so the expected bytes grow with each of them.
    QByteArray expected;
    for (const Case& c : cases) {
        trace.WriteTrace(QString::fromLatin1(c.text), 2);
        trace.WriteTrace(QStringLiteral("."), 0);
        expected += QByteArray(c.line) + "\r\n";
    }
    EXPECT_EQ(readAll(expectedPath()), expected);

    // The length counted is the whole line's, not the last piece's.
    trace.WriteTrace(QStringLiteral("Turn "), 1);
    trace.WriteTrace(QStringLiteral("12"), 2);
    trace.WriteTrace(QStringLiteral("x"), 0);
    EXPECT_TRUE(readAll(expectedPath()).endsWith("Turn 12       x\r\n"));
}

TEST_F(TraceFileTest, RunsInTheSameSecondShareTheFile) {
    trace.WriteTrace(QStringLiteral("first run"), 0);
    // The first trace still has the file open. Both must append at its current end, or one would
    // overwrite the other's lines.
    TraceFile second(clock);
    second.SetFolder(folder.path());
    second.WriteTrace(QStringLiteral("second run"), 0);
    trace.WriteTrace(QStringLiteral("first again"), 0);
    EXPECT_EQ(readAll(expectedPath()), QByteArray("first run\r\nsecond run\r\nfirst again\r\n"));
}

TEST_F(TraceFileTest, ResetStartsANewFileAndLine) {
    trace.WriteTrace(QStringLiteral("old"), 0);
    // This piece must turn up in neither file: Reset drops the pending line along with the open
    // file.
    trace.WriteTrace(QStringLiteral("pending"), 1);
    trace.Reset();
    EXPECT_FALSE(trace.IsOpen());
    // 61 seconds after 09:05:04 is 09:06:05, which gives the second file its own name.
    clock.AdvanceMs(61000);
    trace.WriteTrace(QStringLiteral("new"), 0);
    EXPECT_EQ(readAll(expectedPath()), QByteArray("old\r\n"));
    EXPECT_EQ(readAll(folder.file(QStringLiteral("TRC20240307_090605.trc"))),
              QByteArray("new\r\n"));
}

TEST_F(TraceFileTest, DefaultFolderIsTheCurrentOneAtTheFirstWrite) {
    TraceFile here(clock);
    const QString before = QDir::currentPath();
    // The folder changes after the object is made, so a default fixed at construction would put
    // the file elsewhere.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    here.WriteTrace(QStringLiteral("x"), 0);
    QDir::setCurrent(before);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(here.FilePath()).canonicalFilePath(),
              QFileInfo(expectedPath()).canonicalFilePath());
    EXPECT_EQ(readAll(expectedPath()), QByteArray("x\r\n"));
}

TEST_F(TraceFileTest, AFolderThatCannotTakeTheFileRaisesAtTheFirstWrite) {
    // A plain file where the folder should be: no user, root included, can
    // create a file inside it.
    const QString notAFolder = folder.file(QStringLiteral("plain"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString& bad : QStringList{notAFolder, folder.file(QStringLiteral("missing"))}) {
        TraceFile t(clock);
        t.SetFolder(bad);
        try {
            // Mode 1 writes no line yet, but the file is opened at the first call in any mode, so
            // the error comes here already.
            t.WriteTrace(QStringLiteral("x"), 1);
            ADD_FAILURE() << "no error for " << bad.toStdString();
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), err::PathFileAccessError);
            EXPECT_TRUE(e.Description().contains(bad)) << e.Description().toStdString();
        }
        EXPECT_FALSE(t.IsOpen());
        // The folder is tried again by the next write, and fails again.
        EXPECT_THROW(t.WriteTrace(QStringLiteral("y"), 0), RuntimeError);
    }
}

} // namespace
} // namespace vostry
