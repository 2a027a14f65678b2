// SPDX-License-Identifier: MIT
#include "interpreter/status_note.h"

#include "platform/widgets/accessible_factory.h"

#include <QAccessibleWidget>

namespace vostry {

namespace {

// Presents the note to assistive technology in the notification role, with the label's text as its
// name.
class StatusNoteAccessible final : public QAccessibleWidget {
  public:
    explicit StatusNoteAccessible(StatusNote* note)
        : QAccessibleWidget(note, QAccessible::Notification) {}
    // The name is read from the label at each request, so no copy has to be kept in step with Say.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A null answer for another class name or object type leaves Qt free to try other factories.
QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (key != QLatin1String("vostry::StatusNote")) return nullptr;
    auto* note = qobject_cast<StatusNote*>(object);
    return note ? new StatusNoteAccessible(note) : nullptr;
}

} // namespace

StatusNote::StatusNote(QWidget* parent) : QLabel(parent) {
    AnswerWith<StatusNoteAccessible>(&Factory, this);
    setVisible(false);
}

void StatusNote::Say(const QString& text) {
    // Hidden first, so that a new note appears again and is spoken again.
    setVisible(false);
    setText(text);
    // Shown only after the new text is set, so whoever reacts to the appearance reads the new
    // note.
    setVisible(!text.isEmpty());
}

} // namespace vostry
