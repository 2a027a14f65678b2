// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dialogs.h"

#include <QString>
#include <optional>
#include <utility>

namespace vostry::bench {

// Answers every message box with OK and every file dialog with the file set
// for it (cancelling when none is), counting the boxes: in a benchmark a box
// means something went wrong.
class CountingDialogs final : public DialogService {
  public:
    int MsgBox(const QString& prompt, int, const QString& title) override {
        // The information an old adventure's upgrade gives is answered as a
        // player answers it; it is no sign that the open went wrong.
        if (title == QLatin1String("Critical Changes")) return mb::OK;
        ++boxes;
        last = prompt;
        return mb::OK;
    }
    std::optional<QString> ShowFileDialog(const FileDialogRequest&) override {
        return std::exchange(file, std::nullopt);
    }
    std::optional<QString> file;
    int boxes = 0;
    QString last;
};

} // namespace vostry::bench
