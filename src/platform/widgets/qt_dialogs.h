// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dialogs.h"

class QFileDialog;

namespace vostry {

// Sets up a Qt file dialog as the request asks (its title and starting name
// are given when it is made).
void SetUpFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// The real message boxes and file dialogs, on Qt widgets.
class QtDialogService final : public DialogService {
  public:
    int MsgBox(const QString& prompt, int style, const QString& title) override;
    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override;
};

} // namespace vostry
