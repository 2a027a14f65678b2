// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <optional>

class QAbstractScrollArea;

namespace vostry {

// A scroll bar that repaints after a change of its range, value or steps
// only what it draws differently: nothing when its handle stays in place
// (output at the end of a long text changes the range and the value every
// turn and leaves the handle at the end), the handle's old and new strip
// when only the handle moved. Everything else that changes its look (size,
// palette, pointer, presses) repaints it as Qt does.
// Why: the groove's fill over the whole bar is the dearest repaint of a turn.
class SteadyScrollBar : public QScrollBar {
  public:
    explicit SteadyScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

    // Changes made between these two are judged together at the end: a new
    // range first moves the handle off the end, and the value that follows
    // takes it back.
    void Hold() { ++held_; }
    void Release();

  protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // What a change of the range, value or steps can change in a paint;
    // a style may grey an arrow out at either end.
    struct Look {
        QRect rect, handle;
        QStyle::State state;
        bool empty, atMinimum, atMaximum;
        bool operator==(const Look&) const = default;
    };
    Look Current() const;
    void Judge(SliderChange change);

    std::optional<Look> painted_;
    std::optional<SliderChange> change_;
    int held_ = 0;
    bool changed_ = false;
};

// Holds a view's scroll bars' repaints while it sets their ranges and
// values; the view's bars must be SteadyScrollBars.
class BarsHeld {
  public:
    explicit BarsHeld(QAbstractScrollArea* view);
    ~BarsHeld();
    BarsHeld(const BarsHeld&) = delete;
    BarsHeld& operator=(const BarsHeld&) = delete;

  private:
    SteadyScrollBar *v_, *h_;
};

} // namespace vostry
