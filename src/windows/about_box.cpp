// SPDX-License-Identifier: MIT
#include "windows/about_box.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace vostry {

// Keeps what the two About boxes share: a modal dialog holding the dialog service and the
// launcher, and a builder for its button row. A derived constructor places that row in its own
// layout; the system-information click passes both stored members to StartSysInfo.
AboutBox::AboutBox(DialogService& dialogs, SystemInfoLauncher launcher, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), launcher_(std::move(launcher)) {
    setModal(true);
}

QHBoxLayout* AboutBox::MakeButtonRow() {
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });
    return buttons;
}

void AboutBox::cmdSysInfo_Click() {
    StartSysInfo(dialogs_, launcher_);
}

} // namespace vostry
