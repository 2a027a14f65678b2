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

#include <QFile>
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
