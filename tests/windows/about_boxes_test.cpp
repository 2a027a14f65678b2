// SPDX-License-Identifier: MIT
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"
#include "windows/frm_about_adventure.h"
#include "windows/frm_about_vostry.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// A launcher that finds the tools named in installed and records what it
// starts.
struct FakeLauncher {
    QStringList installed;
    QStringList started;
    // The finder answers with an empty string for a tool that is not in installed, which stands
    // for "not found"; "hardinfo" comes back as "/usr/bin/hardinfo" when it is listed. Both
    // callbacks hold a pointer to this object, so it has to be alive when either one is called.
    SystemInfoLauncher launcher() {
        return {[this](const QString& name) {
                    return installed.contains(name) ? "/usr/bin/" + name : QString();
                },
                [this](const QString& path) {
                    // The path is only noted and the start reported as a success, so no real
                    // process runs.
                    started << path;
                    return true;
                }};
    }
};

TEST(AboutBoxesTest, TheProgramsBoxNamesItsVersionAndStartsTheToolInstalled) {
    test::ScriptedDialogs dialogs;
    struct Case {
        QStringList installed;
        QStringList started;
    };
    // With both tools present only hardinfo2 is started, hardinfo alone serves as the fallback,
    // and with neither nothing is started and a message is shown instead.
    const std::vector<Case> cases = {
        {{"hardinfo", "hardinfo2"}, {"/usr/bin/hardinfo2"}},
        {{"hardinfo"}, {"/usr/bin/hardinfo"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        FakeLauncher fake{c.installed, {}};
        // The dialogs object is shared by the cases, so what an earlier case showed is dropped
        // before this one is counted.
        dialogs.shown.clear();
        frmAboutVostry about("Engine", dialogs, fake.launcher());
        EXPECT_EQ(about.windowTitle(), "About Vostry Engine");
        EXPECT_EQ(about.LblVersion->text(), "Vostry Engine Version 0.1");
        about.cmdSysInfo->click();
        EXPECT_EQ(fake.started, c.started);
        if (c.started.isEmpty()) {
            // An ASSERT, because the next line indexes the first entry.
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].prompt, "System Information Is Unavailable At This Time");
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
        }
    }
}

TEST(AboutBoxesTest, TheAdventuresBoxBeforeAnyLoadSaysSo) {
    // No adventure is opened in this harness, so the box is built on a database layer without one.
    test::WindowHarness h;
    frmAboutAdventure about(h.ctx().db, h.dialogs(), FakeLauncher{}.launcher());
    EXPECT_EQ(about.lblTitle->text(), "No Adventure Loaded");
    EXPECT_TRUE(about.lblTitle->font().bold());
    for (QLabel* l :
         {about.LblVersion, about.lblAuthor, about.lblDescription, about.lblContactInfo})
        EXPECT_EQ(l->text(), "");
    // The help entries stay usable without an adventure, since the box has a text for that case.
    EXPECT_TRUE(h.window().mnuHelpAdventure->isEnabled());
    EXPECT_TRUE(h.window().mnuHelpAbout->isEnabled());
}

TEST(AboutBoxesTest, TheAdventuresBoxShowsItsRowAndThePictureKeptInTheDatabase) {
    test::TempFolder folder;
    const QString path = folder.file("tale.zvd");
    fixtures::AdventureSpec story;
    story.name = "Tale";
    story.version = "2";
    story.author = "Ann";
    story.description = "A short tale.";
    story.aboutPicture = "gone.png"; // no such file
    story.location(0, "A room.");
    story.word("lamp", 60, fixtures::WordType::Noun);
    story.object("A lamp", "lamp", "", 0);
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    // PNG keeps pixels without loss, so the colour read from the label at the end can be compared
    // exactly.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The condition 1=1 holds for every row, so no key is needed to reach the Adventure row. Both
    // values have to be in the spec before WriteAdventure turns it into the file.
    story.setValue("Adventure", "AdvPicGraphic", "1=1", Variant::FromBytes(png));
    story.setValue("Adventure", "GraphicsInDB", "1=1", Variant(true));
    test::WindowHarness h;
    fixtures::WriteAdventure(path, story);
    h.Open(path);
    frmAboutAdventure about(h.ctx().db, h.dialogs(), FakeLauncher{}.launcher());
    EXPECT_EQ(about.windowTitle(), "About this Adventure");
    EXPECT_EQ(about.lblTitle->text(), "Tale");
    EXPECT_EQ(about.LblVersion->text(), "Version: 2");
    EXPECT_EQ(about.lblAuthor->text(), "Written by Ann");
    EXPECT_EQ(about.lblDescription->text(), "A short tale.");
    // Nothing above gives contact information, so the fallback text is expected.
    EXPECT_EQ(about.lblContactInfo->text(), "No Contact Information available");
    // The picture file named in the row does not exist, so a pixmap here can only come from the
    // stored bytes. The pixel check below needs one that is not null.
    ASSERT_FALSE(about.Image1->pixmap().isNull());
    EXPECT_EQ(about.Image1->pixmap().toImage().pixelColor(1, 1), QColor(Qt::red));
}

} // namespace
