// SPDX-License-Identifier: MIT
#include "windows/settings_accessible.h"

#include "platform/widgets/accessible_factory.h"
#include "windows/frm_zun_adv_settings.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <algorithm>
#include <vector>

namespace vostry {

namespace {

// The dialog as a screen reader meets it: the pages it does not show are no
// objects of it (their controls would read as more sets of Update, Exit and
// Help, and as controls that cannot be reached).
class SettingsAccessible final : public QAccessibleWidget {
  public:
    explicit SettingsAccessible(QWidget* dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}
    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> children = shown();
        return index >= 0 && index < static_cast<int>(children.size())
                   ? children[static_cast<size_t>(index)]
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> children = shown();
        const auto it = std::find(children.begin(), children.end(), child);
        return it == children.end() ? -1 : static_cast<int>(it - children.begin());
    }

  private:
    std::vector<QAccessibleInterface*> shown() const {
        std::vector<QAccessibleInterface*> out;
        const int count = QAccessibleWidget::childCount();
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* c = QAccessibleWidget::child(i);
            const auto* w = c ? qobject_cast<const QWidget*>(c->object()) : nullptr;
            if (c && !(w && w->isHidden())) out.push_back(c);
        }
        return out;
    }
};

// A tab of the strip as a screen reader meets it: named by its caption,
// unavailable where the page cannot be shown, focused only while the strip
// has the focus.
class TabAccessible final : public PartAccessible<QTabBar> {
  public:
    using PartAccessible::PartAccessible;

    bool isValid() const override { return owner_ && index_ < owner_->count(); }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return QString(owner_->tabText(index_)).remove(u'&');
        if (t == QAccessible::Description) return owner_->tabToolTip(index_);
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = owner_->tabRect(index_);
        return QRect(owner_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool enabled = owner_->isEnabled() && owner_->isTabEnabled(index_);
        s.disabled = !enabled;
        s.focusable = enabled;
        s.selectable = enabled;
        s.selected = owner_->currentIndex() == index_;
        s.focused = s.selected && owner_->hasFocus();
        s.invisible = !owner_->isVisible() || !owner_->isTabVisible(index_);
        return s;
    }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction() && owner_->isTabEnabled(index_))
            owner_->setCurrentIndex(index_);
    }
};

// The tab strip: its tabs as above (the platform's own would call every tab
// available, and the current one focused wherever the focus is).
class TabStripAccessible final : public QAccessibleWidget {
  public:
    explicit TabStripAccessible(QTabBar* strip)
        : QAccessibleWidget(strip, QAccessible::PageTabList) {}
    int childCount() const override { return strip()->count(); }
    QAccessibleInterface* child(int index) const override {
        return tabs_.Get(index, childCount(),
                         [this](int i) { return new TabAccessible(strip(), i); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = strip()->tabAt(strip()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return strip()->hasFocus() ? child(strip()->currentIndex()) : nullptr;
    }

  private:
    QTabBar* strip() const { return static_cast<QTabBar*>(widget()); }
    mutable PartInterfaces tabs_;
};

QAccessibleInterface* settingsFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("QTabBar"))
        if (auto* strip = qobject_cast<QTabBar*>(object);
            strip && qobject_cast<frmZunAdvSettings*>(strip->window()))
            return new TabStripAccessible(strip);
    if (key != QLatin1String("vostry::frmZunAdvSettings")) return nullptr;
    auto* dialog = qobject_cast<frmZunAdvSettings*>(object);
    return dialog ? new SettingsAccessible(dialog) : nullptr;
}

} // namespace

void AnswerForSettingsDialog(frmZunAdvSettings* dialog) {
    AnswerWith<SettingsAccessible>(&settingsFactory, dialog);
}

void AnswerForSettingsTabs(QTabBar* strip) {
    AnswerWith<TabStripAccessible>(&settingsFactory, strip);
}

} // namespace vostry
