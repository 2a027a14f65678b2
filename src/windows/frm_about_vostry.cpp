// SPDX-License-Identifier: MIT
#include "windows/frm_about_vostry.h"

#include <QGridLayout>
#include <QLabel>
#include <QStyle>

namespace vostry {

// Builds the program's own About box on a grid and fills its texts for the run mode handed in. The
// constructor creates the labels, places them together with the base class's button row, and only
// then calls Form_Load, which writes into them. The texts come from constants, the run mode and
// the version macros, so they do not depend on a loaded adventure.
frmAboutVostry::frmAboutVostry(const QString& runMode, DialogService& dialogs,
                               SystemInfoLauncher launcher, QWidget* parent)
    : AboutBox(dialogs, std::move(launcher), parent) {
    setObjectName(QStringLiteral("frmAboutVostry"));
    auto* grid = new QGridLayout(this);
    Image1 = new QLabel(this);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    lblTitle = new QLabel(this);
    QFont big = lblTitle->font();
    big.setPointSize(14);
    big.setBold(true);
    lblTitle->setFont(big);
    lblDescription = new QLabel(this);
    lblDescription->setWordWrap(true);
    LblVersion = new QLabel(this);
    lblCaveat = new QLabel(this);
    lblCaveat->setWordWrap(true);
    // The icon spans the three rows of title, version and description; the notice and the buttons
    // below take both columns.
    grid->addWidget(Image1, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(lblTitle, 0, 1);
    grid->addWidget(LblVersion, 1, 1);
    grid->addWidget(lblDescription, 2, 1);
    grid->addWidget(lblCaveat, 3, 0, 1, 2);
    grid->addLayout(MakeButtonRow(), 4, 0, 1, 2);
    Form_Load(runMode);
    resize(520, 360);
}

void frmAboutVostry::Form_Load(const QString& runMode) {
    const QString crlf = QStringLiteral("\r\n");
    QString description;
    // The comparison is exact and case-sensitive: "Engine" selects the first texts, and any other
    // value, "engine" included, gets those of the authoring tool.
    if (runMode == QLatin1String("Engine")) {
        setWindowTitle(QStringLiteral("About Vostry Engine"));
        lblTitle->setText(QStringLiteral("Vostry Adventure System Engine"));
        description = QStringLiteral(
            "This is the Linux version of the Vostry adventure system; the engine is what "
            "plays the games, and it exists on its own as well as inside the authoring tool.");
    } else {
        setWindowTitle(QStringLiteral("About Vostry IDE"));
        lblTitle->setText(
            QStringLiteral("Vostry Adventure System Interactive Development Editor (IDE)"));
        description = QStringLiteral("The authoring tool is what is used to develop the games.");
    }
    // Common to both modes and appended, so each branch above has to set its opening sentence
    // first.
    description += crlf + crlf +
                   QStringLiteral("It plays adventures written in the Vostry, ZUN and Tivek "
                                  "dialects, with pictures, character sets, sound, saved games "
                                  "and scripts.") +
                   crlf + crlf +
                   QStringLiteral("Built with Qt, SQLite and RtMidi; thanks to their authors.");
    lblDescription->setText(description);
    // Each arg call fills the lowest marker still left, so the order of the calls matters: run
    // mode, major, minor. The mode appears as it was handed in.
    LblVersion->setText(QStringLiteral("Vostry %1 Version %2.%3")
                            .arg(runMode)
                            .arg(VOSTRY_VERSION_MAJOR)
                            .arg(VOSTRY_VERSION_MINOR));
    lblCaveat->setText(QStringLiteral(
        "This program is provided as it is, without warranty of any kind. Keep a copy of "
        "every adventure database you open: an older database is brought up to date in place."));
}

} // namespace vostry
