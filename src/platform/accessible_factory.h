// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>

namespace vostry {

// Makes an object answer a screen reader with an interface of ours (class
// Ours, made by `factory`): the factory is installed (once), and an
// interface Qt made for the object while it was being built, which would
// be found first, is dropped. Called from the object's constructor.
template <class Ours> void AnswerWith(QAccessible::InterfaceFactory factory, QObject* object) {
    // Qt installs a factory once, however often it is asked to.
    QAccessible::installFactory(factory);
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object);
    if (made && !dynamic_cast<Ours*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace vostry
