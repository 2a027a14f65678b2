#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace vostry {

class Output;

// The colour picker: one of the eight normal colours of the palette for the
// adventure's ink (kind 1) or paper (kind 2). It starts from the colour
// handed in and hands the chosen palette colour back only on Update.
class frmColors : public QDialog {
    Q_OBJECT
  public:
    // intType and intFormColor are the settings dialog's: read when the
    // window loads, intFormColor written by Update.
    frmColors(const Output& output, int16_t& intType, int32_t& intFormColor,
              std::function<void(int context)> showHelp, QWidget* parent = nullptr);

    static constexpr int kHelpContext = 4870;

    std::array<QLabel*, 8> Label1{};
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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Form_Load();

    const Output& output_;
    int16_t& intType_;
    int32_t& intFormColor_;
    std::function<void(int)> showHelp_;
    int16_t intColorIndex = 0;
};

} // namespace vostry
