// SPDX-License-Identifier: MIT
#include "windows/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <vector>

namespace vostry {

namespace {

QMargins OwnFrame(const QWidget* w) {
    const QRect inner = w->geometry(), outer = w->frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// A window of the program's own that is placed and sized by the program
// (not a menu, a tooltip or a list's popup), in its normal state.
bool IsPlacedWindow(const QWidget* w) {
    if (!w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

void Fit(QWidget* w, bool place) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen || !IsPlacedWindow(w)) return;
    const QRect room = screen->availableGeometry();
    const QMargins frame = FrameMarginsOf(w);
    const QSize most(room.width() - frame.left() - frame.right(),
                     room.height() - frame.top() - frame.bottom());
    if (w->width() > most.width() || w->height() > most.height())
        w->resize(w->size().boundedTo(most));
    // Before the window is framed its position may still be the window
    // system's to choose: it is placed once the frame is known.
    if (!place) return;
    const QRect outer = w->geometry().marginsAdded(frame);
    const QRect fitted = FitFrame(room, outer);
    if (fitted.topLeft() != outer.topLeft()) w->move(fitted.topLeft());
}

class ScreenFit final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(object);
        if (!IsPlacedWindow(w)) return false;
        Fit(w, false);
        // The window system frames the window a moment after it is shown;
        // until then its frame is a guess. Asked again until it is known
        // (or has had time to be).
        auto* timer = new QTimer(w);
        timer->setInterval(50);
        auto tries = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, w, [w, timer, tries] {
            const bool framed = !OwnFrame(w).isNull();
            if (!framed && ++*tries < 40 && w->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            if (w->isVisible()) Fit(w, true);
        });
        timer->start();
        return false;
    }
};

} // namespace

QRect FitFrame(const QRect& room, const QRect& frame) {
    QRect fitted(frame.topLeft(), frame.size().boundedTo(room.size()));
    fitted.moveLeft(std::clamp(fitted.left(), room.left(), room.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), room.top(), room.bottom() + 1 - fitted.height()));
    return fitted;
}

QMargins FrameMarginsOf(const QWidget* window) {
    const QMargins own = OwnFrame(window);
    if (!own.isNull()) return own;
    // Framed as its owner is, or as another window of the program in its
    // normal state (a maximised one has lost its borders).
    std::vector<const QWidget*> candidates;
    if (const QWidget* parent = window->parentWidget()) candidates.push_back(parent->window());
    for (const QWidget* w : QApplication::topLevelWidgets())
        candidates.push_back(w);
    for (const QWidget* w : candidates)
        if (w != window && w->isVisible() && IsPlacedWindow(w))
            if (const QMargins m = OwnFrame(w); !m.isNull()) return m;
    return {};
}

void KeepWindowsOnScreen() {
    const QString name = QStringLiteral("vostry-screen-fit");
    if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* fit = new ScreenFit(qApp);
    fit->setObjectName(name);
    qApp->installEventFilter(fit);
}

} // namespace vostry
