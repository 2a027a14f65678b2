// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/window_hooks.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace vostry::test {

// A main window for the condacts alone: the file dialog answers from a
// script (nothing left means Cancel), and what the window is asked to show
// is recorded.
class ScriptedWindow : public WindowHooks {
  public:
    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override {
        requests.push_back(request);
        if (files.empty()) return std::nullopt;
        std::optional<QString> answer = files.front();
        files.erase(files.begin());
        return answer;
    }
    void ErrorMessage(const QString& text) override { errors << text; }
    void Message(const QString& text) override { messages << text; }
    void SetScriptStatus(const QString& caption) override { status = caption; }
    void SetNextButtonVisible(bool visible) override { nextVisible = visible; }

    // The answers of the file dialogs in turn; nothing means Cancel.
    std::vector<std::optional<QString>> files;
    std::vector<FileDialogRequest> requests;
    QStringList errors;
    QStringList messages;
    QString status;
    bool nextVisible = false;
};

} // namespace vostry::test
