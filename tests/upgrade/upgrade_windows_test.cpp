// SPDX-License-Identifier: MIT
// The upgrade's real windows: the progress window, and the report, type
// and message windows modal over it.
#include "data/engine_state.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/upgrade_windows.h"
#include "interpreter/window_harness.h"
#include "platform/widgets/qt_dialogs.h"
#include "upgrade_harness.h"
#include "windows/frm_setup.h"
#include "windows/frm_status.h"
#include "windows/frm_updating.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

struct WindowsFixture {
    explicit WindowsFixture(const QString& type = "Vostry") {
        fixtures::AdventureSpec story;
        story.location(0, "A room.");
        story.type = type;
        story.word("lamp", 60, fixtures::WordType::Noun);
        story.object("A lamp", "lamp", "", 0);
        for (int n = 0; n <= 53; ++n)
            story.sysmess(n, QString("[%1]").arg(n));
        fixtures::WriteAdventure(path, story);
        harness = std::make_unique<test::UpgradeHarness>(path);
        windows =
            std::make_unique<FrmUpdatingWindows>(harness->ctx().state, *harness->ctx().dialogs);
    }
    DatabaseLayer& db() { return harness->ctx().db; }
    bool FlagChange() {
        db().OpenTable(tbl::System, QStringLiteral("def"));
        return db().rsSystem.Fields(QStringLiteral("flagchange")).Value().CBool();
    }
    test::TempFolder folder;
    QString path = folder.file("tale.zvd");
    std::unique_ptr<test::UpgradeHarness> harness;
    std::unique_ptr<FrmUpdatingWindows> windows;
};

// Runs act on the modal window of type W once it is up, after checking that
// it is modal over the progress window.
template <typename W> void WhenShown(FrmUpdatingWindows& windows, std::function<void(W&)> act) {
    QTimer::singleShot(0, [&windows, act] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        ASSERT_NE(windows.updating(), nullptr);
        EXPECT_EQ(w->parentWidget(), windows.updating());
        EXPECT_TRUE(windows.updating()->isVisible());
        act(*w);
    });
}

TEST(UpgradeWindows, TheProgressWindowIsShownWithItsCaptionAndRemoved) {
    WindowsFixture f;
    f.windows->ShowUpdating("V10");
    ASSERT_NE(f.windows->updating(), nullptr);
    EXPECT_TRUE(f.windows->updating()->isVisible());
    EXPECT_EQ(f.windows->updating()->Label1->text(), "Updating Database to Level V10");
    f.windows->UnloadUpdating();
    EXPECT_EQ(f.windows->updating(), nullptr);
}

TEST(UpgradeWindows, TheReportIsModalOverTheProgressAndTellsHowItClosed) {
    struct Case {
        QString caption;
        bool pressCancel;
        UpgradeWindows::ReportAnswer answer;
        bool flagChange;
    } cases[] = {
        {kFlagChangeCaption, false, UpgradeWindows::ReportAnswer::OK, false},
        {kFlagChangeCaption, true, UpgradeWindows::ReportAnswer::Cancel, true},
        {"Process Table Report", false, UpgradeWindows::ReportAnswer::OK, false},
    };
    for (const Case& c : cases) {
        WindowsFixture f;
        f.windows->ShowUpdating("50-1");
        bool seen = false;
        WhenShown<frmStatus>(*f.windows, [&](frmStatus& w) {
            seen = true;
            EXPECT_EQ(w.windowTitle(), c.caption);
            EXPECT_EQ(w.txtStatus->toPlainText(), "Entry 1\n");
            (c.pressCancel ? w.Command1 : w.cmdOK)->click();
        });
        EXPECT_EQ(f.windows->ShowStatus(f.db(), c.caption, "Entry 1"), c.answer);
        EXPECT_TRUE(seen);
        EXPECT_EQ(f.FlagChange(), c.flagChange);
    }
}

// The message is the dialog service's: scripted dialogs answer it, and no
// window comes up.
TEST(UpgradeWindows, TheMessageGoesThroughTheDialogService) {
    WindowsFixture f;
    f.windows->ShowUpdating("V17");
    f.windows->ShowMessage("Critical Changes", "Your Database is being updated.");
    const auto& shown = f.harness->dialogs().shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Critical Changes");
    EXPECT_EQ(shown[0].prompt, "Your Database is being updated.");
    EXPECT_EQ(shown[0].style, mb::Information | mb::OKOnly);
}

// The message goes through the program's dialog service, whose box is owned
// by the active window: the progress window, once it has come up.
TEST(UpgradeWindows, TheMessageBoxIsModalOverTheProgress) {
    WindowsFixture f;
    QtDialogService qtDialogs;
    f.windows = std::make_unique<FrmUpdatingWindows>(f.harness->ctx().state, qtDialogs);
    f.windows->ShowUpdating("V17");
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.windows->updating()));
    bool seen = false;
    WhenShown<QMessageBox>(*f.windows, [&](QMessageBox& box) {
        seen = true;
        EXPECT_EQ(box.windowTitle(), "Critical Changes");
        EXPECT_EQ(box.text(), "Your Database is being updated.");
        ASSERT_EQ(box.buttons().size(), 1);
        box.buttons()[0]->click();
    });
    f.windows->ShowMessage("Critical Changes", "Your Database is being updated.");
    EXPECT_TRUE(seen);
}

// The choice made in the type window is the one the adventure is loaded
// with, and the window is not needed again.
TEST(UpgradeWindows, TheTypeChosenIsStoredAndTheAdventureLoadsWithIt) {
    WindowsFixture f("Unknwn");
    f.windows->ShowUpdating("50-1");
    WhenShown<frmSetup>(*f.windows, [](frmSetup& w) {
        w.optAdven[1]->click();
        w.optCharsets[1]->click();
        w.cmdExecute->click();
    });
    f.windows->ShowSetup(f.db());
    f.windows->UnloadUpdating();
    EXPECT_EQ(f.harness->ctx().state.strAdvType, "ZUN");
    f.db().CloseDatabase();

    test::WindowHarness h;
    h.Open(f.path);
    ASSERT_TRUE(h.window().engine().Loaded());
    EXPECT_EQ(h.ctx().state.strAdvType, "ZUN");
    EXPECT_EQ(h.ctx().state.strAdvTypeLCase, "zun");
    EXPECT_TRUE(h.ctx().state.blnGraphics);
    EXPECT_FALSE(h.ctx().state.blnCharSets);
}

// The recorder stands for the report window in the chain's tests, so its
// scripted "&Cancel" acknowledges the flag change as the window does.
TEST(UpgradeWindows, TheRecorderAcknowledgesTheFlagChangeAsTheWindowDoes) {
    struct Case {
        QString caption;
        UpgradeWindows::ReportAnswer answer;
        bool flagChange;
    } cases[] = {
        {kFlagChangeCaption, UpgradeWindows::ReportAnswer::Cancel, true},
        {kFlagChangeCaption, UpgradeWindows::ReportAnswer::OK, false},
        {"Other Report", UpgradeWindows::ReportAnswer::Cancel, false},
    };
    for (const Case& c : cases) {
        WindowsFixture f;
        f.harness->windows.reportAnswer = c.answer;
        EXPECT_EQ(f.harness->windows.ShowStatus(f.db(), c.caption, "text"), c.answer);
        EXPECT_EQ(f.FlagChange(), c.flagChange) << c.caption.toStdString();
    }
}

} // namespace
