// SPDX-License-Identifier: MIT
// An adventure file from elsewhere whose schema holds what our format never
// writes (a trigger, a view, a virtual table however spelt, a CHECK, a
// generated column, an expression default, an index on an expression or
// with a condition) is refused at File > Load, by the object's name, before
// anything of it runs: at once, the file left as it was, and the engine
// goes on waiting for an adventure.
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"
#include "platform/crafted_schemas.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vostry;

TEST(UntrustedAdventure, WhatOurFormatNeverWritesIsRefusedAtLoadAndNothingOfItRuns) {
    std::vector<test::CraftedSchema> cases = {
        // Opening a renamed copy re-keys it, which writes the password row.
        {"a trigger on a table the engine writes",
         "CREATE TRIGGER evil AFTER UPDATE ON _vostry_password BEGIN DELETE FROM Locations; "
         "DELETE FROM Adventure; END",
         "a trigger \"evil\" on table \"_vostry_password\""},
        {"a view calling one of our functions",
         "CREATE VIEW peek AS SELECT like('%cellar%', locdesc) AS hit FROM Locations",
         "a view \"peek\""},
    };
    cases.insert(cases.end(), std::begin(test::kCraftedSchemas), std::end(test::kCraftedSchemas));
    fixtures::AdventureSpec story;
    story.type = "ZUN";
    story.location(0, "A cellar.");
    story.sysmess(34, "");
    test::TempFolder folder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const test::CraftedSchema& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString made = folder.file("made.zvd");
        QFile::remove(made);
        fixtures::WriteAdventure(made, story);
        test::Craft(made, c.sql);
        const QString path = folder.file(QStringLiteral("copy %1.zvd").arg(i));
        ASSERT_TRUE(QFile::copy(made, path));
        const QByteArray before = test::Sha1Of(test::ReadAllBytes(path));

        test::WindowHarness h;
        try {
            const test::HangGuard guard(c.what);
            h.Open(path);
        } catch (const ProgramEnded&) {
            ADD_FAILURE() << "the program ended";
            continue;
        }
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_TRUE(h.dialogs().shown[0].prompt.contains(QLatin1String(c.named) +
                                                         QStringLiteral(", which adventure files "
                                                                        "never hold")))
            << h.dialogs().shown[0].prompt.toStdString();
        EXPECT_EQ(h.dialogs().shown[0].title, "Error");
        EXPECT_FALSE(h.window().engine().Loaded());
        EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
        EXPECT_EQ(test::Sha1Of(test::ReadAllBytes(path)), before) << "the file is left as it was";
    }
}

namespace {

// The titles of the progress windows that show, in order.
class ProgressWindows : public QObject {
  public:
    ProgressWindows() { qApp->installEventFilter(this); }
    ~ProgressWindows() override { qApp->removeEventFilter(this); }
    QStringList titles;
    static bool AnyShown() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("vostry::frmUpdating") && w->isVisible()) return true;
        return false;
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->inherits("vostry::frmUpdating"))
            titles << static_cast<QWidget*>(object)->windowTitle();
        return false;
    }
};

// A copy of the demo named as it is (so that it opens with its own
// password), with what the statements add made by any SQLite program.
QString demoWith(const test::TempFolder& folder, const QString& subfolder, const QByteArray& sql) {
    const QString path = folder.file(subfolder + "/mill.zvd");
    EXPECT_TRUE(QDir().mkpath(folder.file(subfolder)));
    test::WriteAllBytes(path, test::ReadAllBytes(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd")));
    test::Craft(path, sql.constData());
    return path;
}

QByteArray repeated(int n, const char* pattern) {
    QByteArray sql = "BEGIN;";
    for (int i = 0; i < n; ++i)
        sql += QByteArray(pattern).replace("%1", QByteArray::number(i));
    return sql + "COMMIT;";
}

} // namespace

// The demo with more indexes than any adventure holds is refused at File >
// Load by its schema's size, naming the file, and left as it was. With 900
// more tables it is judged whole and opens; a judge that goes on for longer
// than a moment (here, no time at all) shows the open's progress window
// until it ends.
TEST(UntrustedAdventure, AnOversizedSchemaIsRefusedByItsSizeAndALongJudgeShowsProgress) {
    test::TempFolder folder;
    {
        const QString path =
            demoWith(folder, "indexes",
                     repeated(5000, "CREATE INDEX \"i%1\" ON \"Messages\" (\"msgnum\");"));
        const QByteArray before = test::Sha1Of(test::ReadAllBytes(path));
        test::WindowHarness h;
        h.Open(path);
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown[0].prompt,
                  "'mill.zvd' cannot be opened: it holds 5032 tables and indexes, where an "
                  "adventure file holds at most 1000. Open the adventure as its author made it "
                  "instead.");
        EXPECT_FALSE(h.window().engine().Loaded());
        EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
        EXPECT_EQ(test::Sha1Of(test::ReadAllBytes(path)), before) << "the file is left as it was";
    }
    const QString path =
        demoWith(folder, "tables", repeated(900, "CREATE TABLE \"t%1\" (\"a\" INTEGER);"));
    test::WindowHarness h;
    h.ctx().judgeMoment = std::chrono::milliseconds(0);
    ProgressWindows progress;
    h.Open(path);
    for (const auto& box : h.dialogs().shown)
        ADD_FAILURE() << box.prompt.toStdString();
    EXPECT_TRUE(h.window().engine().Loaded());
    EXPECT_TRUE(progress.titles.contains("Checking Database"))
        << progress.titles.join(", ").toStdString();
    EXPECT_FALSE(ProgressWindows::AnyShown());
}
