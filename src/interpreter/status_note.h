// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

namespace vostry {

// A note of the status row that a screen reader speaks when it appears
// (it is a notification to assistive technology), and that is hidden while
// it has nothing to say.
class StatusNote : public QLabel {
    Q_OBJECT
  public:
    explicit StatusNote(QWidget* parent = nullptr);

    // Shows the note with this text; an empty text hides it.
    void Say(const QString& text);
};

} // namespace vostry
