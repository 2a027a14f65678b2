// SPDX-License-Identifier: MIT
#include "windows/frm_setup.h"

#include "data/engine_state.h"
#include "data/table_access.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace vostry {

namespace {

// Lets the player choose dialect, pictures and character sets with three groups of radio buttons.
// Form_Load takes the starting values from the Adventure row, or from defaults when no database is
// open, and checks the matching buttons; their handlers keep the window's fields in step, whoever
// did the selecting. cmdExecute_Click then copies the fields to the engine's settings and, with a
// database open, to the row. The lower-case type alone reaches the engine earlier, at each
// selection. The order of these names must match the order of the type buttons.
const std::array<QString, 3> kTypes = {QStringLiteral("Vostry"), QStringLiteral("ZUN"),
                                       QStringLiteral("Tivek")};

// A Null Boolean counts as False, a Null text as "" (it selects nothing).
bool BoolOf(const Variant& v) {
    // IsNull goes first so that CBool is not asked of a Null.
    return !v.IsNull() && v.CBool();
}

} // namespace

QString SetupExplanation() {
    const QStringList lines = {
        QStringLiteral("Explanations:"),
        QString(),
        QStringLiteral("Adventure Type"),
        QStringLiteral(
            "Vostry: Takes all Vostry constructs, including extra Conditions & Actions."),
        QStringLiteral("ZUN: Only original ZUN constructs (Conditions, Actions, & Graphics "
                       "Commands) are available."),
        QStringLiteral("Tivek: Only the constructs of Tivek itself and of its companion tools are "
                       "available. Graphics Editor is included if Graphic selected below."),
        QString(),
        QStringLiteral("Graphics Type"),
        QStringLiteral("Graphic: Graphics Editor is included & used in game."),
        QStringLiteral("Non-Graphic: Graphic Editor is NOT included. "),
        QString(),
        QStringLiteral("Use Character Sets:"),
        QStringLiteral("Yes - Tivek & ZUN character sets used"),
        QStringLiteral("No - Windows Fonts used (Saves memory)"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// Form_Load runs last because it checks the buttons and relies on their handlers being connected.
frmSetup::frmSetup(DatabaseLayer& db, EngineState& state, QWidget* parent)
    : QDialog(parent), db_(db), st_(state) {
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(QStringLiteral("Choose Type of Adventure"));
    setModal(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    // The options array must have room for every caption, since the buttons are stored by
    // unchecked index. Radio buttons with a common parent exclude each other in Qt, so each frame
    // is a group of its own.
    auto makeFrame = [this](const char* name, const QString& caption, auto& options,
                            std::initializer_list<const char*> captions, auto handler) {
        auto* frame = new QGroupBox(caption, this);
        frame->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(frame);
        int index = 0;
        for (const char* c : captions) {
            auto* option = new QRadioButton(QString::fromUtf8(c), frame);
            // Selecting an option, by the player or by the load, runs its
            // click handler.
            connect(option, &QRadioButton::toggled, this, [this, handler, index](bool on) {
                // The signal also fires for the button that goes off; without the test that one
                // would run its handler too.
                if (on) (this->*handler)(index);
            });
            layout->addWidget(option);
            options[static_cast<size_t>(index++)] = option;
        }
        return frame;
    };
    Frame1 = makeFrame("Frame1", QStringLiteral("Adventure Type"), optAdven,
                       {"&Vostry", "&ZUN", "&Tivek"}, &frmSetup::optAdven_Click);
    Frame2 = makeFrame("Frame2", QStringLiteral("Use Graphics (Pictures)"), optGraphic,
                       {"&Yes", "&No"}, &frmSetup::optGraphic_Click);
    Frame3 = makeFrame("Frame3", QStringLiteral("Use Character Sets"), optCharsets, {"&Yes", "&No"},
                       &frmSetup::optCharsets_Click);
    cmdExecute = new QPushButton(QStringLiteral("&Execute"), this);
    cmdExecute->setObjectName(QStringLiteral("cmdExecute"));
    cmdExecute->setDefault(true);
    connect(cmdExecute, &QPushButton::clicked, this, &frmSetup::cmdExecute_Click);
    // The explanation stands beside the choices, so that both fit on a
    // small screen; where even that is too little it scrolls.
    explanation_ = new QScrollArea(this);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setWidget(Label1);
    explanation_->setWidgetResizable(true);
    explanation_->setFrameShape(QFrame::NoFrame);
    explanation_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    explanation_->setFocusPolicy(Qt::NoFocus);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    options_ = new QVBoxLayout;
    options_->addWidget(Frame1);
    options_->addWidget(Frame2);
    options_->addWidget(Frame3);
    options_->addStretch();
    options_->addWidget(cmdExecute);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(explanation_, 1);
    layout->addLayout(options_);
    Form_Load();
}

void frmSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Fits only once, so a later show keeps the size and place the window has by then; without a
    // screen the fit waits for the next show.
    if (fitted_ || !screen()) return;
    fitted_ = true;
    FitInto(screen()->availableGeometry());
}

void frmSetup::FitInto(const QRect& available) {
    // The window's frame, once it is known, counts against the room.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize();
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const QSize options = options_->sizeHint();
    const int bar = explanation_->verticalScrollBar()->sizeHint().width();
    const int character = Label1->fontMetrics().averageCharWidth();
    // About sixty characters to a line, fewer where the screen is narrow.
    const int roomWidth = available.width() - frame.width() - margins.left() - margins.right() -
                          spacing - options.width();
    const int roomHeight = available.height() - frame.height() - margins.top() - margins.bottom();
    // At 7 pixels a character the text gets at most 420 and at least 140 pixels: a room of 300
    // gives 300, a room of 100 gives 140, more than there is.
    const auto widthFor = [&](int room) {
        return std::max(std::min(60 * character, room), 20 * character);
    };
    int textWidth = widthFor(roomWidth);
    int textHeight = Label1->heightForWidth(textWidth);
    // Decided at the width without a bar and not again: giving up the bar's width can only make
    // the text taller.
    const bool scrolls = textHeight > roomHeight;
    if (scrolls) {
        // The scroll bar takes its width from the text's.
        textWidth = widthFor(roomWidth - bar);
        textHeight = Label1->heightForWidth(textWidth);
    }
    explanation_->setFixedWidth(textWidth + (scrolls ? bar : 0));
    explanation_->setMinimumHeight(std::min(textHeight, std::max(roomHeight, 0)));
    explanation_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAlwaysOff);
    // A player who has to scroll it reaches it with Tab.
    explanation_->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
    // Brings the new widths and heights into the layout, so that minimumSizeHint() reflects them.
    layout()->activate();
    resize(minimumSizeHint().boundedTo(available.size() - frame));
    // Within the room, where it was placed (over its parent) or at its edge.
    const QSize outer = size() + frame;
    const QPoint at = pos();
    // right() is the last pixel inside, hence the 1: an area from 0 with width 1024 and a window
    // 400 wide allow x up to 624. The inner max keeps the upper limit from falling below the
    // lower, which std::clamp forbids; a window wider than the area goes to its left edge.
    move(std::clamp(at.x(), available.left(),
                    std::max(available.left(), available.right() + 1 - outer.width())),
         std::clamp(at.y(), available.top(),
                    std::max(available.top(), available.bottom() + 1 - outer.height())));
}

void frmSetup::Form_Load() {
    Label1->setText(SetupExplanation());
    if (!db_.strDBPath.isEmpty()) {
        db_.OpenTable(tbl::Adventure, QStringLiteral("def"));
        db::Recordset& rs = db_.rsAdventure;
        // A Null type becomes empty text, which matches no button and leaves the group unselected.
        const Variant type = rs.Fields(QStringLiteral("adventype")).Value();
        advType_ = type.IsNull() ? QString() : type.CStr();
        graphics_ = BoolOf(rs.Fields(QStringLiteral("graphics")).Value());
        charSets_ = BoolOf(rs.Fields(QStringLiteral("charsets")).Value());
        // This mark overrides the stored type and is cleared in the row at once, so the next load
        // goes by the stored type.
        if (BoolOf(rs.Fields(QStringLiteral("untiveked")).Value())) {
            advType_ = kTypes[2];
            rs.Fields(QStringLiteral("untiveked")) = Variant(false);
            rs.Update();
        }
    } else {
        advType_ = kTypes[0];
        graphics_ = true;
        charSets_ = true;
    }
    // An adventure so marked starts on the first type. The comparison is exact, so the spelling
    // matters.
    if (advType_ == QLatin1String("Unknwn")) {
        optAdven[0]->setChecked(true);
        advType_ = kTypes[0];
    } else {
        for (size_t i = 0; i < kTypes.size(); ++i)
            if (advType_ == kTypes[i]) optAdven[i]->setChecked(true);
    }
    // Needed for a type that matched no button, for which no handler ran.
    st_.strAdvTypeLCase = advType_.toLower();
    // The handlers change the state they start from; take it first.
    const bool graphics = graphics_;
    const bool charSets = charSets_;
    optGraphic[graphics ? 0 : 1]->setChecked(true);
    optCharsets[charSets ? 0 : 1]->setChecked(true);
    // That type always uses pictures and character sets.
    if (advType_ == kTypes[0]) {
        optGraphic[0]->setChecked(true);
        optCharsets[0]->setChecked(true);
    }
}

// Index must be 0 to 2, as it goes unchecked into kTypes. strAdvType waits for cmdExecute_Click.
void frmSetup::optAdven_Click(int Index) {
    advType_ = kTypes[static_cast<size_t>(Index)];
    st_.strAdvTypeLCase = advType_.toLower();
}

void frmSetup::optGraphic_Click(int Index) {
    graphics_ = Index == 0;
}

void frmSetup::optCharsets_Click(int Index) {
    charSets_ = Index == 0;
}

void frmSetup::cmdExecute_Click() {
    // These are set with or without an open database; only the row needs one.
    st_.strAdvType = advType_;
    st_.strAdvTypeLCase = advType_.toLower();
    st_.blnGraphics = graphics_;
    st_.blnCharSets = charSets_;
    // The loader reads the row again; without this the choice would be lost
    // and an adventure of unknown type asked about at every open.
    if (!db_.strDBPath.isEmpty()) {
        db_.OpenTable(tbl::Adventure, QStringLiteral("def"));
        db::Recordset& rs = db_.rsAdventure;
        rs.Fields(QStringLiteral("adventype")) = Variant(advType_);
        rs.Fields(QStringLiteral("graphics")) = Variant(graphics_);
        rs.Fields(QStringLiteral("charsets")) = Variant(charSets_);
        rs.Update();
    }
    // Comes last, so with a database open the window is accepted only after the row was updated.
    accept();
}

} // namespace vostry
