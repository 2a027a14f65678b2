/*
 * Keeps a drawing in an off-screen image, canvas_, and shows it as a widget whose place, size and
 * drawing coordinates are given in twips. Drawing calls convert twips to pixels, change canvas_
 * and ask for a repaint; paintEvent then only copies the image to the screen. The twip geometry is
 * the master copy: setters push it to the widget through ApplyGeometry, and the move and resize
 * events write back only changes that came from elsewhere.
 */
#include "platform/picture_box.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vostry {

namespace {

// Red is the low byte, so 0x0000FF is red and 0xFF0000 is blue; the top byte is ignored.
QColor ColorFromRgb(int32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Alpha is dropped, so the result is never negative and cannot be confused with the -1 that Point
// returns.
int32_t RgbFromPixel(QRgb pixel) {
    return qRed(pixel) | (qGreen(pixel) << 8) | (qBlue(pixel) << 16);
}

} // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    fontSize_ = font().pointSizeF();
    left_ = static_cast<int>(std::lround(x() * tppX_));
    top_ = static_cast<int>(std::lround(y() * tppY_));
    width_ = static_cast<int>(std::lround(QWidget::width() * tppX_));
    height_ = static_cast<int>(std::lround(QWidget::height() * tppY_));
    FitCanvas(size());
}

int PictureBox::ToPixelsX(double twips) const {
    return static_cast<int>(std::floor(twips / tppX_ + 0.5));
}

int PictureBox::ToPixelsY(double twips) const {
    return static_cast<int>(std::floor(twips / tppY_ + 0.5));
}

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

// The old drawing stays at the top left; shrinking cuts off the rest for good. A zero width or
// height leaves a null canvas, on which drawing does nothing.
void PictureBox::FitCanvas(const QSize& size) {
    if (canvas_.size() == size) return;
    QImage grown(size, QImage::Format_RGB32);
    if (!grown.isNull()) {
        grown.fill(ColorFromRgb(backColor_));
        if (!canvas_.isNull()) {
            QPainter painter(&grown);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, canvas_);
        }
    }
    canvas_ = grown;
    update();
}

void PictureBox::PSet(double x, double y, int32_t colour) {
    // The current point moves even when the pixel falls outside the canvas.
    currentX_ = x;
    currentY_ = y;
    const int px = ToPixelsX(x), py = ToPixelsY(y);
    if (!canvas_.valid(px, py)) return;
    canvas_.setPixel(px, py, ColorFromRgb(colour).rgb());
    update(px, py, 1, 1);
}

int32_t PictureBox::Point(double x, double y) const {
    const int px = ToPixelsX(x), py = ToPixelsY(y);
    if (!canvas_.valid(px, py)) return -1;
    return RgbFromPixel(canvas_.pixel(px, py));
}

void PictureBox::Cls() {
    canvas_.fill(ColorFromRgb(backColor_));
    currentX_ = 0;
    currentY_ = 0;
    update();
}

void PictureBox::SetBackColor(int32_t colour) {
    // Erases the drawing as Cls does, but leaves the current point alone.
    backColor_ = colour;
    canvas_.fill(ColorFromRgb(backColor_));
    update();
}

void PictureBox::PaintPicture(const QImage& image, double x, double y, double width,
                              double height) {
    if (image.isNull() || canvas_.isNull()) return;
    // A negative width or height means the image's own size in pixels; one that rounds to zero
    // draws nothing.
    const int w = width < 0 ? image.width() : ToPixelsX(width);
    const int h = height < 0 ? image.height() : ToPixelsY(height);
    if (w <= 0 || h <= 0) return;
    const QImage source = (w == image.width() && h == image.height())
                              ? image
                              : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPoint at(ToPixelsX(x), ToPixelsY(y));
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, source);
    painter.end();
    update(QRect(at, source.size()));
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The widget is declared opaque, so Qt clears nothing behind it; any area the canvas may not
    // cover must be filled here.
    if (canvas_.size() != size()) painter.fillRect(rect(), ColorFromRgb(backColor_));
    painter.drawImage(0, 0, canvas_);
}

// Pixels are compared, not twips, to keep the exact value set: at 15 twips per pixel, 100 lands on
// pixel 7, which would read back as 105.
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
    // Accepting stops the key from going on to the parent widget.
    event->accept();
}

} // namespace vostry
