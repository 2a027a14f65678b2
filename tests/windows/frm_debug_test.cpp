// SPDX-License-Identifier: MIT
#include "windows/frm_debug.h"

#include "data/engine_state.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// An adventure of locations 0 to 4 and two objects, opened in the window.
struct DebugRig {
    // The numbers chosen here set the limits the tests probe: the last location is 4, so 5 is the
    // first one refused, and the lamp is object 0 at location 1, the key object 1 at location 2.
    explicit DebugRig(const QString& type = "Vostry") {
        fixtures::AdventureSpec story;
        story.type = type;
        for (int n = 0; n <= 4; ++n)
            story.location(n, QString("Room %1.").arg(n));
        story.word("lamp", 60, fixtures::WordType::Noun);
        story.word("key", 61, fixtures::WordType::Noun);
        story.object("A lamp", "lamp", "", 1);
        story.object("A key", "key", "", 2);
        for (int n = 0; n <= 53; ++n)
            story.sysmess(n, QString("[%1]").arg(n));
        path = folder.file("debug.zvd");
        // The file has to be complete on disk before the harness opens it.
        fixtures::WriteAdventure(path, story);
        h.Open(path);
    }
    EngineState& state() { return h.ctx().state; }
    // Each call builds a new window on the same engine state, so flags set beforehand are what it
    // shows first. Its help callback writes into this rig, which therefore has to outlive the
    // window.
    std::unique_ptr<frmDebug> Window() {
        AppContext& c = h.ctx();
        return std::make_unique<frmDebug>(c.state, c.db, *c.dialogs, &h.window().TimerTimeOut,
                                          [this](int context) { help.push_back(context); });
    }
    // Types a command and presses Enter; returns the message shown, if any.
    QString Run(frmDebug& d, const QString& command) {
        // Messages of earlier commands are dropped first, so whatever is found afterwards belongs
        // to this command.
        h.dialogs().shown.clear();
        d.txtInput->setText(command);
        QTest::keyClick(d.txtInput, Qt::Key_Return);
        // The box is emptied after refused commands as well as accepted ones, so the next command
        // starts on a blank line.
        EXPECT_TRUE(d.txtInput->text().isEmpty());
        // An empty result means the command was accepted; callers compare against "" for that.
        if (h.dialogs().shown.empty()) return {};
        EXPECT_EQ(h.dialogs().shown.back().title, "Error");
        return h.dialogs().shown.back().prompt;
    }
    // Members are destroyed in reverse order, so the harness goes while the folder that holds its
    // database file still exists. For the same reason path can be filled from folder in the
    // constructor.
    test::TempFolder folder;
    QString path;
    test::WindowHarness h;
    std::vector<int> help;
};

TEST(DiagnosticsWindowTest, ShowsAndChangesFlagsAndObjectLocations) {
    DebugRig r;
    // Flag 38 is the one the window opens on, and flag 51 holds the number of the object that the
    // command o selects, here object 1.
    r.state().intFlags(0, 38) = 1;
    r.state().intFlags(0, 51) = 1;
    auto d = r.Window();
    EXPECT_EQ(d->windowTitle(), "Diagnostics");
    EXPECT_EQ(d->lblResult->text(), "Flag 38 = 1");
    struct Step {
        QString command;
        QString message; // "" = accepted
        QString shown;   // the result line after an accepted command
    };
    // The steps share one window and depend on their order, because "=", s and c act on the flag
    // or object selected last. A refused value keeps the selection: after "=5" fails, "=4" still
    // goes to flag 38. "12" selects flag 12, s makes it 255 and C makes it 0. For objects, 300 is
    // stored as 252, while 253 is taken as given and 255 is refused.
    const std::vector<Step> steps = {
        {"=5", "Invalid location for Flag 38: 5", ""},
        {"=-1", "Invalid location for Flag 38: -1", ""},
        {"=4", "", "Flag 38 = 4"},
        {"=", "no number after the =", ""},
        {"=abc", "Value after the = is not numeric", ""},
        {"=99999", "Value after the = does not fit: 99999", ""},
        {"x", "Invalid option", ""},
        {"12", "", "Flag 12 = 0"},
        {"s", "", "Flag 12 = 255"},
        {"C", "", "Flag 12 = 0"},
        {"1004", "", "Flag 1004 = 0"},
        {"=3", "Flags 1004 & 1005 can only be SET or CLEAR", ""},
        {"5000", "Invalid value for a Flag #: 5000", ""},
        {"5a", "Not a whole number: 5a", ""},
        {"5=3", "Not a whole number: 5=3", ""},
        {"o", "", "Object 1 Location = 2"},
        {"c", "C(lear) cannot be used on Objects", ""},
        {"S", "S(et) cannot be used on Objects", ""},
        {"=300", "", "Object 1 Location = 252"},
        {"=253", "", "Object 1 Location = 253"},
        {"=255", "An object cannot be put at location 255", ""},
        {"=3", "", "Object 1 Location = 3"},
        {"0", "Invalid value for an Object #:0", ""},
        {"7", "Invalid value for an Object #:7", ""},
        {"f", "", "Flag 38 = 4"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command.toStdString());
        EXPECT_EQ(r.Run(*d, s.command), s.message);
        // The result line is compared only for accepted commands; the table gives no expected line
        // for refused ones.
        if (s.message.isEmpty()) {
            EXPECT_EQ(d->lblResult->text(), s.shown);
        }
    }
    // The engine's own values are read here, so the steps are shown to have changed the state and
    // not just the label.
    EXPECT_EQ(r.state().intFlags(0, 38), 4);
    EXPECT_EQ(r.state().intObjects(0, 1, 0), 3);
    // Flag 51 naming no object: refused, nothing shown out of bounds.
    r.state().intFlags(0, 51) = 255;
    EXPECT_EQ(r.Run(*d, "O"), "Flag 51 does not name an object: 255");
    // The last step, f, went back to flag 38, and the refused O leaves that line standing.
    EXPECT_EQ(d->lblResult->text(), "Flag 38 = 4");
    r.Run(*d, "h");
    EXPECT_EQ(r.help, std::vector<int>{frmDebug::kHelpContext});
}

TEST(DiagnosticsWindowTest, TheOlderDialectStartsAtFlagOneAndGuardsItsFlags) {
    // In this type the window opens on flag 1 instead of 38.
    DebugRig r("Tivek");
    r.state().intFlags(0, 1) = 3;
    auto d = r.Window();
    EXPECT_EQ(d->lblResult->text(), "Flag 1 = 3");
    // Selecting a guarded flag is accepted; only changing it is refused, by S and by "=" alike.
    // Flag 37 can be changed, as the next commands show.
    EXPECT_EQ(r.Run(*d, "40"), "");
    EXPECT_EQ(r.Run(*d, "S"), "Cannot change that flag in Tivek");
    EXPECT_EQ(r.Run(*d, "=1"), "Cannot change that flag in Tivek");
    EXPECT_EQ(r.Run(*d, "37"), "");
    EXPECT_EQ(r.Run(*d, "=9"), "");
    EXPECT_EQ(r.state().intFlags(0, 37), 9);
}

TEST(DiagnosticsWindowTest, HoldsTheInputTimeOutWhileItsBoxHasTheFocusAndClosesOnAnEmptyLine) {
    DebugRig r;
    QTimer& timeout = r.h.window().TimerTimeOut;
    // A minute is far longer than the test runs, so the timer can only become inactive by being
    // stopped.
    timeout.start(60000);
    auto d = r.Window();
    d->show();
    d->activateWindow();
    d->txtInput->setFocus();
    QCoreApplication::processEvents();
    // The focus event is sent straight to the box, so the check does not depend on the window
    // system granting the focus.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(d->txtInput, &in);
    EXPECT_FALSE(timeout.isActive());
    bool closed = false;
    QObject::connect(d.get(), &QDialog::finished, [&] { closed = true; });
    // Enter on an empty line closes the window, and that must set the timer going again.
    r.Run(*d, "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(timeout.isActive());
    // The timer belongs to the harness's window and is running again, so it is stopped before the
    // rig is torn down.
    timeout.stop();
}

} // namespace
