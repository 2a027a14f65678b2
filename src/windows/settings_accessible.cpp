// SPDX-License-Identifier: MIT
#include "windows/settings_accessible.h"

#include "platform/widgets/accessible_factory.h"
#include "windows/frm_zun_adv_settings.h"

#include "platform/widgets/rich_text_box_accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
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
// available, and the current one focused wherever the focus is). It is
// named by the page it shows, and says when the others cannot be shown: a
// screen reader names the strip when it takes the focus, and the arrow keys
// on it move nowhere then.
class TabStripAccessible final : public QAccessibleWidget {
  public:
    explicit TabStripAccessible(QTabBar* strip)
        : QAccessibleWidget(strip, QAccessible::PageTabList) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !strip()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        const int current = strip()->currentIndex();
        if (current < 0) return {};
        QString name = QString(strip()->tabText(current)).remove(u'&');
        bool othersUnavailable = strip()->count() > 1;
        for (int i = 0; i < strip()->count(); ++i)
            if (i != current && strip()->isTabEnabled(i)) othersUnavailable = false;
        if (othersUnavailable) name += QStringLiteral(" (the other pages are unavailable)");
        return name;
    }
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

// A list box of the dialog (a combo box the player cannot type into) as a
// screen reader meets it: named by its label, its value the entry shown,
// read as its text (the platform's own offers the value nowhere a reader
// looks for it, and the box is met with its label alone).
class ListBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit ListBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        // Once a box, whichever of its interfaces is current.
        const char* const kTells = "vostryTellsItsValue";
        if (box->property(kTells).toBool()) return;
        box->setProperty(kTells, true);
        QObject::connect(
            box, &QComboBox::currentIndexChanged, box, [box] { TellValue(box); },
            Qt::QueuedConnection);
    }

    // The platform tells a new value of the box as a change of its name
    // (its label, unchanged) and of its selection (empty), and a screen
    // reader says nothing; told of the focus of the box it already has, it
    // says nothing either. The box that shows a new value, by a key or by
    // the mouse, is met as a new object with the focus, and is spoken by
    // its label, its kind and its value. While its list is open the list
    // has the focus, and the box is told when the focus comes back to it.
    static void TellValue(QComboBox* box) {
        if (!QAccessible::isActive() || !box->hasFocus() ||
            (box->view() && box->view()->isVisible()))
            return;
        if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(box))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
        QAccessibleEvent focus(box, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // ---- the entry shown, as a read-only text ----
    QString text(int startOffset, int endOffset) const override {
        const QString all = box()->currentText();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
        return startOffset < endOffset ? all.mid(startOffset, endOffset - startOffset) : QString();
    }
    int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        return segment(TextSide::Before, offset, type, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        return segment(TextSide::At, offset, type, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        return segment(TextSide::After, offset, type, startOffset, endOffset);
    }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // ---- its one action opens the list ----
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    // The entry is one line: a line or a paragraph is all of it.
    QString segment(TextSide side, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                    int* endOffset) const {
        const int count = characterCount();
        if (offset == -1) offset = count;
        *startOffset = *endOffset = -1;
        if (count == 0 || offset < 0 || offset > count) return {};
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary ||
            type == QAccessible::NoBoundary) {
            if (side != TextSide::At) return {};
            *startOffset = 0;
            *endOffset = count;
            return text(0, count);
        }
        if ((side == TextSide::Before && offset == 0) ||
            (side == TextSide::After && offset == count))
            return {};
        if (side == TextSide::At && offset == count) {
            if (type == QAccessible::CharBoundary) return {};
            --offset;
        }
        return SearchTextBoundary(box()->currentText(), side, offset, type, startOffset, endOffset);
    }
};

QAccessibleInterface* settingsFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("QComboBox"))
        if (auto* box = qobject_cast<QComboBox*>(object);
            box && !box->isEditable() && qobject_cast<frmZunAdvSettings*>(box->window()))
            return new ListBoxAccessible(box);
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
