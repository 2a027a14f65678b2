// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace vostry {

class Output;

// Fills a colour button with a colour (Windows RGB), its caption in `fore`;
// while it has the focus a frame in `fore` shows it.
void PaintSwatch(QPushButton* button, int32_t back, int32_t fore);

// The colour picker: one of the eight normal colours of the palette for the
// adventure's ink (kind 1) or paper (kind 2). It starts from the colour
// handed in and hands the chosen palette colour back only on Update. Each
// colour is a button: a click, or Space on the one Tab reached, chooses it.
class frmColors : public QDialog {
    Q_OBJECT
  public:
    // intType and intFormColor are the settings dialog's: read when the
    // window loads, intFormColor written by Update.
    frmColors(const Output& output, int16_t& intType, int32_t& intFormColor,
              std::function<void(int context)> showHelp, QWidget* parent = nullptr);

    static constexpr int kHelpContext = 4870;

    std::array<QPushButton*, 8> Label1{};
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* CmdUpdate = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdHelp = nullptr;

    void cmdExit_Click();
    void cmdHelp_Click();
    void CmdUpdate_Click();
    void Label1_Click(int Index);

    int16_t ColorIndexChosen() const { return intColorIndex; }

  private:
    void Form_Load();
    // The text of Label2; screen readers read it as one text.
    void showCurrent(int32_t colour, int16_t kind);

    const Output& output_;
    int16_t& intType_;
    int32_t& intFormColor_;
    std::function<void(int)> showHelp_;
    int16_t intColorIndex = 0;
};

} // namespace vostry
