// SPDX-License-Identifier: MIT
#include "windows/frm_colors.h"

#include "output/output.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vostry {

namespace {

// Stored colours keep red in the low byte.
QString rgbOf(int32_t rgb) {
    // Runs the colour picker: eight palette buttons, a swatch of the current choice and a text
    // that names it. Form_Load reads the colour and its kind through references to the caller's
    // variables; a click only moves intColorIndex and refreshes swatch and text, and Update writes
    // the palette colour at that index back. Exit leaves the caller's colour alone. Because the
    // references are kept, both variables must outlive the window.
    return QStringLiteral("rgb(%1,%2,%3)")
        .arg(rgb & 0xFF)
        .arg((rgb >> 8) & 0xFF)
        .arg((rgb >> 16) & 0xFF);
}

// With "color" and 0x0000FF this gives "color: rgb(255,0,0)", since red is the low byte.
QString css(const char* property, int32_t rgb) {
    return QLatin1String(property) + QStringLiteral(": ") + rgbOf(rgb);
}

void paint(QLabel* l, int32_t back, int32_t fore) {
    l->setStyleSheet(css("background-color", back) + QStringLiteral("; ") + css("color", fore));
}

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

void PaintSwatch(QPushButton* button, int32_t back, int32_t fore) {
    // Border and padding add up to 5 pixels in both states (1 + 4 and 3 + 2), so the caption does
    // not shift when the button gains the focus.
    button->setStyleSheet(QStringLiteral("QPushButton { %1; %2; border: 1px solid gray; "
                                         "padding: 4px; } QPushButton:focus { border: 3px "
                                         "solid %3; padding: 2px; }")
                              .arg(css("background-color", back), css("color", fore), rgbOf(fore)));
}

frmColors::frmColors(const Output& output, int16_t& intType, int32_t& intFormColor,
                     std::function<void(int)> showHelp, QWidget* parent)
    : QDialog(parent), output_(output), intType_(intType), intFormColor_(intFormColor),
      showHelp_(std::move(showHelp)) {
    setObjectName(QStringLiteral("frmColors"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* frame = new QGroupBox(QStringLiteral("Normal Colors"), this);
    auto* grid = new QGridLayout(frame);
    for (int i = 0; i < 8; ++i) {
        Label1[i] = new QPushButton(frame);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Label1[i]->setMinimumSize(64, 32);
        // Enter on a colour chooses it, as Space does: not the window's
        // default button.
        Label1[i]->setAutoDefault(true);
        // The index is captured by value, so each button reports its own number and not the loop's
        // last one.
        connect(Label1[i], &QPushButton::clicked, this, [this, i] { Label1_Click(i); });
        // Four to a row: button 5 lands in row 1, column 1.
        grid->addWidget(Label1[i], i / 4, i % 4);
    }
    Label3 = new QLabel(frame);
    Label3->setMinimumSize(64, 32);
    Label3->setFrameShape(QFrame::Box);
    grid->addWidget(Label3, 2, 0);
    Label2 = new QLabel(frame);
    grid->addWidget(Label2, 2, 1, 1, 3);
    outer->addWidget(frame);
    auto* row = new QHBoxLayout;
    CmdUpdate = new QPushButton(QStringLiteral("&Update"), this);
    cmdExit = new QPushButton(QStringLiteral("&Exit"), this);
    cmdHelp = new QPushButton(QStringLiteral("&Help"), this);
    row->addWidget(CmdUpdate);
    row->addWidget(cmdExit);
    row->addWidget(cmdHelp);
    outer->addLayout(row);
    connect(CmdUpdate, &QPushButton::clicked, this, [this] { CmdUpdate_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    // Comes last because it writes to the buttons and both labels made above.
    Form_Load();
}

void frmColors::Form_Load() {
    setWindowTitle(intType_ == 1 ? QStringLiteral("Set Color for Ink")
                                 : QStringLiteral("Set Color for Paper"));
    for (int i = 0; i < 8; ++i) {
        // Every name stays readable on its own colour.
        PaintSwatch(Label1[i], PaletteColor(i), PaletteColor(i == 7 ? 0 : 15));
        Label1[i]->setText(output_.ColorName(PaletteColor(i), 1));
    }
    paint(Label3, intFormColor_, PaletteColor(0));
    showCurrent(intFormColor_, intType_);
    // The full index is kept and only the focus is reduced to one of the eight buttons: for 12 the
    // focus goes to button 4, yet Update without a click writes palette colour 12.
    intColorIndex = output_.ColorIndex(intFormColor_, intType_);
    // The keyboard starts on the colour in force (a bright one on its
    // normal colour), not on the first of the eight.
    Label1[static_cast<std::size_t>(intColorIndex % 8)]->setFocus();
}

void frmColors::Label1_Click(int Index) {
    intColorIndex = static_cast<int16_t>(Index);
    paint(Label3, PaletteColor(Index), PaletteColor(0));
    // Kind 1 is also what the captions were made with, so the text names the colour just as the
    // clicked button does.
    showCurrent(PaletteColor(Index), 1);
}

void frmColors::showCurrent(int32_t colour, int16_t kind) {
    const QString current = QStringLiteral("Current Color is ") + output_.ColorName(colour, kind);
    const QString change = QStringLiteral("Click the Color to Change");
    Label2->setText(current + kCrLf + change);
    // Its two lines, without the carriage return a reader would spell out.
    Label2->setAccessibleName(current + QLatin1Char('\n') + change);
}

void frmColors::CmdUpdate_Click() {
    // Written before accept, so the caller already sees the new colour when the dialog reports its
    // result.
    intFormColor_ = PaletteColor(intColorIndex);
    accept();
}

void frmColors::cmdExit_Click() {
    reject();
}

void frmColors::cmdHelp_Click() {
    // Calling an empty std::function throws, so without a handler the Help button does nothing.
    if (showHelp_) showHelp_(kHelpContext);
}

} // namespace vostry
