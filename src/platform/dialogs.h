// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace vostry {

// Message-box styles and answers, with the runtime's numbers.
namespace mb {
constexpr int OKOnly = 0;
constexpr int OKCancel = 1;
constexpr int AbortRetryIgnore = 2;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int RetryCancel = 5;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;

constexpr int OK = 1;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace mb

// The title of the program's own message boxes.
inline const QString kProgramTitle = QStringLiteral("Vostry Engine");

// A file dialog as the engine asks for one. The filter is written the
// original way, description and pattern separated by "|" ("ZUN Database|*.zvd").
struct FileDialogRequest {
    QString title;
    QString filter;
    QString defaultExt;
    QString fileName; // the name the dialog starts with (the last one chosen)
    // The bare name a dialog that writes its own kind of file starts with
    // when the last one chosen is not of that kind (empty: no such name).
    QString proposedName;
    // A dialog that accepts a name that does not exist yet. It never asks
    // whether to replace an existing file: the engine's dialogs ask nothing.
    bool save = false;
};

// Every modal question the engine asks goes through this service, so tests
// replace it with scripted answers and no test ever waits on a window.
class DialogService {
  public:
    virtual ~DialogService() = default;
    // Shows a message box; style is a button set plus an icon (mb::...).
    // Returns the answer (mb::OK, mb::Yes, ...).
    virtual int MsgBox(const QString& prompt, int style, const QString& title) = 0;
    // Shows a file dialog; returns the chosen path, or nothing when the
    // player cancelled.
    virtual std::optional<QString> ShowFileDialog(const FileDialogRequest& request) = 0;
};

} // namespace vostry
