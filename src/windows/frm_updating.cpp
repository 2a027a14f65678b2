// SPDX-License-Identifier: MIT
#include "windows/frm_updating.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vostry {

// Shows a small non-modal window whose label and title carry the same line of text, chosen once,
// at construction, from the two strings passed in.
frmUpdating::frmUpdating(const QString& strDBLevel, const QString& strSearchFor, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmUpdating"));
    setWindowTitle(QStringLiteral("Updating Database"));
    setModal(false);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    Form_Load(strDBLevel, strSearchFor);
}

// The empty level is tested first and is the one case that uses strSearchFor. A level with a
// hyphen anywhere, such as "5-6", announces a correction; "6" gives "Updating Database to Level
// 6".
void frmUpdating::Form_Load(const QString& strDBLevel, const QString& strSearchFor) {
    QString text;
    if (strDBLevel.isEmpty())
        text = QStringLiteral("Searching for ") + strSearchFor;
    else if (strDBLevel.contains(QLatin1Char('-')))
        text = QStringLiteral("Correcting Database");
    else
        text = QStringLiteral("Updating Database to Level ") + strDBLevel;
    Label1->setText(text);
    setWindowTitle(text);
}

} // namespace vostry
