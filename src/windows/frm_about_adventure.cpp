// SPDX-License-Identifier: MIT
#include "windows/frm_about_adventure.h"

#include "data/pictures.h"
#include "data/table_access.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace vostry {

namespace {
// Builds the About box of the loaded adventure and fills it from the database. The constructor
// gives the text labels placeholder texts and then calls Form_Load, which replaces them with what
// it finds. Without a database path only a heading is shown; otherwise the adventure row is read,
// and the field dictionary is asked before the description, picture and contact columns are used.
QString textOf(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? QString() : v.CStr();
}
} // namespace

frmAboutAdventure::frmAboutAdventure(DatabaseLayer& db, DialogService& dialogs,
                                     SystemInfoLauncher launcher, QWidget* parent)
    : AboutBox(dialogs, std::move(launcher), parent), db_(db) {
    setObjectName(QStringLiteral("frmAboutAdventure"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Image1 = new QLabel(this);
    Image1->setMaximumSize(240, 240);
    // The picture is stretched to the label's size, which cannot exceed 240 by 240; its
    // proportions are not kept.
    Image1->setScaledContents(true);
    auto* texts = new QVBoxLayout;
    lblTitle = new QLabel(QStringLiteral("AdventureTitle"), this);
    LblVersion = new QLabel(QStringLiteral("Adventure Version"), this);
    lblAuthor = new QLabel(QStringLiteral("Adventure Author"), this);
    lblDescription = new QLabel(QStringLiteral("No description available"), this);
    lblDescription->setWordWrap(true);
    for (QLabel* l : {lblTitle, LblVersion, lblAuthor, lblDescription})
        texts->addWidget(l);
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* Line1 = new QFrame(this);
    Line1->setFrameShape(QFrame::HLine);
    layout->addWidget(Line1);
    lblContactInfo = new QLabel(QStringLiteral("No Contact Information available"), this);
    lblContactInfo->setWordWrap(true);
    layout->addWidget(lblContactInfo);
    layout->addLayout(MakeButtonRow());
    Form_Load();
    resize(520, 360);
}

void frmAboutAdventure::Form_Load() {
    // Returns before any table is opened, as there is no database to read; the other labels are
    // cleared so that no placeholder stays beside the heading.
    if (db_.strDBPath.isEmpty()) {
        QFont f = lblTitle->font();
        f.setPointSize(14);
        f.setBold(true);
        lblTitle->setFont(f);
        lblTitle->setText(QStringLiteral("No Adventure Loaded"));
        for (QLabel* l : {LblVersion, lblAuthor, lblDescription, lblContactInfo})
            l->clear();
        return;
    }
    db_.OpenTable(tbl::Adventure, QStringLiteral("def"));
    // The dictionary lookups below use rsTables, a separate recordset, so this one stays on the
    // adventure row for `column` to read.
    db::Recordset& rs = db_.rsAdventure;
    setWindowTitle(QStringLiteral("About this Adventure"));
    // An adventure without its row, or a Null in a column, shows empty texts.
    auto column = [&](const char* name) {
        const QString n = QString::fromLatin1(name);
        return !rs.Eof() && rs.HasField(n) ? textOf(rs(n).Value()) : QString();
    };
    lblTitle->setText(column("advname"));
    LblVersion->setText(QStringLiteral("Version: ") + column("Version"));
    lblAuthor->setText(QStringLiteral("Written by ") + column("author"));
    db_.OpenTable(tbl::Tables, QStringLiteral("*"),
                  QStringLiteral("tablenum=5 and fieldname='AdvDesc'"));
    // The entry for AdvDesc decides for the picture as well: without it neither is tried.
    if (!db_.rsTables.Eof()) {
        const QString desc = column("AdvDesc");
        // An empty description leaves the placeholder "No description available" standing; the
        // contact text below works the same way.
        if (!desc.isEmpty()) lblDescription->setText(desc);
        const QString pic = column("AdvPicLoc");
        if (!pic.isEmpty() && !rs.Eof()) {
            // A Null here counts as false when passed to ShowPicture. If that call returns false,
            // the picture label simply stays empty.
            const Variant inDB = rs(QStringLiteral("GraphicsInDB")).Value();
            QImage image;
            if (ShowPicture(rs, QStringLiteral("advpicgraphic"), image,
                            !inDB.IsNull() && inDB.CBool(), pic))
                Image1->setPixmap(QPixmap::fromImage(image));
        }
    }
    db_.OpenTable(tbl::Tables, QStringLiteral("*"),
                  QStringLiteral("tablenum=5 and fieldname='AdvContactInfo'"));
    if (!db_.rsTables.Eof()) {
        const QString contact = column("AdvContactInfo");
        if (!contact.isEmpty()) lblContactInfo->setText(contact);
    }
}

} // namespace vostry
