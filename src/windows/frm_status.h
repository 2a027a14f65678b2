// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QPrinter>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace vostry {

class DatabaseLayer;
class DialogService;

// The one report the player can acknowledge for good.
inline const QString kFlagChangeCaption = QStringLiteral("Version 6 Flag Change");

// Marks the flag-change report acknowledged in the System row, so that it
// does not come back for this adventure. A missing row is error 3021.
void StoreFlagChangeAcknowledged(DatabaseLayer& db);

// The print dialog over owner, bound to printer: no selection, no page
// range, no printing to a file; copies, collation, duplex, orientation and
// the printer itself follow the player's choice. False when he cancelled.
bool ShowPrinterDialog(QPrinter& printer, QWidget* owner);

// The modal report window of the upgrade: a caption, a text the caller
// prepared, and buttons to print it, close it, and (for the flag-change
// report only) acknowledge it for good.
class frmStatus : public QDialog {
    Q_OBJECT
  public:
    // The word wrap that printing uses (text, width): lines joined with CR LF,
    // ending with one. The window sits below the code that owns it.
    using WordWrap = std::function<QString(const QString&, int16_t)>;

    frmStatus(DatabaseLayer& db, DialogService& dialogs, QPrinter& printer, WordWrap wrapText,
              const QString& strStatusCaption, const QString& strStatusText,
              QWidget* parent = nullptr);

    // Appends Mess and a line break to the text.
    void AddToStatus(const QString& Mess);

    void cmdOK_Click();
    void Command1_Click();
    void cmdPrint_Click();

    // True once the flag-change report was acknowledged with "&Cancel".
    bool Cancelled() const { return cancelled_; }

    // How the print dialog is shown (tests script it).
    std::function<bool(QPrinter&, QWidget*)> showPrinterDialog = ShowPrinterDialog;

    QPlainTextEdit* txtStatus = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* Command1 = nullptr;

  private:
    void Form_Load(const QString& strStatusCaption, const QString& strStatusText);
    void PrintLines(const QStringList& lines);

    DatabaseLayer& db_;
    DialogService& dialogs_;
    QPrinter& printer_;
    WordWrap wrapText_;
    bool cancelled_ = false;
};

} // namespace vostry
