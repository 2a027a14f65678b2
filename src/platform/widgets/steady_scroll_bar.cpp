// SPDX-License-Identifier: MIT
#include "platform/widgets/steady_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QStyleOptionSlider>

namespace vostry {

// Decides how much of a scroll bar to repaint by comparing what it would draw now with what its
// last paint drew. Each slider change passes through Judge at once, or is only noted while holds
// are outstanding. Holds nest, so just the Release that brings the count to zero judges, once,
// with the latest change.
void SteadyScrollBar::Release() {
    if (--held_ == 0 && changed_) {
        changed_ = false;
        Judge(*change_);
    }
}

void SteadyScrollBar::sliderChange(SliderChange change) {
    change_ = change;
    if (held_ > 0)
        changed_ = true;
    else
        Judge(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
    // Taken at paint time and not in Judge, so that several changes before the next paint are all
    // measured against what is on screen.
    painted_ = Current();
    QScrollBar::paintEvent(event);
}

SteadyScrollBar::Look SteadyScrollBar::Current() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        option.rect,
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        option.state,
        option.minimum == option.maximum,
        option.sliderPosition <= option.minimum,
        option.sliderPosition >= option.maximum};
}

void SteadyScrollBar::Judge(SliderChange change) {
    // Without an earlier paint there is nothing to compare with, so Qt decides.
    if (!isVisible() || !painted_) return QScrollBar::sliderChange(change);
    const Look now = Current();
    if (now == *painted_) return;
    Look moved = *painted_;
    moved.handle = now.handle;
    if (moved != now) return QScrollBar::sliderChange(change);
    // Only the handle moved: the strip of the bar it left and the one it
    // takes now (with its edge), the groove's fill there painted again.
    const QRect strip = painted_->handle | now.handle;
    // A handle going from rows 40-59 to 50-69 repaints rows 38-71.
    constexpr int edge = 2;
    update(orientation() == Qt::Vertical
               ? QRect(0, strip.top() - edge, width(), strip.height() + 2 * edge)
               : QRect(strip.left() - edge, 0, strip.width() + 2 * edge, height()));
}

BarsHeld::BarsHeld(QAbstractScrollArea* view)
    : v_(static_cast<SteadyScrollBar*>(view->verticalScrollBar())),
      h_(static_cast<SteadyScrollBar*>(view->horizontalScrollBar())) {
    v_->Hold();
    h_->Hold();
}

BarsHeld::~BarsHeld() {
    v_->Release();
    h_->Release();
}

} // namespace vostry
