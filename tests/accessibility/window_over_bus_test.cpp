// SPDX-License-Identifier: MIT
// The main window, the help and the output box as a screen reader meets
// them over the accessibility bus (see accessibility_main.cpp): what the
// keyboard reaches is named, the help is a window with its title, and the
// reader's pointer review reads the character under the pointer.

#include "bus_reader.h"
#include "interpreter/window_harness.h"
#include "platform/widgets/rich_text_box.h"
#include "windows/help_window.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <vector>

using namespace vostry;
using test::Object;
using test::Reader;

namespace {

// What a reader says about the object that has the focus in this
// program's windows: its role and name ("" when nothing has the focus).
// Containers of the focused control (a focus proxy's owner, a view's
// viewport) say they are focused too, but cannot take the focus.
struct Focused {
    uint role = 0;
    QString name;
};

Focused AskFocused() {
    QString error;
    std::optional<Reader> reader = test::ConnectReader("focus", &error);
    if (!reader) return {0, "error: " + error};
    std::vector<Object> focused;
    for (const Object& window : reader->ProgramWindows())
        reader->FindAll(
            window,
            [&](const Object& o) {
                return reader->HasState(o, test::kStateFocused) &&
                       reader->HasState(o, test::kStateFocusable);
            },
            focused);
    if (focused.empty()) return {};
    return {reader->Role(focused.back()), reader->Name(focused.back())};
}

// Before an adventure is loaded, Tab from the output box reaches nothing
// that a reader could only call a "filler": every stop has a name or is
// the output itself. During a replay, "Next Script Command" and the status
// row tell its key; F1 opens the help.
TEST(WindowOverTheBusTest, TabReachesOnlyNamedControlsAndNextTellsItsKey) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path))
        << "build the examples first";
    test::WindowHarness h;
    frmZunEngMain& w = h.window();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.RichTextBox1->view()->setFocus();
    for (int stop = 0; stop < 4; ++stop) {
        SCOPED_TRACE(testing::Message() << "Tab " << stop);
        QCoreApplication::processEvents();
        Focused f;
        test::AskWhileAnswering([&] { f = AskFocused(); });
        ASSERT_FALSE(f.name.startsWith("error:")) << f.name.toStdString();
        ASSERT_NE(f.role, 0u) << "nothing has the focus";
        EXPECT_NE(f.role, test::kRoleFiller) << f.name.toStdString();
        EXPECT_TRUE(!f.name.isEmpty() || f.role == test::kRoleTerminal)
            << "an unnamed stop of role " << f.role;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }

    // A replay shows "Next".
    h.Open(path);
    const QString script = folder.file("walk.scr");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(">>LOOK\r\n>>LOOK\r\n");
    }
    h.dialogs().files.push_back(script);
    h.Type("REPLAY");
    ASSERT_TRUE(w.btnNext->isVisible());
    QCoreApplication::processEvents();
    QString description, error;
    test::AskWhileAnswering([&] {
        std::optional<Reader> reader = test::ConnectReader("next", &error);
        if (!reader) return;
        std::vector<Object> buttons;
        for (const Object& window : reader->ProgramWindows())
            reader->FindAll(
                window,
                [&](const Object& o) {
                    return reader->Role(o) == test::kRolePushButton &&
                           reader->Name(o) == "Next Script Command";
                },
                buttons);
        if (buttons.empty())
            error = "no button \"Next Script Command\"";
        else
            description = reader->Description(buttons.front());
    });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString key = kNextScriptKey.toString(QKeySequence::NativeText);
    EXPECT_TRUE(description.contains(key)) << description.toStdString();

    // The status row says the key as the replay starts, as a notification
    // a reader speaks; the output is the one object with the focus, named
    // by the adventure.
    QString said;
    std::vector<std::pair<uint, QString>> focused;
    test::AskWhileAnswering([&] {
        std::optional<Reader> reader = test::ConnectReader("replay", &error);
        if (!reader) return;
        for (const Object& window : reader->ProgramWindows()) {
            std::vector<Object> notes, withFocus;
            reader->FindAll(
                window,
                [&](const Object& o) {
                    return reader->Role(o) == test::kRoleNotification &&
                           reader->HasState(o, test::kStateShowing);
                },
                notes);
            for (const Object& note : notes)
                said += reader->Name(note);
            reader->FindAll(
                window, [&](const Object& o) { return reader->HasState(o, test::kStateFocused); },
                withFocus);
            for (const Object& o : withFocus)
                focused.emplace_back(reader->Role(o), reader->Name(o));
        }
    });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(said.contains(key)) << said.toStdString();
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0].first, test::kRoleTerminal);
    EXPECT_EQ(focused[0].second, w.windowTitle());

    // F1 opens the help.
    w.RichTextBox1->view()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    auto* help = w.findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    help->close();
}

// The help is a window named by its title, as the main window is; Escape
// closes it.
TEST(WindowOverTheBusTest, TheHelpIsAWindowWithItsTitleAndEscapeClosesIt) {
    HelpWindow help;
    ASSERT_TRUE(help.ShowTopic(QStringLiteral(VOSTRY_SOURCE_DIR "/help/vostry-help.html"), 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    const QString title = help.windowTitle();
    uint role = 0;
    QString error;
    test::AskWhileAnswering([&] {
        std::optional<Reader> reader = test::ConnectReader("help", &error);
        if (!reader) return;
        for (const Object& window : reader->ProgramWindows())
            if (reader->Name(window) == title) role = reader->Role(window);
        if (role == 0) error = "no window is named \"" + title + "\"";
    });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(role, test::kRoleFrame);

    help.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(help.isVisible());
}

// A reader's pointer review asks for the character at a point: the one
// the point lies on, in either half of it.
TEST(WindowOverTheBusTest, TheOffsetAtAPointIsTheCharacterUnderIt) {
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.SetText("Yard WMil\r\nA door\r\n");
    QCoreApplication::processEvents();
    struct Probe {
        int offset;
        int x, y; // a point in the character's left or right half
        int found = -2;
    };
    std::vector<Probe> probes;
    QString error;
    test::AskWhileAnswering([&] {
        std::optional<Reader> reader = test::ConnectReader("point", &error);
        if (!reader) return;
        std::vector<Object> texts;
        for (const Object& window : reader->ProgramWindows())
            reader->FindAll(
                window,
                [&](const Object& o) {
                    return reader->HasText(o) && reader->HasState(o, test::kStateMultiLine);
                },
                texts);
        if (texts.empty()) {
            error = "no multi-line text";
            return;
        }
        const Object& text = texts.front();
        for (int offset = 0; offset < 9; ++offset) {
            const QDBusMessage extents = reader->Call(
                text, "org.a11y.atspi.Text", "GetCharacterExtents", {offset, test::kCoordsScreen});
            if (extents.arguments().size() < 4) {
                error = "no extents: " + extents.errorMessage();
                return;
            }
            const int x = extents.arguments()[0].toInt(), y = extents.arguments()[1].toInt();
            const int width = extents.arguments()[2].toInt();
            const int height = extents.arguments()[3].toInt();
            if (width < 4) continue;
            for (const int px : {x + 1, x + width - 2})
                probes.push_back({offset, px, y + height / 2});
        }
        for (Probe& p : probes) {
            const QDBusMessage at = reader->Call(text, "org.a11y.atspi.Text", "GetOffsetAtPoint",
                                                 {p.x, p.y, test::kCoordsScreen});
            p.found = at.arguments().isEmpty() ? -2 : at.arguments()[0].toInt();
        }
    });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GE(probes.size(), 12u);
    for (const Probe& p : probes)
        EXPECT_EQ(p.found, p.offset) << "at " << p.x << "," << p.y;
}

} // namespace
