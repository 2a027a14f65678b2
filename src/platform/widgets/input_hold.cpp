// SPDX-License-Identifier: MIT
#include "platform/widgets/input_hold.h"

#include <QApplication>
#include <QEvent>

namespace vostry {

class InputHold::Filter : public QObject {
  public:
    Filter() {
        for (QWidget* w : QApplication::topLevelWidgets())
            held_.emplace_back(w);
    }

    bool eventFilter(QObject* target, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::ShortcutOverride:
        case QEvent::Close:
            if (!isHeld(target)) return false;
            // An accepted override keeps a shortcut from firing; an ignored
            // close leaves the window open.
            if (event->type() == QEvent::Close)
                event->ignore();
            else
                event->accept();
            return true;
        case QEvent::Shortcut:
            // Shortcuts go to actions, not windows: only a window opened
            // meanwhile and in front may use them.
            return QApplication::activeModalWidget() == nullptr ||
                   isHeld(QApplication::activeModalWidget());
        default:
            return false;
        }
    }

  private:
    bool isHeld(QObject* target) const {
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget) return false;
        QWidget* window = widget->window();
        for (const auto& w : held_)
            if (w == window) return true;
        return false;
    }

    std::vector<QPointer<QWidget>> held_;
};

InputHold::InputHold() {
    if (!qApp) return;
    filter_ = std::make_unique<Filter>();
    qApp->installEventFilter(filter_.get());
}

InputHold::~InputHold() {
    if (filter_ && qApp) qApp->removeEventFilter(filter_.get());
}

} // namespace vostry
