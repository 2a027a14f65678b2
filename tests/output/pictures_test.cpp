// SPDX-License-Identifier: MIT
// Pictures: the loader (files and database bytes), the location picture
// beside the text, and PICTURE painting into the character-set output.

#include "data/pictures.h"
#include "output/location_picture.h"
#include "output/output_harness.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::OutputHarness;
using test::TempFolder;

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

QImage Solid(const QColor& c, int w = 4, int h = 3) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QByteArray Encoded(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

// A 1 x 1 red GIF, written out by hand: Qt reads GIF but cannot write it.
const QByteArray kRedGif = QByteArray::fromHex("474946383961010001008000"
                                               "00ff00000000002c00000000"
                                               "010001000002024401003b");

QColor ColorOf(const QImage& img) {
    return img.isNull() ? QColor() : img.pixelColor(0, 0);
}

// Makes a folder the current one for the test, as opening an adventure does
// with the adventure's folder, and puts the old one back afterwards.
class CurrentFolder {
  public:
    explicit CurrentFolder(const QString& path) : old_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~CurrentFolder() { QDir::setCurrent(old_); }

  private:
    QString old_;
};

// ---- the loader ----

TEST(PictureLoader, FilesLoadByTheirStoredNameFromTheCurrentFolder) {
    TempFolder dir;
    QDir(dir.path()).mkdir("Pics");
    test::WriteAllBytes(dir.file("room.png"), Encoded(Solid(kRed), "PNG"));
    test::WriteAllBytes(dir.file("Pics/Hall.bmp"), Encoded(Solid(kBlue), "BMP"));
    test::WriteAllBytes(dir.file("cave.jpg"), Encoded(Solid(kGreen, 16, 16), "JPEG"));
    test::WriteAllBytes(dir.file("door.gif"), kRedGif);
    CurrentFolder cd(dir.path());
    db::Recordset unused;

    struct Case {
        const char* name;
        QColor colour;
    };
    const Case cases[] = {
        {"room.png", kRed},
        {"Pics/Hall.bmp", kBlue},
        // Names written on a system that ignores letter case, with its "\".
        {"PICS\\hall.BMP", kBlue},
        {"ROOM.PNG", kRed},
        {"cave.jpg", kGreen},
        {"door.gif", kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img;
        EXPECT_TRUE(ShowPicture(unused, "picloc", img, false, c.name));
        ASSERT_FALSE(img.isNull());
        // JPEG is lossy: near enough is the colour.
        EXPECT_NEAR(ColorOf(img).red(), c.colour.red(), 8);
        EXPECT_NEAR(ColorOf(img).green(), c.colour.green(), 8);
        EXPECT_NEAR(ColorOf(img).blue(), c.colour.blue(), 8);
    }
}

TEST(PictureLoader, APictureThatCannotBeHadLeavesTheImageAsItWas) {
    TempFolder dir;
    test::WriteAllBytes(dir.file("garbage.png"), "this is no picture");
    QDir(dir.path()).mkdir("folder.png");
    CurrentFolder cd(dir.path());

    fixtures::AdventureSpec story;
    story.location(1, "Blank.");
    story.location(2, "Not a picture.");
    story.location(3, "A number.");
    story.setValue("Locations", "PicGraphic", "locnum=2", Variant::FromBytes("not a picture"));
    story.setValue("Locations", "PicGraphic", "locnum=3", Variant(1));
    OutputHarness h(story);
    auto row = [&](int loc) -> db::Recordset& {
        h.db().OpenTable(tbl::Locations, "*", "locnum=" + QString::number(loc));
        return h.db().rsLocations;
    };

    struct Case {
        const char* what;
        int loc;
        bool inDB;
        const char* file;
    };
    const Case cases[] = {
        {"missing file", 0, false, "missing.png"},
        {"file that is no picture", 0, false, "garbage.png"},
        {"a folder", 0, false, "folder.png"},
        {"blank name", 0, false, "   "},
        {"blank name, in the database", 0, true, ""},
        {"Null column", 1, true, "x"},
        {"bytes that are no picture", 2, true, "x"},
        {"a number in the picture column", 3, true, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = Solid(kGreen);
        EXPECT_FALSE(ShowPicture(row(c.loc), "PicGraphic", img, c.inDB, c.file));
        EXPECT_EQ(ColorOf(img), kGreen);
    }
}

TEST(PictureLoader, DatabasePicturesLoadFromMemoryWithoutFilesLeftBehind) {
    TempFolder dir;
    CurrentFolder cd(dir.path());
    fixtures::AdventureSpec story;
    story.location(1, "A room.");
    story.setValue("Locations", "PicGraphic", "locnum=1",
                   Variant::FromBytes(Encoded(Solid(kBlue), "BMP")));
    story.setValue("Adventure", "DefPicGraphic", "1=1",
                   Variant::FromBytes(Encoded(Solid(kRed), "PNG")));
    OutputHarness h(story);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    h.db().OpenTable(tbl::Locations, "*", "locnum=1");
    QImage img;
    // The name only has to be non-blank: it is not looked for.
    EXPECT_TRUE(ShowPicture(h.db().rsLocations, "PicGraphic", img, true, "no-such-file.bmp"));
    EXPECT_EQ(ColorOf(img), kBlue);
    h.db().OpenTable(tbl::Adventure, "def");
    EXPECT_TRUE(ShowPicture(h.db().rsAdventure, "DefPicGraphic", img, true, "x"));
    EXPECT_EQ(ColorOf(img), kRed);

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

// ---- the location picture ----

// An adventure with locations 0 to 5 (the default picture in row 6) and
// three picture files: location 1's own (red), location 2's own, which is
// missing, and the default (blue).
struct Pictures {
    Pictures() : cd(dir.path()), h(story()) {
        test::WriteAllBytes(dir.file("one.png"), Encoded(Solid(kRed), "PNG"));
        test::WriteAllBytes(dir.file("default.png"), Encoded(Solid(kBlue), "PNG"));
        EngineState& st = h.state();
        st.blnGraphics = true;
        st.strLocTexts(1, 0) = "one.png";
        st.strLocTexts(2, 0) = "gone.png";
        st.strLocTexts(kDefaultRow, 0) = "default.png";
    }
    static fixtures::AdventureSpec story() {
        fixtures::AdventureSpec s;
        for (int l = 1; l <= 5; ++l)
            s.location(l, "Somewhere.");
        return s;
    }
    // Shows the picture of loc; returns the colour on screen.
    QColor show(int loc) {
        int16_t l = static_cast<int16_t>(loc);
        ShowLocationPicture(h.state(), h.db(), screen, l);
        return ColorOf(screen);
    }
    static constexpr int kDefaultRow = 6;
    TempFolder dir;
    CurrentFolder cd;
    OutputHarness h;
    QImage screen;
};

TEST(LocationPicture, FlagBitsVisitedMarksAndDialectsChooseThePicture) {
    struct Case {
        const char* what;
        const char* type;
        bool graphics;
        int flag29, flag1013, mark;
        int loc;
        QColor shown; // invalid: nothing loaded
        int flag29After, markAfter;
    };
    const QColor none;
    const Case cases[] = {
        {"pictures off", "ZUN", false, 128, 0, 0, 1, none, 128, 0},
        {"first visit", "ZUN", true, 0, 0, 0, 1, kRed, 0, 1},
        {"seen before", "ZUN", true, 0, 0, 1, 1, kBlue, 0, 1},
        {"bit 6: every time", "ZUN", true, 64, 0, 1, 1, kRed, 64, 1},
        {"bit 7: once, consumed", "ZUN", true, 128 + 64, 0, 1, 1, kRed, 64, 1},
        {"bit 5: never, even new", "ZUN", true, 32, 0, 0, 1, kBlue, 32, 0},
        {"bit 5 beats bit 7", "Vostry", true, 128 + 32, 0, 0, 1, kBlue, 32, 0},
        {"no picture of its own", "ZUN", true, 0, 0, 0, 3, kBlue, 0, 1},
        {"in the dark: the default row", "ZUN", true, 0, 0, 0, Pictures::kDefaultRow, kBlue, 0, 0},
        {"older dialect: flag 29 asks", "Tivek", true, 5, 0, 1, 1, kRed, 0, 1},
        {"older dialect: 1013 bit 6", "Tivek", true, 0, 64, 1, 1, kRed, 0, 1},
        {"older dialect: 1013 bit 5", "Tivek", true, 5, 32, 0, 1, kBlue, 0, 0},
        {"older dialect, seen, no request", "Tivek", true, 0, 0, 1, 1, kBlue, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pictures p;
        EngineState& st = p.h.state();
        st.strAdvType = c.type;
        st.strAdvTypeLCase = QString(c.type).toLower();
        st.blnGraphics = c.graphics;
        st.SetFlagValue(flag::PictureControl, c.flag29);
        st.SetFlagValue(flag::OldPictureBits, c.flag1013);
        st.intConnections(0, c.loc, 0) = static_cast<int16_t>(c.mark);

        EXPECT_EQ(p.show(c.loc), c.shown);
        EXPECT_EQ(st.Flag(flag::PictureControl), c.flag29After);
        EXPECT_EQ(st.intConnections(0, c.loc, 0), c.markAfter);
    }
}

TEST(LocationPicture, AMissingFileOrNoDefaultKeepsThePictureOnScreen) {
    Pictures p;
    EngineState& st = p.h.state();
    EXPECT_EQ(p.show(1), kRed); // first visit: its own
    EXPECT_EQ(st.strCurPicture, "one.png");

    // Location 2's file is gone: the red picture stays, the visit counts.
    EXPECT_EQ(p.show(2), kRed);
    EXPECT_EQ(st.strCurPicture, "gone.png");
    EXPECT_EQ(st.intConnections(0, 2, 0), 1);

    // Deleted after it was shown: coming back changes nothing on screen.
    QFile::remove(p.dir.file("default.png"));
    EXPECT_EQ(p.show(1), kRed);
    EXPECT_EQ(st.strCurPicture, "default.png");

    // No default picture at all and the picture not wanted.
    st.strLocTexts(Pictures::kDefaultRow, 0).clear();
    EXPECT_EQ(p.show(1), kRed);
    EXPECT_EQ(st.strCurPicture, "");
}

// ---- PICTURE n ----

// A character-set adventure whose Pictures rows name 8 x 2 pixel pictures:
// 1 red, 2 blue, 3 a missing file, 4 no file name, 5 a file that is no
// picture.
struct PictureAction {
    PictureAction(bool charSets = true) : cd(dir.path()), h(story(charSets)) {
        test::WriteAllBytes(dir.file("red.png"), Encoded(Solid(kRed, 8, 2), "PNG"));
        test::WriteAllBytes(dir.file("blue.bmp"), Encoded(Solid(kBlue, 8, 2), "BMP"));
        test::WriteAllBytes(dir.file("bad.png"), "no picture");
        h.out().lngPrintWidth = 9000;
    }
    static fixtures::AdventureSpec story(bool charSets) {
        fixtures::AdventureSpec s;
        s.charSets = charSets;
        s.fontSize = 8;
        s.character(0, 'A', "255 255 255 255 255 255 255 255");
        s.picture(1, "red.png");
        s.picture(2, "BLUE.BMP");
        s.picture(3, "missing.png");
        s.picture(4, "");
        s.picture(5, "bad.png");
        return s;
    }
    void picture(int n) {
        int16_t p1 = static_cast<int16_t>(n), p2 = 0, done = 0;
        CondActArgs args{p1, p2, done};
        h.ca().Handler(252)(h.ca(), args);
    }
    QColor at(int x, int y) { return h.pic().Image().pixelColor(x, y); }
    PictureBox& pic() { return h.pic(); }

    TempFolder dir;
    CurrentFolder cd;
    OutputHarness h;
};

TEST(PictureAction, PicturesSitSideBySideOnePixelApart) {
    PictureAction a;
    a.picture(1);
    a.picture(2);
    // 8 pixels of 15 twips, and one pixel of gap after each.
    EXPECT_EQ(a.pic().CurrentX(), 2 * (8 * 15 + 15));
    EXPECT_EQ(a.pic().CurrentY(), 0);
    EXPECT_EQ(a.at(0, 0), kRed);
    EXPECT_EQ(a.at(7, 1), kRed);
    EXPECT_EQ(a.at(9, 0), kBlue);
    EXPECT_EQ(a.at(16, 1), kBlue);
}

TEST(PictureAction, APictureWiderThanTheRestOfTheLineStartsANewLine) {
    PictureAction a;
    const double rowHeight = a.h.out().intCharSize + a.h.out().intTwipsY;
    a.pic().SetCurrentX(9000 - 8 * 15); // it would end exactly at the edge
    a.picture(1);
    EXPECT_EQ(a.pic().CurrentY(), rowHeight);
    EXPECT_EQ(a.pic().CurrentX(), 8 * 15 + 15);
    EXPECT_EQ(a.at(0, static_cast<int>(rowHeight / 15)), kRed);
}

TEST(PictureAction, NothingHappensWithoutAPictureOrInTextMode) {
    for (int n : {3, 4, 5, 9}) {
        SCOPED_TRACE(n);
        PictureAction a;
        a.pic().SetCurrentX(9000 - 10); // a picture would start a new line
        const QImage before = a.pic().Image();
        a.picture(n);
        EXPECT_EQ(a.pic().CurrentX(), 9000 - 10);
        EXPECT_EQ(a.pic().CurrentY(), 0);
        EXPECT_EQ(a.pic().Image(), before);
    }
    PictureAction text(false);
    const QImage before = text.pic().Image();
    text.picture(1);
    EXPECT_EQ(text.pic().CurrentX(), 0);
    EXPECT_EQ(text.pic().Image(), before);
    EXPECT_EQ(text.h.Text(), "");
}

} // namespace
} // namespace vostry
