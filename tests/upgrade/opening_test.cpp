// Opening adventures through the main window: a current-level database
// passes the whole chain untouched, and the user's input waits while the
// upgrade runs.
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "platform/input_hold.h"
#include "platform/jet/jet_import.h"
#include "upgrade_harness.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace vostry;

TEST(OpeningCurrentLevel, ChangesNothingInAnyTableOnTheFirstOrSecondOpen) {
    qputenv("VOSTRY_JET_IMPORT", QByteArray(VOSTRY_JET_IMPORT_TOOL));
    struct Case {
        QString name;
        QString source;
    } cases[] = {
        {"mill.zvd", QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd")},
        {"lighthouse.zvd", test::JetSample("adventures/lighthouse.zvd")},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const QString path = folder.file(c.name);
        test::WriteAllBytes(path, test::ReadAllBytes(c.source));
        QString why;
        ASSERT_TRUE(jet::ImportJetIfNeeded(path, &why)) << why.toStdString();
        const auto before = test::TableChecksums(path);
        ASSERT_FALSE(before.empty());

        test::WindowHarness h;
        h.Open(path);
        ASSERT_TRUE(h.window().engine().Loaded()) << c.name.toStdString();
        EXPECT_TRUE(h.ctx().startUp.strDBLevel.isEmpty()) << c.name.toStdString();
        EXPECT_TRUE(h.dialogs().shown.empty()) << c.name.toStdString();
        h.ctx().db.CloseDatabase();
        EXPECT_EQ(test::TableChecksums(path), before) << c.name.toStdString();
        const QByteArray bytes = test::ReadAllBytes(path);

        test::WindowHarness again;
        again.Open(path);
        ASSERT_TRUE(again.window().engine().Loaded()) << c.name.toStdString();
        again.ctx().db.CloseDatabase();
        EXPECT_EQ(test::ReadAllBytes(path), bytes) << c.name.toStdString();
    }
}

TEST(InputHold, KeysClicksAndTheCloseBoxWaitWhileHeld) {
    test::WindowHarness h;
    QWidget* load = h.window().Toolbar1->widgetForAction(h.window().btnLoadAdv);
    ASSERT_NE(load, nullptr);
    QLineEdit field;
    field.show();
    {
        InputHold hold;
        QTest::mouseClick(load, Qt::LeftButton);
        QCloseEvent close;
        QApplication::sendEvent(&h.window(), &close);
        QTest::keyClicks(&field, "look");
        EXPECT_TRUE(h.dialogs().fileDialogs.empty());
        EXPECT_TRUE(h.window().isVisible());
        EXPECT_EQ(field.text(), QString());

        // A window opened meanwhile (a report, a question) takes its input.
        QWidget report;
        report.show();
        QCloseEvent closeReport;
        QApplication::sendEvent(&report, &closeReport);
        EXPECT_TRUE(closeReport.isAccepted());
    }
    QTest::mouseClick(load, Qt::LeftButton);
    EXPECT_EQ(h.dialogs().fileDialogs.size(), 1u);
    QTest::keyClicks(&field, "look");
    EXPECT_EQ(field.text(), "look");
}
