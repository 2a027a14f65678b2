// SPDX-License-Identifier: MIT
#include "platform/widgets/picture_box.h"
#include "test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace vostry {
namespace {

constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kRed = 0x0000E6; // Windows RGB: red in the low byte
constexpr int32_t kBlue = 0xE60000;

// A box of 20 x 10 pixels at 15 twips per pixel, on white.
class PictureBoxTest : public testing::Test {
  protected:
    void SetUp() override {
        box.SetWidth(300);
        box.SetHeight(150);
        box.SetBackColor(kWhite);
    }
    QColor PixelAt(int x, int y) const { return box.Image().pixelColor(x, y); }

    PictureBox box;
};

TEST_F(PictureBoxTest, PSetAndPointMeetInTwips) {
    struct Case {
        double tpp;
        double x, y;
        int px, py;
    };
    const Case cases[] = {
        {15, 0, 0, 0, 0},      {15, 30, 45, 2, 3}, {15, 7, 8, 0, 1},
        {15, 285, 135, 19, 9}, {10, 30, 45, 3, 5}, {12, 96, 12, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tpp << ": " << c.x << "," << c.y);
        box.SetTwipsPerPixel(c.tpp, c.tpp);
        box.Cls();
        box.PSet(c.x, c.y, kRed);
        EXPECT_EQ(box.Point(c.x, c.y), kRed);
        EXPECT_EQ(PixelAt(c.px, c.py), QColor(230, 0, 0));
        EXPECT_EQ(box.Image().pixelColor(c.px == 0 ? 1 : c.px - 1, c.py), Qt::white);
        EXPECT_EQ(box.CurrentX(), c.x);
        EXPECT_EQ(box.CurrentY(), c.y);
    }
    box.SetTwipsPerPixel(15, 15);
    EXPECT_EQ(box.Point(300, 0), -1);
    EXPECT_EQ(box.Point(-15, 0), -1);
    box.PSet(3000, 3000, kBlue); // outside: nothing, no failure
    EXPECT_EQ(box.Point(3000, 3000), -1);
}

TEST_F(PictureBoxTest, PaintPictureCopiesOrStretchesExactPixels) {
    QImage image(2, 2, QImage::Format_RGB32);
    const QColor colours[2][2] = {{Qt::red, Qt::green}, {Qt::blue, Qt::black}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixelColor(x, y, colours[y][x]);

    box.PaintPicture(image, 15, 30); // at pixel (1,2), its own size
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(PixelAt(1 + x, 2 + y), colours[y][x]) << x << "," << y;
    EXPECT_EQ(PixelAt(3, 2), Qt::white);
    EXPECT_EQ(PixelAt(1, 4), Qt::white);

    box.PaintPicture(image, 150, 0, 60, 90); // at pixel (10,0), 4 x 6 pixels
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(10 + x, y), colours[y / 3][x / 2]) << x << "," << y;
    EXPECT_EQ(PixelAt(14, 0), Qt::white);
    EXPECT_EQ(PixelAt(10, 6), Qt::white);
    EXPECT_EQ(box.CurrentX(), 0); // painting does not move the drawing position

    // A later picture replaces what lay under it, background pixels included.
    QImage paper(2, 2, QImage::Format_RGB32);
    paper.fill(Qt::yellow);
    box.PaintPicture(paper, 15, 30);
    EXPECT_EQ(PixelAt(1, 2), Qt::yellow);
    EXPECT_EQ(PixelAt(2, 3), Qt::yellow);
}

TEST_F(PictureBoxTest, ClsAndBackColorErase) {
    box.PSet(15, 15, kRed);
    box.SetCurrentX(150);
    box.SetCurrentY(75);
    box.Cls();
    EXPECT_EQ(box.Point(15, 15), kWhite);
    EXPECT_EQ(box.CurrentX(), 0);
    EXPECT_EQ(box.CurrentY(), 0);

    box.PSet(15, 15, kRed);
    box.SetBackColor(kBlue);
    EXPECT_EQ(box.BackColor(), kBlue);
    EXPECT_EQ(box.Point(15, 15), kBlue);
    EXPECT_EQ(box.Point(285, 135), kBlue);
    box.SetForeColor(kRed); // stored only
    EXPECT_EQ(box.ForeColor(), kRed);
    EXPECT_EQ(box.Point(15, 15), kBlue);
}

TEST_F(PictureBoxTest, GrowingKeepsTheDrawingAtTheTopLeft) {
    box.PSet(0, 0, kRed);
    box.PSet(285, 135, kBlue);       // bottom-right pixel (19,9)
    box.SetHeight(150 + 135);        // nine more rows
    box.SetTop(1000 - box.Height()); // growing upward from a fixed bottom
    EXPECT_EQ(box.Height(), 285);
    EXPECT_EQ(box.Top(), 715);
    EXPECT_EQ(box.Image().size(), QSize(20, 19));
    EXPECT_EQ(box.height(), 19);
    EXPECT_EQ(box.y(), 48); // 715 twips, to the nearest pixel
    EXPECT_EQ(box.Point(0, 0), kRed);
    EXPECT_EQ(box.Point(285, 135), kBlue);
    EXPECT_EQ(box.Point(285, 150), kWhite);
    EXPECT_EQ(box.Point(0, 270), kWhite);

    box.SetWidth(450);
    EXPECT_EQ(box.Point(285, 135), kBlue);
    EXPECT_EQ(box.Point(435, 0), kWhite);

    // Shrinking crops; growing again brings background, not the old pixels.
    box.SetHeight(120);
    EXPECT_EQ(box.Point(285, 135), -1);
    box.SetHeight(285);
    EXPECT_EQ(box.Point(285, 135), kWhite);
    EXPECT_EQ(box.Point(0, 0), kRed);

    box.SetLeft(-150);
    EXPECT_EQ(box.Left(), -150);
    EXPECT_EQ(box.x(), -10);
}

// Character-set output grows the box upward by a row of text for each line
// it prints, and draws into the new row at once. A long description grows it
// thousands of times: the drawing stays exact, and the growth must not copy
// the whole drawing each time (in time, printing n lines costs n steps).
TEST_F(PictureBoxTest, GrowingRowByRowKeepsEveryRowDrawn) {
    const int rows = 6000, width = 640; // pixels
    box.SetWidth(width * 15);
    box.SetHeight(15);
    QImage expected(width, rows, QImage::Format_RGB32);
    expected.fill(Qt::white);
    for (int row = 0; row < rows; ++row) {
        if (row > 0) {
            box.SetHeight(box.Height() + 15);
            box.SetTop(100000 - box.Height());
        }
        const int x = (row * 37) % width;
        box.PSet(x * 15, row * 15, kRed);
        expected.setPixelColor(x, row, QColor(230, 0, 0));
        if (row % 1000 == 999) { // a picture across rows, clipped at the bottom
            QImage blue(3, 4, QImage::Format_RGB32);
            blue.fill(QColor(0, 0, 230));
            box.PaintPicture(blue, 15, (row - 1) * 15);
            for (int y = row - 1; y <= row; ++y)
                for (int px = 1; px < 4; ++px)
                    expected.setPixelColor(px, y, QColor(0, 0, 230));
        }
    }
    EXPECT_EQ(box.Image(), expected);
    EXPECT_EQ(box.Point(0, rows * 15), -1);

    // Shrinking, then growing again, brings background below.
    box.SetHeight(15 * 10);
    box.SetHeight(15 * 20);
    QImage regrown = expected.copy(0, 0, width, 20);
    for (int row = 10; row < 20; ++row)
        for (int x = 0; x < width; ++x)
            regrown.setPixelColor(x, row, Qt::white);
    EXPECT_EQ(box.Image(), regrown);
}

TEST_F(PictureBoxTest, KeysAreReported) {
    QList<int> keys;
    QObject::connect(&box, &PictureBox::keyPressed,
                     [&](QKeyEvent* e) { keys.push_back(e->key()); });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&box, &press);
    EXPECT_EQ(keys, QList<int>{Qt::Key_A});
}

} // namespace
} // namespace vostry
