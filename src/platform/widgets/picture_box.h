// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

class QKeyEvent;

namespace vostry {

// The drawing surface of character-set mode: a box whose drawing stays until
// it is cleared, addressed in twips (1440 per inch) like the rest of the
// engine's geometry. Twips become pixels only here, rounded to the nearest
// pixel (halves up), with 15 twips per pixel unless told otherwise.
//
// Colours are Windows RGB values (red in the low byte).
class PictureBox : public QWidget {
    Q_OBJECT

  public:
    explicit PictureBox(QWidget* parent = nullptr);

    double TwipsPerPixelX() const { return tppX_; }
    double TwipsPerPixelY() const { return tppY_; }
    // Changes the scale; the box keeps its geometry in twips.
    void SetTwipsPerPixel(double x, double y);

    // Where the next drawing goes, in twips from the top left.
    double CurrentX() const { return currentX_; }
    void SetCurrentX(double x) { currentX_ = x; }
    double CurrentY() const { return currentY_; }
    void SetCurrentY(double y) { currentY_ = y; }

    // Sets one pixel; the drawing position moves to the point. A point
    // outside the box draws nothing.
    void PSet(double x, double y, int32_t colour);
    // The colour of a pixel, or -1 outside the box.
    int32_t Point(double x, double y) const;
    // Fills the box with the background colour; the drawing position returns
    // to the top left.
    void Cls();
    // Copies an image pixel for pixel, at its own size or, with a width and
    // height (twips), stretched to that size. Stretching repeats or drops
    // pixels and never blends them, so small bitmaps stay crisp.
    void PaintPicture(const QImage& image, double x, double y, double width = -1,
                      double height = -1);

    // Setting the background erases the drawing with the new colour, as the
    // box always did; the foreground colour is only kept.
    int32_t BackColor() const { return backColor_; }
    void SetBackColor(int32_t colour);
    int32_t ForeColor() const { return foreColor_; }
    void SetForeColor(int32_t colour) { foreColor_ = colour; }
    double FontSize() const { return fontSize_; }
    void SetFontSize(double points) { fontSize_ = points; }

    // Position in the parent and size, in twips. A change of size keeps the
    // drawing where it is, anchored at the top left; new area shows the
    // background colour.
    int Left() const { return left_; }
    void SetLeft(int twips);
    int Top() const { return top_; }
    void SetTop(int twips);
    int Width() const { return width_; }
    void SetWidth(int twips);
    int Height() const { return height_; }
    void SetHeight(int twips);

    bool Visible() const { return !isHidden(); }
    void SetVisible(bool visible) { setVisible(visible); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // The drawing as it stands, for tests and for copying.
    const QImage& Image() const;

  signals:
    // A key typed while the box has the focus.
    void keyPressed(QKeyEvent* event);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int ToPixelsX(double twips) const;
    int ToPixelsY(double twips) const;
    void ApplyGeometry();
    void FitCanvas(const QSize& size);
    void Fill(); // the whole canvas, rows kept in reserve too
    bool Valid(int px, int py) const {
        return px >= 0 && py >= 0 && px < size_.width() && py < size_.height();
    }

    double tppX_ = 15;
    double tppY_ = 15;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    double currentX_ = 0;
    double currentY_ = 0;
    int32_t backColor_ = 0xFFFFFF;
    int32_t foreColor_ = 0;
    double fontSize_ = 0;
    // The drawing keeps rows in reserve below its height, in the background
    // colour: a box that grows by a row of text at a time (each line printed
    // in character-set mode) then copies its drawing only now and then.
    QImage canvas_;
    QSize size_;           // of the drawing; the canvas may be higher
    mutable QImage shown_; // the drawing alone, made when asked for
    mutable bool shownStale_ = true;
};

} // namespace vostry
