// SPDX-License-Identifier: MIT
#include "windows/frm_status.h"

#include "data/table_access.h"
#include "platform/dialogs.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace vostry {

namespace {

// The width the printed report is wrapped at, in characters.
constexpr int16_t kPrintWidth = 70;

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

void StoreFlagChangeAcknowledged(DatabaseLayer& db) {
    db.OpenTable(tbl::System, QStringLiteral("def"));
    db::Recordset& rs = db.rsSystem;
    rs.Fields(QStringLiteral("flagchange")) = Variant(true);
    rs.Update();
}

bool ShowPrinterDialog(QPrinter& printer, QWidget* owner) {
    QPrintDialog dialog(&printer, owner);
    // Copies and collation stay; selection, page range and file output go.
    dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted;
}

frmStatus::frmStatus(DatabaseLayer& db, DialogService& dialogs, QPrinter& printer,
                     WordWrap wrapText, const QString& strStatusCaption,
                     const QString& strStatusText, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), printer_(printer),
      wrapText_(std::move(wrapText)) {
    setObjectName(QStringLiteral("frmStatus"));
    setModal(true);
    txtStatus = new QPlainTextEdit(this);
    txtStatus->setObjectName(QStringLiteral("txtStatus"));
    // A word longer than the box is broken where the box ends, so the
    // lines keep their order.
    txtStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtStatus->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txtStatus->setMinimumSize(480, 300);
    // A report is read, not written: Tab leaves it for the buttons and
    // Enter presses OK, while the arrow keys move a caret through it, by
    // which a screen reader reads it.
    txtStatus->setReadOnly(true);
    txtStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtStatus->setTabChangesFocus(true);
    cmdPrint = new QPushButton(QStringLiteral("&Print"), this);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    Command1 = new QPushButton(QStringLiteral("&Cancel"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setVisible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdPrint);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(Command1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtStatus);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &frmStatus::cmdOK_Click);
    connect(Command1, &QPushButton::clicked, this, &frmStatus::Command1_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmStatus::cmdPrint_Click);
    Form_Load(strStatusCaption, strStatusText);
}

void frmStatus::Form_Load(const QString& strStatusCaption, const QString& strStatusText) {
    setWindowTitle(strStatusCaption);
    // A screen reader names the report by its caption.
    txtStatus->setAccessibleName(strStatusCaption);
    if (strStatusCaption == kFlagChangeCaption) Command1->setVisible(true);
    AddToStatus(strStatusText);
    // It is read from its start.
    txtStatus->moveCursor(QTextCursor::Start);
}

void frmStatus::AddToStatus(const QString& Mess) {
    // The box holds its line breaks as LF; the text keeps CR LF outside it.
    QString add = Mess + kCrLf;
    add.replace(kCrLf, QStringLiteral("\n"));
    add.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor cursor(txtStatus->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(add);
}

void frmStatus::cmdOK_Click() {
    accept();
}

void frmStatus::Command1_Click() {
    try {
        StoreFlagChangeAcknowledged(db_);
    } catch (const RuntimeError& e) {
        // Without the System row there is nothing to store: say so and keep
        // the window, so the player still has the report.
        dialogs_.MsgBox(e.Description(), mb::OKOnly, QStringLiteral("Error"));
        return;
    }
    cancelled_ = true;
    reject();
}

void frmStatus::cmdPrint_Click() {
    if (!showPrinterDialog(printer_, this)) return;
    QString text = txtStatus->toPlainText();
    text.replace(QLatin1Char('\n'), kCrLf);
    PrintLines(wrapText_(text, kPrintWidth).split(kCrLf));
}

void frmStatus::PrintLines(const QStringList& lines) {
    QPainter painter;
    if (!painter.begin(&printer_)) {
        dialogs_.MsgBox(QStringLiteral("Printer error"), mb::OKOnly, QStringLiteral("Error"));
        return;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    painter.setFont(font);
    const QFontMetrics metrics(painter.font(), &printer_);
    const int pageHeight = painter.viewport().height();
    int top = 0;
    // Each piece is one line, the empty ones too; a line that does not fit
    // on the page starts the next one.
    for (const QString& line : lines) {
        if (top > 0 && top + metrics.height() > pageHeight) {
            printer_.newPage();
            top = 0;
        }
        painter.drawText(0, top + metrics.ascent(), line);
        top += metrics.lineSpacing();
    }
    painter.end();
}

} // namespace vostry
