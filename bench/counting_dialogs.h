#pragma once

#include "platform/dialogs.h"

#include <QString>
#include <optional>

namespace vostry::bench {

// Answers every message box with OK and cancels every file dialog, counting
// the boxes: in a benchmark a box means something went wrong.
class CountingDialogs final : public DialogService {
  public:
    int MsgBox(const QString& prompt, int, const QString&) override {
        ++boxes;
        last = prompt;
        return mb::OK;
    }
    std::optional<QString> ShowFileDialog(const FileDialogRequest&) override {
        return std::nullopt;
    }
    int boxes = 0;
    QString last;
};

} // namespace vostry::bench
