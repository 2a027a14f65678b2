// SPDX-License-Identifier: MIT
// The report window: its buttons per caption, the flag-change
// acknowledgement, and printing (to PDF files read back).
#include "fixtures/adventure_builder.h"
#include "pdf_text.h"
#include "upgrade/tools/upgrade_tools.h"
#include "upgrade/upgrade_harness.h"
#include "windows/frm_status.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// An adventure on disk and a database layer open on it.
struct StatusFixture {
    // The optional edit runs on the spec after the room is added and before the file is written,
    // so a test can alter the database while no one has it open.
    explicit StatusFixture(const std::function<void(fixtures::AdventureSpec&)>& edit = {}) {
        fixtures::AdventureSpec story;
        story.location(0, "A room.");
        if (edit) edit(story);
        fixtures::WriteAdventure(path, story);
        harness = std::make_unique<test::UpgradeHarness>(path);
    }
    DatabaseLayer& db() { return harness->ctx().db; }
    test::ScriptedDialogs& dialogs() { return harness->dialogs(); }
    // The System table is opened again on each call, so the value read is the one stored now and
    // not one from before a button was pressed.
    Variant FlagChange() {
        db().OpenTable(tbl::System, QStringLiteral("def"));
        return db().rsSystem.Fields(QStringLiteral("flagchange")).Value();
    }
    test::TempFolder folder;
    // It is filled from folder, which has to be declared first.
    QString path = folder.file("tale.zvd");
    std::unique_ptr<test::UpgradeHarness> harness;
    QPrinter printer{QPrinter::HighResolution};
};

// A print dialog the player confirms, printing to a PDF file.
auto PrintTo(const QString& pdf) {
    // The file name is captured by value because the callback is kept by the window and runs after
    // this function has returned. True stands for a confirmed dialog, and the printer is set up
    // before it is returned.
    return [pdf](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
}

QStringList TextsOf(const std::vector<test::PdfLine>& lines) {
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

TEST(ReportWindow, ShowsCaptionTextAndCancelOnlyForTheFlagChangeReport) {
    StatusFixture f;
    struct Case {
        QString caption;
        bool cancel;
    } cases[] = {
        {"Version 6 Flag Change", true},
        {"version 6 flag change", false},
        {"Version 6 Flag Change ", false},
        {"Process Table Report", false},
        {"", false},
    };
    // The caption is compared exactly: another letter case or one trailing blank is enough to lose
    // the Cancel button.
    for (const Case& c : cases) {
        frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, c.caption, "one\r\ntwo");
        // A widget counts as visible only once its window is shown, so the checks on the buttons
        // need this first.
        w.show();
        EXPECT_EQ(w.windowTitle(), c.caption);
        EXPECT_TRUE(w.isModal());
        EXPECT_EQ(w.cmdPrint->text(), "&Print");
        EXPECT_EQ(w.cmdOK->text(), "&OK");
        EXPECT_EQ(w.Command1->text(), "&Cancel");
        EXPECT_TRUE(w.cmdPrint->isVisible());
        EXPECT_TRUE(w.cmdOK->isVisible());
        EXPECT_EQ(w.Command1->isVisible(), c.cancel) << c.caption.toStdString();
        // The text and a line break; more text goes after it.
        EXPECT_EQ(w.txtStatus->toPlainText(), "one\ntwo\n");
        // The added text gets a line break of its own, so the next addition again starts on a
        // fresh line.
        w.AddToStatus("three");
        EXPECT_EQ(w.txtStatus->toPlainText(), "one\ntwo\nthree\n");
    }
}

// The report is read, not written: keys change nothing in it, Tab goes on
// to the buttons, Enter in it presses OK; it is named by its caption and
// read from its start.
TEST(ReportWindow, TheTextIsReadOnlyTabLeavesItAndEnterPressesOK) {
    StatusFixture f;
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, "Description Errors",
                "one\r\ntwo");
    w.show();
    w.activateWindow();
    // The focus is put into the text on purpose, since the keys below have to arrive there and not
    // at a button.
    w.txtStatus->setFocus();
    EXPECT_TRUE(w.txtStatus->isReadOnly());
    EXPECT_EQ(w.txtStatus->accessibleName(), "Description Errors");
    EXPECT_EQ(w.txtStatus->textCursor().position(), 0);
    QTest::keyClicks(w.txtStatus, "x");
    QTest::keyClick(w.txtStatus, Qt::Key_Tab);
    // One comparison covers both keys: a typed x or an inserted tab character would each change
    // the text.
    EXPECT_EQ(w.txtStatus->toPlainText(), "one\ntwo\n");
    EXPECT_NE(w.focusWidget(), w.txtStatus);
    // Tab has moved the focus away, so it is set back before Enter is tried.
    w.txtStatus->setFocus();
    QTest::keyClick(w.txtStatus, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST(ReportWindow, CancelAcknowledgesTheFlagChangeForGoodAndOkDoesNot) {
    StatusFixture f;
    {
        frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, kFlagChangeCaption, "flags");
        w.show();
        w.cmdOK->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.Cancelled());
        // OK leaves the stored flag alone, so the second window below starts from an
        // unacknowledged change and the true found there can only come from Cancel.
        EXPECT_FALSE(f.FlagChange().CBool());
    }
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, kFlagChangeCaption, "flags");
    w.show();
    w.Command1->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.Cancelled());
    EXPECT_TRUE(f.FlagChange().CBool());
    // Storing the acknowledgement worked, so no error is shown; compare the test with no System
    // row.
    EXPECT_TRUE(f.dialogs().shown.empty());
}

TEST(ReportWindow, CancelWithoutASystemRowSaysSoAndKeepsTheReport) {
    // With its only row deleted, the table has nowhere to keep the acknowledgement.
    StatusFixture f([](fixtures::AdventureSpec& s) { s.execute("DELETE FROM System"); });
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, kFlagChangeCaption, "flags");
    w.show();
    w.Command1->click();
    ASSERT_EQ(f.dialogs().shown.size(), 1u);
    EXPECT_EQ(f.dialogs().shown[0].title, "Error");
    EXPECT_FALSE(f.dialogs().shown[0].prompt.isEmpty());
    // The failed Cancel leaves the window open and does not count as cancelled, so the report can
    // still be read and closed with OK.
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Cancelled());
}

// The report printed is the text wrapped at 70 characters, one line per
// piece in order, the empty ones kept as space on the page.
TEST(ReportWindow, PrintsTheWrappedTextLineByLine) {
    StatusFixture f;
    // The words w000 to w099 have four characters each. With its blank a word takes five, so
    // fourteen of them fill the 70 characters exactly.
    QStringList words;
    for (int i = 0; i < 100; ++i)
        words << QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0'));
    const QString text = words.join(' ') + "\r\n\r\nLast line";
    const QString pdf = f.folder.file("report.pdf");
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, "Report", text);
    w.showPrinterDialog = PrintTo(pdf);
    w.cmdPrint->click();
    const auto lines = test::PdfTextLines(test::ReadAllBytes(pdf));

    // Lines of fourteen words of four letters, each with its blank; the
    // last one ends at the text's own break.
    QStringList expected;
    // The start index runs 0, 14, and so on up to 98, which makes eight lines. The last holds only
    // w098 and w099 and has no blank at its end, because the text breaks there.
    for (int i = 0; i < 100; i += 14)
        expected << words.mid(i, 14).join(' ') + (i + 14 < 100 ? " " : "");
    expected << "Last line";
    EXPECT_EQ(TextsOf(lines), expected);
    // Eight lines of words and the last line make nine. The empty piece puts no text on the page,
    // so it is not counted and shows only as a gap.
    ASSERT_EQ(lines.size(), 9u);
    // An empty line stands between the words and the last line.
    const double step = lines[1].y - lines[0].y;
    EXPECT_GT(step, 0);
    EXPECT_NEAR(lines[8].y - lines[7].y, 2 * step, 1);
    EXPECT_TRUE(f.dialogs().shown.empty());
}

TEST(ReportWindow, ALongReportGoesOnOverThePages) {
    StatusFixture f;
    QStringList rows;
    // The longest entry, "Entry 150 uses flag 350", has 23 characters, well below the wrapping
    // width, so each row stays one printed line and the result can be compared with rows directly.
    for (int i = 1; i <= 150; ++i)
        rows << QStringLiteral("Entry %1 uses flag %2").arg(i).arg(i + 200);
    const QString pdf = f.folder.file("long.pdf");
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, "Report", rows.join("\r\n"));
    w.showPrinterDialog = PrintTo(pdf);
    w.cmdPrint->click();
    const auto lines = test::PdfTextLines(test::ReadAllBytes(pdf));
    EXPECT_EQ(TextsOf(lines), rows);
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(lines.back().page, 1);
    // Heights are compared only between neighbours on the same page, since a new page starts again
    // at its top.
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].page == lines[i - 1].page) {
            EXPECT_GT(lines[i].y, lines[i - 1].y);
        }
}

TEST(ReportWindow, ACancelledPrintDialogPrintsAndSaysNothing) {
    StatusFixture f;
    const QString pdf = f.folder.file("never.pdf");
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, "Report", "text");
    int asked = 0;
    // The callback sets up the output file in full and then declines. Had printing gone on
    // regardless, the file would exist, so its absence below means something.
    w.showPrinterDialog = [&](QPrinter& printer, QWidget* owner) {
        ++asked;
        EXPECT_EQ(owner, &w);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return false;
    };
    w.cmdPrint->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(f.dialogs().shown.empty());
}

TEST(ReportWindow, APrinterThatCannotStartIsReported) {
    StatusFixture f;
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, "Report", "text");
    // The dialog is confirmed, but the folders on this path do not exist, so the output file
    // cannot be created and the failure comes from starting the printer.
    w.showPrinterDialog = PrintTo(f.folder.file("no/such/folder/report.pdf"));
    w.cmdPrint->click();
    ASSERT_EQ(f.dialogs().shown.size(), 1u);
    EXPECT_EQ(f.dialogs().shown[0].prompt, "Printer error");
    EXPECT_EQ(f.dialogs().shown[0].title, "Error");
}

// The real dialog: no selection, no page range, no file output; closing it
// is a cancel.
TEST(ReportWindow, ThePrintDialogOffersOnlyThePrinterChoices) {
    QPrinter printer;
    QWidget owner;
    bool seen = false;
    // ShowPrinterDialog does not return while its dialog is open, so the checks are queued
    // beforehand and run inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        // Inside a lambda this leaves only the lambda, not the test. The variable seen is set
        // after it, so the end of the test can tell that the dialog was really found.
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->parentWidget(), &owner);
        for (auto option :
             {QAbstractPrintDialog::PrintToFile, QAbstractPrintDialog::PrintSelection,
              QAbstractPrintDialog::PrintPageRange, QAbstractPrintDialog::PrintCurrentPage})
            EXPECT_FALSE(dialog->testOption(option)) << option;
        EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintCollateCopies));
        // Closing the dialog ends its event loop; without this the call below would never return.
        // It also supplies the cancel that the false result stands for.
        dialog->reject();
    });
    EXPECT_FALSE(ShowPrinterDialog(printer, &owner));
    EXPECT_TRUE(seen);
}

// A word longer than the box is broken at the box's edge, and the lines
// of the text keep their order.
TEST(ReportWindow, TheTextBoxWrapsLongWordsInOrder) {
    StatusFixture f;
    const QString longWord(300, 'x');
    frmStatus w(f.db(), f.dialogs(), f.printer, upgrade::WrapText, "Report",
                "first " + longWord + " last");
    // The width is fixed before the window is shown, so 300 letters cannot fit on one line of the
    // box.
    w.resize(400, 300);
    w.show();
    // The text has no break of its own before its end, so all of it is in the first block and the
    // lines counted below come from wrapping alone.
    QTextBlock block = w.txtStatus->document()->firstBlock();
    QTextLayout* layout = block.layout();
    ASSERT_GE(layout->lineCount(), 3);
    const QString text = block.text();
    QString joined;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // A line wider than the viewport would mean that the long word ran past the edge instead
        // of being broken.
        EXPECT_LE(line.naturalTextWidth(), w.txtStatus->viewport()->width());
        // Each line gives the stretch of the block it shows. Joined in layout order the stretches
        // must yield the whole text, which rules out lost, repeated or swapped pieces.
        joined += text.mid(line.textStart(), line.textLength());
    }
    EXPECT_EQ(joined, text);
    EXPECT_TRUE(text.startsWith("first "));
    EXPECT_EQ(text.mid(layout->lineAt(0).textStart(), 6), "first ");
}

} // namespace
