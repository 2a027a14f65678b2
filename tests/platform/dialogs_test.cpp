#include "platform/dialogs.h"

#include <QFileDialog>
#include <gtest/gtest.h>

namespace vostry {
namespace {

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
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Vostry Save File (*.sav)"});
        EXPECT_EQ(dialog.defaultSuffix(), "sav");
    }
}

} // namespace
} // namespace vostry
