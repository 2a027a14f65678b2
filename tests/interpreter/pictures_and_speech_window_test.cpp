// SPDX-License-Identifier: MIT
// Location pictures and quoted speech played through the real main window
// offscreen: what the player sees beside the text, and what a typed quote
// makes the adventure answer.

#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

using fixtures::WordType;

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

void WritePicture(const QString& path, const QColor& colour) {
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(path, "PNG"));
}

// A cellar (red picture) with a hall (blue) to the north and a default
// picture (green); SAY passes its quoted text to PARSE.
fixtures::AdventureSpec Adventure() {
    fixtures::AdventureSpec story;
    story.type = "ZUN";
    story.graphics = true;
    story.printWidth = 80;
    story.defPicKey = "Y";
    story.defPicLoc = "default.png";
    story.word("N", 2, WordType::Verb);
    story.word("NORTH", 2, WordType::Verb);
    story.word("S", 3, WordType::Verb);
    story.word("HELLO", 21, WordType::Verb);
    story.word("OPEN", 22, WordType::Verb);
    story.word("SAY", 20, WordType::Verb); // its entry comes first
    story.word("THERE", 60, WordType::Noun);
    story.word("DOOR", 61, WordType::Noun);
    story.location(0, "A cellar.").exit("NORTH", 1).picture("room.png");
    story.location(1, "A hall.").exit("S", 0).picture("hall.png");
    story.word("LAMP", 62, WordType::Noun);
    story.object("A lamp", "LAMP", "", 252); // object 0, the light
    for (int n = 0; n <= 5; ++n)
        story.message(n, QString("{%1}").arg(n));
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    for (int n = 2; n <= 5; ++n)
        story.sysmess(n, "What now?");
    story.sysmess(33, "&gt;");
    story.sysmess(34, "");
    story.entry(0, "SAY", "_", "PARSE MES 1 DONE");
    story.entry(0, "HELLO", "THERE", "MES 2 DONE");
    story.entry(0, "OPEN", "DOOR", "MES 3 DONE");
    return story;
}

struct Game {
    Game() {
        WritePicture(folder.file("room.png"), kRed);
        WritePicture(folder.file("hall.png"), kBlue);
        WritePicture(folder.file("default.png"), kGreen);
        const QString path = folder.file("pictures.zvd");
        fixtures::WriteAdventure(path, Adventure());
        h.Open(path);
        EXPECT_TRUE(h.window().engine().Loaded());
        h.Since();
    }
    QString play(const QString& line) {
        h.Type(line);
        return h.Since();
    }
    QColor picture() {
        const QImage shown = h.window().Image1->pixmap().toImage();
        return shown.isNull() ? QColor() : shown.pixelColor(0, 0);
    }

    test::TempFolder folder; // outlives the window that holds its file open
    test::WindowHarness h;
};

TEST(PictureWindow, EachLocationShowsItsPictureOnceThenTheDefault) {
    Game g;
    EXPECT_FALSE(g.h.window().Image1->isHidden());
    EXPECT_EQ(g.picture(), kRed); // the first description
    g.play("north");
    EXPECT_EQ(g.picture(), kBlue);
    g.play("s"); // seen before: the default picture
    EXPECT_EQ(g.picture(), kGreen);
}

TEST(PictureWindow, ADeletedPictureFileChangesNothingButThePicture) {
    // Played one after the other: each game makes its own folder current.
    QStringList kept, deleted;
    {
        Game g;
        kept << g.play("north") << g.play("s");
        EXPECT_EQ(g.picture(), kGreen);
    }
    Game g;
    ASSERT_TRUE(QFile::remove(g.folder.file("hall.png")));
    deleted << g.play("north");
    EXPECT_EQ(g.picture(), kRed); // the cellar's picture stays
    EXPECT_EQ(g.h.ctx().state.Flag(flag::Location), 1);
    deleted << g.play("s");
    EXPECT_EQ(g.picture(), kGreen);
    EXPECT_EQ(deleted, kept);
    EXPECT_TRUE(kept[0].contains("A hall.")) << kept[0].toStdString();
    EXPECT_TRUE(g.h.dialogs().shown.empty());
    EXPECT_FALSE(g.h.window().engine().GameOver());
}

TEST(QuotedSpeechWindow, TheQuotedTextIsAnsweredAsIfTyped) {
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"say \"hello there\"", "{2}"},
        {"say \"open door\"", "{3}"},
        // Nothing understood, or nothing quoted: SAY's entry goes on.
        {"say \"mumble\"", "{1}"},
        {"say \"\"", "{1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Game g;
        EXPECT_EQ(g.play(c.line), QString(c.line).toUpper() + "\r\n" + c.answer + "What now?\r\n>");
        EXPECT_EQ(g.h.ctx().state.strCommands, "");
    }
}

} // namespace
