// SPDX-License-Identifier: MIT
// The help, the settings dialog and the main window's focus as a screen
// reader meets them over the accessibility bus, under a window manager
// (see accessibility_main.cpp): the help is read by its caret to its end
// and through a followed link; help asked from the dialog comes to the
// front with the focus; the dialog offers only what works; after a file
// dialog the game's window has the focus again.

#include "bus_events.h"
#include "bus_reader.h"
#include "interpreter/window_harness.h"
#include "platform/widgets/rich_text_box.h"
#include "upgrade/tools/upgrade_tools.h"
#include "windows/frm_status.h"
#include "windows/frm_zun_adv_settings.h"
#include "windows/help_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

using namespace vostry;
using test::Object;
using test::Reader;

namespace {

// What a reader asks of a text: its caret, its length, a line.
int TextProperty(Reader& r, const Object& o, const char* name) {
    const QDBusMessage reply = r.Call(o, "org.freedesktop.DBus.Properties", "Get",
                                      {QStringLiteral("org.a11y.atspi.Text"), QString(name)});
    return reply.arguments().isEmpty()
               ? -1
               : reply.arguments().at(0).value<QDBusVariant>().variant().toInt();
}

struct Segment {
    QString text;
    int start = -1, end = -1;
};
Segment LineAt(Reader& r, const Object& o, int offset) {
    const QDBusMessage reply =
        r.Call(o, "org.a11y.atspi.Text", "GetTextAtOffset", {offset, uint(test::kLineStart)});
    if (reply.arguments().size() < 3) return {};
    return {reply.arguments()[0].toString(), reply.arguments()[1].toInt(),
            reply.arguments()[2].toInt()};
}

// Every object of this program's windows that has the focus.
std::vector<Object> FocusedObjects(Reader& r) {
    std::vector<Object> focused;
    for (const Object& window : r.ProgramWindows())
        r.FindAll(
            window, [&](const Object& o) { return r.HasState(o, test::kStateFocused); }, focused);
    return focused;
}

std::optional<Object> WindowNamed(Reader& r, const QString& title) {
    for (const Object& window : r.ProgramWindows())
        if (r.Name(window) == title) return window;
    return std::nullopt;
}

// A copy of the demo adventure in a folder of its own.
QString CopyOfTheDemo(const test::TempFolder& folder) {
    const QString path = folder.file("mill.zvd");
    QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path);
    return path;
}

// The help is a text with a caret that the keys move to its end, read line
// by line as a reader's Say All reads it; Tab reaches a link, which the
// reader meets as a link named by its text; Enter follows it, and the new
// page has the focus at its top and is named by its title; Alt+Left goes
// back.
TEST(HelpAndDialogsOverTheBusTest, TheHelpIsReadByItsCaretToItsEndAndThroughALink) {
    HelpWindow help;
    ASSERT_TRUE(help.ShowTopic(QStringLiteral(VOSTRY_SOURCE_DIR "/help/vostry-help.html"), 0));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(help.browser()));

    struct Seen {
        uint role = 0;
        QString name;
        bool readOnly = false;
        int caret = -1, count = -1;
        QString read; // the text read line by line from the caret on
        QString whole;
    };
    const auto ask = [&](Seen& seen) {
        QString error;
        test::AskWhileAnswering([&] {
            std::optional<Reader> r = test::ConnectReader("help", &error);
            if (!r) return;
            const std::vector<Object> focused = FocusedObjects(*r);
            if (focused.size() != 1) {
                error = QStringLiteral("%1 objects say they have the focus").arg(focused.size());
                return;
            }
            const Object& o = focused.front();
            seen.role = r->Role(o);
            seen.name = r->Name(o);
            if (seen.role != test::kRoleText) return;
            seen.readOnly = r->HasState(o, test::kStateReadOnly);
            seen.caret = TextProperty(*r, o, "CaretOffset");
            seen.count = TextProperty(*r, o, "CharacterCount");
            seen.whole = r->Text(o);
            for (int at = seen.caret; at < seen.count;) {
                const Segment line = LineAt(*r, o, at);
                if (line.end <= at) break;
                seen.read += line.text;
                at = line.end;
            }
        });
        return error;
    };

    Seen first;
    ASSERT_EQ(ask(first), "");
    EXPECT_EQ(first.role, test::kRoleText);
    EXPECT_EQ(first.name, "Vostry Engine Help");
    EXPECT_TRUE(first.readOnly);
    EXPECT_EQ(first.caret, 0);
    // Read from the top, line after line, the page is read whole.
    EXPECT_EQ(first.read, first.whole);
    EXPECT_TRUE(first.whole.contains("The trace file")) << first.whole.toStdString();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    Seen atEnd;
    ASSERT_EQ(ask(atEnd), "");
    EXPECT_EQ(atEnd.caret, atEnd.count);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    Seen down;
    ASSERT_EQ(ask(down), "");
    EXPECT_GT(down.caret, 0);

    // Tab reaches the first link, which a reader names.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Seen link;
    ASSERT_EQ(ask(link), "");
    EXPECT_EQ(link.role, test::kRoleLink);
    EXPECT_EQ(link.name, "Opening an adventure");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(help.windowTitle(), "Opening an adventure");
    Seen followed;
    ASSERT_EQ(ask(followed), "");
    EXPECT_EQ(followed.role, test::kRoleText);
    EXPECT_EQ(followed.name, "Opening an adventure");
    EXPECT_EQ(followed.caret, 0);
    EXPECT_EQ(followed.read, followed.whole);
    EXPECT_TRUE(followed.whole.startsWith("Opening an adventure")) << followed.whole.toStdString();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(help.windowTitle(), "Vostry Engine Help");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(help.windowTitle(), "Opening an adventure");
}

// What a reader meets where the focus is: its role and name, and, for a
// text, its caret and the names of its links.
struct AtFocus {
    uint role = 0;
    QString name;
    int caret = -1;
    QStringList links;
    QString path;
};
QString AskAtFocus(AtFocus& seen) {
    QString error;
    test::AskWhileAnswering([&] {
        std::optional<Reader> r = test::ConnectReader("at-focus", &error);
        if (!r) return;
        // A scroll area's viewport says it is focused with its area, but it
        // cannot take the focus itself.
        std::vector<Object> focused;
        for (const Object& o : FocusedObjects(*r))
            if (r->HasState(o, test::kStateFocusable)) focused.push_back(o);
        if (focused.size() != 1) {
            error = QStringLiteral("%1 objects say they have the focus:").arg(focused.size());
            for (const Object& o : focused)
                error += QStringLiteral(" %1 \"%2\"").arg(r->Role(o)).arg(r->Name(o));
            return;
        }
        const Object& o = focused.front();
        seen.role = r->Role(o);
        seen.name = r->Name(o);
        seen.path = o.path;
        if (seen.role != test::kRoleText) return;
        seen.caret = TextProperty(*r, o, "CaretOffset");
        for (const Object& child : r->Children(o))
            if (r->Role(child) == test::kRoleLink) seen.links << r->Name(child);
    });
    return error;
}

// Back and forward show the page reached as a followed link shows it: the
// reader is told of the text again (its focus), named by the page, read
// from its top, with that page's links, which Tab reaches and Enter
// follows. The player's way: F1, Tab, Enter, Tab, Enter, then Alt+Left.
TEST(HelpAndDialogsOverTheBusTest, BackAndForwardExposeThePageReachedWhole) {
    HelpWindow help;
    ASSERT_TRUE(help.ShowTopic(QStringLiteral(VOSTRY_SOURCE_DIR "/help/vostry-help.html"), 0));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    };
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    ASSERT_EQ(help.windowTitle(), "The trace file");

    const QStringList opening{"The trace file", "Contents"};
    test::BusEvents events("help-history", {"object:state-changed:focused"});
    ASSERT_EQ(events.error(), "");
    // While a reader listens, the platform hands it each key first, and
    // the key comes in once the reader has let it pass.
    const auto titled = [&](const QString& title) {
        return QTest::qWaitFor([&] { return help.windowTitle() == title; }, 5000);
    };
    struct Step {
        Qt::Key key;
        QString name;
        bool all; // the contents' twelve links
    };
    // Following a link on a page come back to drops the pages ahead of it:
    // the last step goes forward from the contents to the page followed
    // from it.
    for (const Step& step : {Step{Qt::Key_Left, "Opening an adventure", false},
                             Step{Qt::Key_Left, "Vostry Engine Help", true},
                             Step{Qt::Key_Right, "Opening an adventure", false}}) {
        SCOPED_TRACE(step.name.toStdString());
        events.clear();
        key(step.key, Qt::AltModifier);
        ASSERT_TRUE(titled(step.name)) << help.windowTitle().toStdString();
        AtFocus page;
        ASSERT_EQ(AskAtFocus(page), "");
        EXPECT_EQ(page.role, test::kRoleText);
        EXPECT_EQ(page.name, step.name);
        EXPECT_EQ(page.caret, 0);
        if (step.all) {
            EXPECT_EQ(page.links.size(), 12) << page.links.join(", ").toStdString();
            EXPECT_EQ(page.links.value(0), "Opening an adventure");
        } else {
            EXPECT_EQ(page.links, opening);
        }
        // The page reached is told as the focus of its text.
        EXPECT_TRUE(events.waitFor([&](const test::BusEvent& e) {
            return e.kind == "object:state-changed:focused" && e.detail1 == 1 &&
                   e.path == page.path;
        })) << "the page reached is not told";
        // Its first link is reached by Tab, and Enter follows it; Alt+Left
        // comes back.
        key(Qt::Key_Tab);
        EXPECT_TRUE(QTest::qWaitFor([&] { return help.browser()->CurrentLink() >= 0; }, 5000));
        AtFocus link;
        ASSERT_EQ(AskAtFocus(link), "");
        EXPECT_EQ(link.role, test::kRoleLink);
        const QString target = step.all ? "Opening an adventure" : "The trace file";
        EXPECT_EQ(link.name, target);
        key(Qt::Key_Return);
        EXPECT_TRUE(titled(target)) << help.windowTitle().toStdString();
        key(Qt::Key_Left, Qt::AltModifier);
        EXPECT_TRUE(titled(step.name)) << help.windowTitle().toStdString();
    }
}

// The report of the upgrade is a read-only text named by its caption, read
// from its start; Tab leaves it for the buttons (Print, then OK), and Enter
// presses OK wherever the focus is.
TEST(HelpAndDialogsOverTheBusTest, TheReportIsReadOnlyNamedAndTabReachesOK) {
    test::TempFolder folder;
    test::WindowHarness h;
    h.Open(CopyOfTheDemo(folder));
    QPrinter printer;
    const QString text =
        "Below is a listing of descriptions which do not\r\nmeet current validation.";
    frmStatus report(h.ctx().db, h.dialogs(), printer, upgrade::WrapText, "Description Errors",
                     text, &h.window());
    bool ran = false;
    int result = -1;
    QTimer::singleShot(0, [&] {
        ran = true;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&report));
        AtFocus first;
        ASSERT_EQ(AskAtFocus(first), "");
        EXPECT_EQ(first.role, test::kRoleText);
        EXPECT_EQ(first.name, "Description Errors");
        EXPECT_EQ(first.caret, 0);
        QString error;
        bool readOnly = false, editable = true;
        QString whole;
        test::AskWhileAnswering([&] {
            std::optional<Reader> r = test::ConnectReader("report", &error);
            if (!r) return;
            for (const Object& o : FocusedObjects(*r))
                if (r->Role(o) == test::kRoleText) {
                    readOnly = r->HasState(o, test::kStateReadOnly);
                    editable = r->HasState(o, test::kStateEditable);
                    whole = r->Text(o);
                }
        });
        EXPECT_EQ(error, "");
        EXPECT_TRUE(readOnly);
        EXPECT_FALSE(editable);
        EXPECT_TRUE(whole.startsWith("Below is a listing")) << whole.toStdString();
        // Tab goes to the buttons, and types nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        AtFocus print;
        ASSERT_EQ(AskAtFocus(print), "");
        EXPECT_EQ(print.role, test::kRolePushButton);
        EXPECT_EQ(print.name, "Print");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        AtFocus ok;
        ASSERT_EQ(AskAtFocus(ok), "");
        EXPECT_EQ(ok.role, test::kRolePushButton);
        EXPECT_EQ(ok.name, "OK");
        EXPECT_FALSE(report.txtStatus->toPlainText().contains(u'\t'));
        // Enter in the text presses OK.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), report.txtStatus);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (report.isVisible()) report.reject();
    });
    result = report.exec();
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(report.txtStatus->toPlainText(),
              "Below is a listing of descriptions which do not\nmeet current validation.\n");
}

// Presses keys as a player does, through the X server, so that the window
// manager sees them as it sees a player's (xdotool's key syntax).
bool PressKeys(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

bool WaitUntilActive(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 10000);
}

// Help from the menu, closed with Escape; help asked afterwards from the
// Sound SetUp dialog comes to the front with its text focused, and Escape
// closes it first, leaving the dialog open and active.
TEST(HelpAndDialogsOverTheBusTest, HelpFromTheDialogAfterEarlierHelpTakesTheFocus) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "pressing keys as a player does needs xdotool (package xdotool)";
    test::TempFolder folder;
    test::WindowHarness h;
    frmZunEngMain& w = h.window();
    h.Open(CopyOfTheDemo(folder));
    w.activateWindow();
    ASSERT_TRUE(WaitUntilActive(&w));
    ASSERT_TRUE(PressKeys("alt+h"));
    ASSERT_TRUE(PressKeys("h"));
    HelpWindow* first = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (first = w.findChild<HelpWindow*>()); }, 10000));
    ASSERT_TRUE(WaitUntilActive(first));
    ASSERT_TRUE(PressKeys("Escape"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->isVisible(); }, 10000));

    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* d = w.findChild<frmZunAdvSettings*>();
        ASSERT_NE(d, nullptr);
        ran = true;
        ASSERT_TRUE(WaitUntilActive(d));
        d->cmdHelp[5]->setFocus();
        ASSERT_TRUE(PressKeys("space"));
        HelpWindow* help = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (HelpWindow* candidate : w.findChildren<HelpWindow*>())
                    if (candidate->isVisible()) help = candidate;
                return help != nullptr;
            },
            10000);
        if (!shown) {
            ADD_FAILURE() << "no help is shown";
            d->cmdExit_Click();
            return;
        }
        EXPECT_TRUE(WaitUntilActive(help));
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(help->browser()));
        QString error, focusedName;
        bool helpActive = false, dialogActive = true;
        const QString title = help->windowTitle();
        test::AskWhileAnswering([&] {
            std::optional<Reader> r = test::ConnectReader("dialog-help", &error);
            if (!r) return;
            const std::optional<Object> frame = WindowNamed(*r, title);
            const std::optional<Object> dialog = WindowNamed(*r, "Adventure Settings Editor");
            if (!frame || !dialog) {
                error = "the help or the dialog is not on the bus";
                return;
            }
            helpActive = r->HasState(*frame, test::kStateActive);
            dialogActive = r->HasState(*dialog, test::kStateActive);
            const std::vector<Object> focused = FocusedObjects(*r);
            if (focused.size() == 1) focusedName = r->Name(focused.front());
        });
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(helpActive);
        EXPECT_FALSE(dialogActive);
        EXPECT_EQ(focusedName, "Sound SetUp");

        // Escape closes the window that has the focus: the help.
        EXPECT_TRUE(PressKeys("Escape"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !help->isVisible(); }, 10000));
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(WaitUntilActive(d));
        d->cmdExit_Click();
    });
    w.mnuToolsSound->trigger();
    EXPECT_TRUE(ran);
}

// The dialog shows the Sound page alone and says so: the other tabs are
// unavailable, the other pages' controls are nowhere, and the Sound box's
// caption follows a reader's toggle.
TEST(HelpAndDialogsOverTheBusTest, TheSettingsDialogOffersOnlyItsSoundPage) {
    test::TempFolder folder;
    test::WindowHarness h;
    h.Open(CopyOfTheDemo(folder));
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* d = h.window().findChild<frmZunAdvSettings*>();
        ASSERT_NE(d, nullptr);
        ran = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        ASSERT_FALSE(d->chkOnOff->isChecked());
        QString error;
        QStringList enabledTabs, disabledTabs, pushButtons;
        QString captionAfterToggle;
        QString stripName, deviceName, deviceValue;
        bool stripFocused = false;
        uint deviceRole = 0;
        test::AskWhileAnswering([&] {
            std::optional<Reader> r = test::ConnectReader("settings", &error);
            if (!r) return;
            const std::optional<Object> dialog = WindowNamed(*r, "Adventure Settings Editor");
            if (!dialog) {
                error = "no dialog on the bus";
                return;
            }
            std::vector<Object> tabs, buttons, boxes, strips, lists;
            // The strip is named by the page it shows and says the others
            // cannot be shown; it has the focus as the dialog opens.
            r->FindAll(
                *dialog, [&](const Object& o) { return r->Role(o) == test::kRolePageTabList; },
                strips);
            if (strips.size() == 1) {
                stripName = r->Name(strips.front());
                stripFocused = r->HasState(strips.front(), test::kStateFocused);
            }
            // A list box is named by its label, and its value is read as a
            // reader reads a list box's value: its text.
            r->FindAll(
                *dialog, [&](const Object& o) { return r->Role(o) == test::kRoleComboBox; }, lists);
            for (const Object& list : lists)
                if (r->Name(list) == "Device") {
                    deviceRole = r->Role(list);
                    deviceName = r->Name(list);
                    deviceValue = r->Text(list);
                }
            r->FindAll(
                *dialog, [&](const Object& o) { return r->Role(o) == test::kRolePageTab; }, tabs);
            for (const Object& tab : tabs)
                (r->HasState(tab, test::kStateEnabled) ? enabledTabs : disabledTabs)
                    << r->Name(tab);
            r->FindAll(
                *dialog, [&](const Object& o) { return r->Role(o) == test::kRolePushButton; },
                buttons);
            for (const Object& b : buttons)
                pushButtons << r->Name(b);
            r->FindAll(
                *dialog, [&](const Object& o) { return r->Role(o) == test::kRoleCheckBox; }, boxes);
            for (const Object& box : boxes)
                if (r->Name(box) == "Sound OFF") {
                    // A reader's toggle, answered before the name is asked.
                    r->Call(box, "org.a11y.atspi.Action", "DoAction", {0});
                    captionAfterToggle = r->Name(box);
                }
        });
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(stripName, "Sound (the other pages are unavailable)");
        EXPECT_TRUE(stripFocused);
        EXPECT_EQ(deviceRole, test::kRoleComboBox);
        EXPECT_EQ(deviceName, "Device");
        EXPECT_EQ(deviceValue, d->cboDevice->currentText());
        EXPECT_FALSE(deviceValue.isEmpty());
        EXPECT_EQ(enabledTabs, QStringList{"Sound"});
        EXPECT_EQ(disabledTabs.size(), 5) << disabledTabs.join(", ").toStdString();
        EXPECT_EQ(pushButtons.count("Update"), 1) << pushButtons.join(", ").toStdString();
        EXPECT_EQ(pushButtons.count("Help"), 1);
        EXPECT_FALSE(pushButtons.contains("Browse...")) << pushButtons.join(", ").toStdString();
        EXPECT_EQ(captionAfterToggle, "Sound ON");
        EXPECT_TRUE(d->chkOnOff->isChecked());
        d->cmdExit_Click();
    });
    h.window().mnuToolsSound->trigger();
    EXPECT_TRUE(ran);
}

// A dialog service whose file dialog is a real window, after which another
// window has the activation: a window manager may hand it on so when the
// dialog closes, and a reader then speaks no turn.
class HandsOnDialogs final : public DialogService {
  public:
    explicit HandsOnDialogs(QString answer) : answer_(std::move(answer)) {}
    int MsgBox(const QString&, int, const QString&) override { return mb::OK; }
    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override {
        QDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(request.title);
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (QTest::qWaitForWindowActive(&dialog)) dialog.accept();
        });
        dialog.exec();
        other.show();
        other.activateWindow();
        handedOn = WaitUntilActive(&other);
        return answer_;
    }
    QWidget other;
    bool handedOn = false;

  private:
    QString answer_;
};

TEST(HelpAndDialogsOverTheBusTest, AfterTheLoadDialogTheGamesWindowHasTheFocus) {
    test::TempFolder folder;
    auto dialogs = std::make_unique<HandsOnDialogs>(CopyOfTheDemo(folder));
    HandsOnDialogs& handsOn = *dialogs;
    handsOn.other.setWindowTitle("Another window");
    AppContext ctx(std::move(dialogs));
    test::ThrowOnEnd(ctx.programEnd);
    frmZunEngMain w(ctx);
    w.resize(1024, 768);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(WaitUntilActive(&w));
    w.MnuFileLoad_Click();
    ASSERT_TRUE(handsOn.handedOn);
    EXPECT_TRUE(WaitUntilActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.RichTextBox1->view());
    QString error;
    bool active = false;
    std::vector<uint> focusedRoles;
    const QString title = w.windowTitle();
    test::AskWhileAnswering([&] {
        std::optional<Reader> r = test::ConnectReader("after-load", &error);
        if (!r) return;
        const std::optional<Object> frame = WindowNamed(*r, title);
        if (!frame) {
            error = "the main window is not on the bus";
            return;
        }
        active = r->HasState(*frame, test::kStateActive);
        for (const Object& o : FocusedObjects(*r))
            focusedRoles.push_back(r->Role(o));
    });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(active);
    EXPECT_EQ(focusedRoles, std::vector<uint>{test::kRoleTerminal});
    handsOn.other.close();
}

} // namespace
