// SPDX-License-Identifier: MIT
// Opening adventures through the main window: a current-level database
// passes the whole chain untouched, and the user's input waits while the
// upgrade runs.
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "platform/jet/jet_import.h"
#include "platform/widgets/input_hold.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/framework/upgrade_session.h"
#include "upgrade_harness.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace vostry;

TEST(OpeningCurrentLevel, ChangesNothingInAnyTableOnTheFirstOrSecondOpen) {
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

// While a stage reads the definitions file (and lets the window events in
// after every line) a click on Load and the close box do nothing; a window
// the stage opens itself takes its input.
TEST(InputHold, LoadAndTheCloseBoxWaitWhileAStageReadsTheDefinitionsFile) {
    test::WindowHarness h;
    QWidget* load = h.window().Toolbar1->widgetForAction(h.window().btnLoadAdv);
    ASSERT_NE(load, nullptr);
    auto postClick = [&] {
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(load, new QMouseEvent(t, QPointF(4, 4), QPointF(4, 4),
                                                              Qt::LeftButton, Qt::LeftButton,
                                                              Qt::NoModifier));
    };
    QLineEdit field;
    field.show();
    int dialogResult = -1;
    {
        InputHold hold;
        postClick();
        QCoreApplication::postEvent(&h.window(), new QCloseEvent);
        QTest::keyClicks(&field, "look");
        definitions::ReadDefinitionsFile(test::kShippedDefinitions, YieldToWindows);
        EXPECT_TRUE(h.dialogs().fileDialogs.empty());
        EXPECT_TRUE(h.window().isVisible());
        EXPECT_EQ(field.text(), QString());

        // A report or a question that the stage shows is answered as usual.
        QDialog question;
        auto* ok = new QPushButton("&OK", &question);
        QObject::connect(ok, &QPushButton::clicked, &question, &QDialog::accept);
        QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        dialogResult = question.exec();
    }
    EXPECT_EQ(dialogResult, QDialog::Accepted);
    postClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.dialogs().fileDialogs.size(), 1u);
    QTest::keyClicks(&field, "look");
    EXPECT_EQ(field.text(), "look");
}
