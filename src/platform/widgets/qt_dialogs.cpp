// SPDX-License-Identifier: MIT
#include "platform/widgets/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace vostry {

// Shows modal message boxes and file dialogs with Qt widgets and turns their outcome into plain
// return values. MsgBox decodes a style number into an icon and a set of buttons, runs the box and
// maps the button pressed back to an mb code. ShowFileDialog builds a dialog, has SetUpFileDialog
// apply the request, and returns the chosen path or no value. Nothing is kept between calls: each
// dialog lives on the stack while exec() blocks.
int QtDialogService::MsgBox(const QString& prompt, int style, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(prompt);
    switch (style & 0x70) {
    case mb::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case mb::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case mb::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case mb::Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    using B = QMessageBox::StandardButton;
    // The low three bits choose the buttons, apart from the icon bits above; a value not listed
    // gets a lone OK.
    switch (style & 0x7) {
    case mb::OKCancel:
        box.setStandardButtons(B::Ok | B::Cancel);
        break;
    case mb::AbortRetryIgnore:
        box.setStandardButtons(B::Abort | B::Retry | B::Ignore);
        break;
    case mb::YesNoCancel:
        box.setStandardButtons(B::Yes | B::No | B::Cancel);
        break;
    case mb::YesNo:
        box.setStandardButtons(B::Yes | B::No);
        break;
    case mb::RetryCancel:
        box.setStandardButtons(B::Retry | B::Cancel);
        break;
    default:
        box.setStandardButtons(B::Ok);
        break;
    }
    switch (box.exec()) {
    case B::Cancel:
        return mb::Cancel;
    case B::Abort:
        return mb::Abort;
    case B::Retry:
        return mb::Retry;
    case B::Ignore:
        return mb::Ignore;
    case B::Yes:
        return mb::Yes;
    case B::No:
        return mb::No;
    default:
        return mb::OK;
    }
}

void SetUpFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    // "Description|pattern|Description|pattern" becomes "Description (pattern);;...".
    // Our filters part several patterns with ';', Qt with blanks.
    const QStringList parts = request.filter.split(QLatin1Char('|'));
    QStringList filters;
    // "Text|*.txt;*.log" gives "Text (*.txt *.log)". A last description without patterns is
    // dropped, and an empty filter yields no name filters.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!p.trimmed().isEmpty()) patterns << p.trimmed();
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    dialog.setNameFilters(filters);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening must not.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // No dialog of the engine asks before a file is replaced: SAVE and SCRIPT
    // replace the chosen file, and refuse the open adventure themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Qt wants the bare suffix: "*.txt" becomes "txt", and "txt" passes unchanged.
    QString ext = request.defaultExt;
    ext.remove(QStringLiteral("*."));
    if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
}

std::optional<QString> QtDialogService::ShowFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.fileName);
    SetUpFileDialog(dialog, request);
    // Cancelling gives no value; the check for an empty list guards the call of first() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace vostry
