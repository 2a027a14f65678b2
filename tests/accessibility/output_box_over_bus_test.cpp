// SPDX-License-Identifier: MIT
// The output box read as a screen reader reads it, over the accessibility
// bus of this test program (see accessibility_main.cpp): the real main
// window plays the demo, and the registry is asked for the text.

#include "bus_reader.h"
#include "interpreter/window_harness.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vostry;

namespace {

using test::Object;
using test::Reader;

// Asks the registry for this program's main frame and returns the text of
// the largest multi-line text under it; an error is returned as the text
// "error: ...".
QString ReadLargestMultiLineText() {
    QString error;
    const std::optional<QDBusConnection> a11y = test::ConnectToAccessibilityBus("reader", &error);
    if (!a11y) return "error: " + error;
    Reader reader(*a11y);
    const Object root = Reader::Root();
    // The program registers itself once its bridge is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Object> frames;
    while (frames.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const Object& app : reader.Children(root)) {
            if (reader.ProcessOf(app) != uint(getpid())) continue;
            for (const Object& window : reader.Children(app))
                if (reader.Role(window) == test::kRoleFrame) frames.push_back(window);
        }
        if (frames.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (frames.empty()) return "error: the registry shows no frame of this program";
    std::vector<Object> texts;
    for (const Object& frame : frames)
        reader.MultiLineTexts(frame, texts);
    if (texts.empty()) return "error: no multi-line text object under the main frame";
    QString largest;
    for (const Object& t : texts) {
        const QString text = reader.Text(t);
        if (text.size() >= largest.size()) largest = text;
    }
    return largest;
}

TEST(OutputBoxOverTheBusTest, AScreenReaderReadsTheTurnFromTheMainFrame) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path))
        << "build the examples first";
    test::WindowHarness h;
    h.Open(path);
    h.Type("LOOK");
    QCoreApplication::processEvents();

    // The reader asks from its own thread while this one answers.
    std::atomic<bool> done = false;
    QString read;
    std::thread reader([&] {
        read = ReadLargestMultiLineText();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    reader.join();

    ASSERT_FALSE(read.startsWith("error:")) << read.toStdString();
    const QString yard = "You are standing in the weedy yard of the old mill. Its great \n"
                         "wheel hangs still above a dry mill race. The mill door stands \n"
                         "open to the north, and a path runs east down to the river. A \n"
                         "notice is nailed beside the door.\n";
    // Moving or looking clears the box before the description.
    EXPECT_TRUE(read.startsWith(yard)) << read.toStdString();
    bool prompted = false;
    for (const char* prompt :
         {"What now?", "What next?", "What will you do now?", "Tell me what to do."})
        prompted |= read.endsWith(QStringLiteral("\n\n%1\n>>").arg(prompt));
    EXPECT_TRUE(prompted) << "the turn ends with a prompt: " << read.toStdString();
    // Exactly the text the player sees.
    EXPECT_EQ(read, QString(h.Text()).replace("\r\n", "\n"));
}

} // namespace
