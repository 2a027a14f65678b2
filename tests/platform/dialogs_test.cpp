// SPDX-License-Identifier: MIT
#include "platform/widgets/qt_dialogs.h"
#include "test_support.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace vostry {
namespace {

// Checks how SetUpFileDialog carries a FileDialogRequest over to a real QFileDialog. One test
// reads the settings back for a save and an open request; the other fills a folder and looks at
// which files the chosen filter leaves enabled. Neither test shows the dialog.
TEST(Dialogs, AFileDialogNeverAsksBeforeAFileIsReplaced) {
    for (const bool save : {true, false}) {
        FileDialogRequest request;
        request.filter = QStringLiteral("Vostry Save File|*.sav");
        request.defaultExt = QStringLiteral("*.sav");
        request.save = save;
        QFileDialog dialog;
        SetUpFileDialog(dialog, request);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite)) << save;
        EXPECT_EQ(dialog.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The "label|pattern" form becomes Qt's "label (pattern)", and the default extension
        // "*.sav" is cut down to "sav".
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Vostry Save File (*.sav)"});
        EXPECT_EQ(dialog.defaultSuffix(), "sav");
    }
}

TEST(Dialogs, AFilterOfSeveralPatternsListsTheFilesOfEach) {
    test::TempFolder folder;
    for (const char* name : {"a.jpg", "b.gif", "c.bmp", "d.txt"})
        test::WriteAllBytes(folder.file(QString::fromLatin1(name)), QByteArray());
    FileDialogRequest request;
    request.filter = QStringLiteral("Picture Files(jpg,gif,bmp)|*.jpg;*.gif;*.bmp|All Files|*.*");
    QFileDialog dialog;
    // Qt's own dialog holds the file model looked up below; a native one would leave the listing
    // to the system.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    SetUpFileDialog(dialog, request);
    EXPECT_EQ(dialog.nameFilters(),
              QStringList({"Picture Files(jpg,gif,bmp) (*.jpg *.gif *.bmp)", "All Files (*.*)"}));
    // What the dialog lists: the file model filtered by the chosen filter.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    dialog.setDirectory(folder.path());
    dialog.selectNameFilter(dialog.nameFilters().first());
    const QModelIndex root = model->index(folder.path());
    // The model reads the folder in the background, so the event loop has to run meanwhile. The
    // wait ends at three rows or after about 30 seconds.
    for (int waited = 0; waited < 30000 && model->rowCount(root) < 3; waited += 20)
        QTest::qWait(20);
    QStringList listed;
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex i = model->index(row, 0, root);
        // Files the filter leaves out are kept in the model but disabled.
        if (model->flags(i) & Qt::ItemIsEnabled) listed << model->fileName(i);
    }
    listed.sort();
    EXPECT_EQ(listed, QStringList({"a.jpg", "b.gif", "c.bmp"}));
}

} // namespace
} // namespace vostry
