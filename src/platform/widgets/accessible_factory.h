// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <vector>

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

// A part of a widget that a screen reader meets as an object of its own (a
// link of a text, a tab of a strip): it has no children, and its one action
// presses it. The widget's own interface lists its parts as its children.
template <class Owner>
class PartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    PartAccessible(Owner* owner, int index) : owner_(owner), index_(index) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return owner_ ? QAccessible::queryAccessibleInterface(owner_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  protected:
    QPointer<Owner> owner_;
    int index_;
};

// The interfaces of a widget's parts, made when first asked for and dropped
// all together (when the parts change, and at the end).
class PartInterfaces {
  public:
    PartInterfaces() = default;
    PartInterfaces(const PartInterfaces&) = delete;
    PartInterfaces& operator=(const PartInterfaces&) = delete;
    ~PartInterfaces() { Forget(); }

    // Part `index` of `count`, made by make(index) when first asked for.
    template <class Make> QAccessibleInterface* Get(int index, int count, Make make) {
        if (index < 0 || index >= count) return nullptr;
        if (static_cast<int>(ids_.size()) != count) {
            Forget();
            ids_.assign(static_cast<size_t>(count), 0);
        }
        QAccessible::Id& id = ids_[static_cast<size_t>(index)];
        if (id == 0) id = QAccessible::registerAccessibleInterface(make(index));
        return QAccessible::accessibleInterface(id);
    }
    void Forget() {
        for (QAccessible::Id id : ids_)
            if (id != 0) QAccessible::deleteAccessibleInterface(id);
        ids_.clear();
    }

  private:
    std::vector<QAccessible::Id> ids_;
};

} // namespace vostry
