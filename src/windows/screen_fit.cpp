// SPDX-License-Identifier: MIT
#include "windows/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace vostry {

namespace {

// The margins the window manager put around the window, as the window
// system reports them now. The widget's own frameGeometry() is no guide:
// it keeps the margins known at the window's last move or resize, which
// may be from before the window manager framed it (none at all), and a
// move() made with them puts the inside where the frame was to go.
QMargins OwnFrame(const QWidget* w) {
    const QWindow* window = w->windowHandle();
    return window ? window->frameMargins() : QMargins();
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
    if (fitted.topLeft() != outer.topLeft()) MoveFrameTo(w, fitted.topLeft());
}

// Places each window as the window system reports it: shown, it is made no
// larger than the room; each time the window system reports it until the
// player can see it (a move or a resize of its own, its activation, at the
// latest its first exposure), it is moved onto the room with the frame it
// has or will have. From then on it is the player's: he may move it where
// he likes.
class ScreenFit final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (object->isWidgetType()) shown(static_cast<QWidget*>(object));
            break;
        case QEvent::Hide:
            if (object->isWidgetType()) forget(static_cast<QWidget*>(object));
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (object->isWidgetType()) reported(static_cast<QWidget*>(object), false);
            break;
        case QEvent::Expose:
            // The exposure is the window's (the window system's surface of
            // the widget), not the widget's.
            if (auto* window = qobject_cast<QWindow*>(object))
                for (const QPointer<QWidget>& w : std::vector<QPointer<QWidget>>(pending_))
                    if (w && w->windowHandle() == window && window->isExposed()) reported(w, true);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    void shown(QWidget* w) {
        if (!IsPlacedWindow(w)) return;
        Fit(w, false);
        forget(w);
        pending_.push_back(w);
        if (!OwnFrame(w).isNull()) reported(w, false);
    }
    void forget(QWidget* w) {
        std::erase_if(pending_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
    }
    void reported(QWidget* w, bool exposed) {
        if (std::find(pending_.begin(), pending_.end(), w) == pending_.end()) return;
        if (!w->isVisible() || !IsPlacedWindow(w)) return;
        // Done with before the move, which reports the window again: once
        // framed, or once on the screen (a window manager that frames no
        // window has framed it as it ever will).
        if (exposed || !OwnFrame(w).isNull()) forget(w);
        Fit(w, true);
    }

    // The windows shown that the player has not seen yet.
    std::vector<QPointer<QWidget>> pending_;
};

} // namespace

QRect FitFrame(const QRect& room, const QRect& frame) {
    QRect fitted(frame.topLeft(), frame.size().boundedTo(room.size()));
    fitted.moveLeft(std::clamp(fitted.left(), room.left(), room.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), room.top(), room.bottom() + 1 - fitted.height()));
    return fitted;
}

QRect FrameGeometryOf(const QWidget* window) {
    return window->geometry().marginsAdded(FrameMarginsOf(window));
}

void MoveFrameTo(QWidget* window, const QPoint& frameTopLeft) {
    // Placed by its inside, which the window system puts where it is told.
    const QMargins frame = FrameMarginsOf(window);
    window->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window->size()));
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
