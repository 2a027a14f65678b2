// SPDX-License-Identifier: MIT
#include "platform/widgets/picture_box.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vostry {

namespace {

// Keeps a drawing as pixels in canvas_ and paints it on request, while callers give places and
// sizes in twips. The setters store twips and pass through ApplyGeometry, which moves the widget
// and refits the canvas; move and resize events carry changes made by Qt back into the twips.
// canvas_ may hold more rows than size_ shows, and those in reserve must stay background. Drawing
// calls write to canvas_ at once, mark the copy in shown_ stale and leave the screen to a later
// paint event.
QColor ColorFromRgb(int32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The two layouts are mirrored: colours here hold red in the lowest byte, QRgb holds blue there.
// Alpha is dropped, so pure red gives 255.
int32_t RgbFromPixel(QRgb pixel) {
    return qRed(pixel) | (qGreen(pixel) << 8) | (qBlue(pixel) << 16);
}

} // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background before painting, so paintEvent has to cover the whole box
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    fontSize_ = font().pointSizeF();
    left_ = static_cast<int>(std::lround(x() * tppX_));
    top_ = static_cast<int>(std::lround(y() * tppY_));
    width_ = static_cast<int>(std::lround(QWidget::width() * tppX_));
    height_ = static_cast<int>(std::lround(QWidget::height() * tppY_));
    FitCanvas(size());
}

// Halves round upward for negative values too, which keeps the pixel grid even across zero. At 15
// twips per pixel, 22 twips give pixel 1 and 23 give pixel 2.
int PictureBox::ToPixelsX(double twips) const {
    return static_cast<int>(std::floor(twips / tppX_ + 0.5));
}

int PictureBox::ToPixelsY(double twips) const {
    return static_cast<int>(std::floor(twips / tppY_ + 0.5));
}

// A scale of zero or less is ignored, since the conversions divide by it. The stored twips stay
// and the pixels change: 1500 twips are 100 pixels at 15 and 125 at 12.
void PictureBox::SetTwipsPerPixel(double x, double y) {
    if (x <= 0 || y <= 0) return;
    tppX_ = x;
    tppY_ = y;
    ApplyGeometry();
}

void PictureBox::ApplyGeometry() {
    const QSize size(std::max(ToPixelsX(width_), 0), std::max(ToPixelsY(height_), 0));
    setGeometry(ToPixelsX(left_), ToPixelsY(top_), size.width(), size.height());
    // A hidden widget learns its new size only later; the drawing must follow
    // at once, since the engine draws into the new area straight away.
    FitCanvas(size);
}

void PictureBox::SetLeft(int twips) {
    left_ = twips;
    ApplyGeometry();
}

void PictureBox::SetTop(int twips) {
    top_ = twips;
    ApplyGeometry();
}

void PictureBox::SetWidth(int twips) {
    width_ = std::max(twips, 0);
    ApplyGeometry();
}

void PictureBox::SetHeight(int twips) {
    height_ = std::max(twips, 0);
    ApplyGeometry();
}

// Growing a row at a time costs a copy of the drawing only when the rows in
// reserve run out, and then half as many again are put in reserve: printing
// n lines costs time in proportion to n. Rows given up are cleared, so that
// growing again brings background, never old pixels.
void PictureBox::FitCanvas(const QSize& size) {
    if (size_ == size) return;
    shownStale_ = true;
    // The canvas is reused down to a quarter of its rows: one of 400 rows serves heights from 100
    // to 400, and a height of 99 gets a new, smaller one.
    const bool fits = size.width() == canvas_.width() && size.height() <= canvas_.height() &&
                      size.height() >= canvas_.height() / 4;
    if (fits && !canvas_.isNull()) {
        if (size.height() < size_.height()) {
            QPainter painter(&canvas_);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(0, size.height(), size.width(), size_.height() - size.height(),
                             ColorFromRgb(backColor_));
        }
        size_ = size;
        update();
        return;
    }
    const bool growing =
        size.width() == size_.width() && size.height() > size_.height() && size_.height() > 0;
    // Growing from 100 rows to 101 allocates 150, so the next 49 single rows need no copy. A
    // change of width allocates just the rows asked for.
    const int rows =
        growing ? std::max(size.height(), size_.height() + size_.height() / 2) : size.height();
    QImage grown(QSize(size.width(), rows), QImage::Format_RGB32);
    if (!grown.isNull()) {
        grown.fill(ColorFromRgb(backColor_));
        if (!canvas_.isNull()) {
            QPainter painter(&grown);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, 0), canvas_,
                              QRect(0, 0, std::min(size_.width(), size.width()),
                                    std::min(size_.height(), size.height())));
        }
    }
    canvas_ = grown;
    // An empty size or a failed allocation leaves a null image. Setting size_ to 0 by 0 then makes
    // paintEvent find nothing to copy.
    size_ = canvas_.isNull() ? QSize(0, 0) : size;
    update();
}

void PictureBox::Fill() {
    // This fills the rows in reserve as well, so that growing later brings the current background
    // colour.
    canvas_.fill(ColorFromRgb(backColor_));
    shownStale_ = true;
}

// A copy is made only while there are rows in reserve, and is kept until the drawing changes. The
// reference is to a member, so later drawing can change what the caller sees.
const QImage& PictureBox::Image() const {
    if (canvas_.size() == size_) return canvas_;
    if (shownStale_) shown_ = canvas_.copy(QRect(QPoint(0, 0), size_));
    shownStale_ = false;
    return shown_;
}

// The current position moves even when the point lies outside the drawing and no pixel is set.
void PictureBox::PSet(double x, double y, int32_t colour) {
    currentX_ = x;
    currentY_ = y;
    const int px = ToPixelsX(x), py = ToPixelsY(y);
    if (!Valid(px, py)) return;
    canvas_.setPixel(px, py, ColorFromRgb(colour).rgb());
    shownStale_ = true;
    update(px, py, 1, 1);
}

int32_t PictureBox::Point(double x, double y) const {
    const int px = ToPixelsX(x), py = ToPixelsY(y);
    // No colour can be mistaken for -1, as RgbFromPixel gives 0 to 0xFFFFFF.
    if (!Valid(px, py)) return -1;
    return RgbFromPixel(canvas_.pixel(px, py));
}

void PictureBox::Cls() {
    Fill();
    currentX_ = 0;
    currentY_ = 0;
    update();
}

// Changing the colour erases the drawing as Cls does, but leaves the current position alone.
void PictureBox::SetBackColor(int32_t colour) {
    backColor_ = colour;
    Fill();
    update();
}

void PictureBox::PaintPicture(const QImage& image, double x, double y, double width,
                              double height) {
    if (image.isNull() || canvas_.isNull()) return;
    // A negative width or height stands for the image's own size in pixels. A size that rounds to
    // 0 pixels draws nothing.
    const int w = width < 0 ? image.width() : ToPixelsX(width);
    const int h = height < 0 ? image.height() : ToPixelsY(height);
    if (w <= 0 || h <= 0) return;
    const QImage source = (w == image.width() && h == image.height())
                              ? image
                              : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPoint at(ToPixelsX(x), ToPixelsY(y));
    QPainter painter(&canvas_);
    // The rows in reserve stay background.
    painter.setClipRect(QRect(QPoint(0, 0), size_));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, source);
    painter.end();
    shownStale_ = true;
    update(QRect(at, source.size()));
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (size_ != size()) painter.fillRect(rect(), ColorFromRgb(backColor_));
    // Only what needs painting: the box can be many screens high.
    const QRect exposed = event->rect() & QRect(QPoint(0, 0), size_);
    if (!exposed.isEmpty()) painter.drawImage(exposed.topLeft(), canvas_, exposed);
}

// The twips are replaced only when they no longer give the widget's pixel. At 15 twips per pixel,
// a left_ of 20 puts the box at pixel 1; converting back each time would turn 20 into 15.
void PictureBox::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moved by a layout rather than through SetLeft/SetTop: take the new place.
    if (x() != ToPixelsX(left_)) left_ = static_cast<int>(std::lround(x() * tppX_));
    if (y() != ToPixelsY(top_)) top_ = static_cast<int>(std::lround(y() * tppY_));
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (QWidget::width() != ToPixelsX(width_))
        width_ = static_cast<int>(std::lround(QWidget::width() * tppX_));
    if (QWidget::height() != ToPixelsY(height_))
        height_ = static_cast<int>(std::lround(QWidget::height() * tppY_));
    FitCanvas(size());
}

void PictureBox::keyPressEvent(QKeyEvent* event) {
    emit keyPressed(event);
    // Accepting keeps the key from going on to the parent widget, even if a directly connected
    // slot ignored the event.
    event->accept();
}

} // namespace vostry
