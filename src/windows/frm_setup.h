// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace vostry {

class DatabaseLayer;
class EngineState;

// The modal window in which the player says which dialect an adventure is
// written in and whether it uses pictures and character sets. It starts
// from the Adventure row; "&Execute" sets the engine's settings and stores
// the choice in that row, so an adventure of unknown type is asked about
// once, not at every open.
class frmSetup : public QDialog {
    Q_OBJECT
  public:
    frmSetup(DatabaseLayer& db, EngineState& state, QWidget* parent = nullptr);

    void optAdven_Click(int Index);
    void optGraphic_Click(int Index);
    void optCharsets_Click(int Index);
    void cmdExecute_Click();

    QLabel* Label1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    std::array<QRadioButton*, 3> optAdven{};
    std::array<QRadioButton*, 2> optGraphic{};
    std::array<QRadioButton*, 2> optCharsets{};
    QPushButton* cmdExecute = nullptr;

    // Sizes the window for a screen's available area: all of the
    // explanation shows where there is room for it, else it scrolls. Done
    // for the window's own screen when it is first shown.
    void FitInto(const QRect& available);
    QScrollArea* explanation() const { return explanation_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Form_Load();

    DatabaseLayer& db_;
    EngineState& st_;
    // The choice shown, until "&Execute" hands it over.
    QString advType_;
    bool graphics_ = false;
    bool charSets_ = false;
    QScrollArea* explanation_ = nullptr;
    QVBoxLayout* options_ = nullptr;
    bool fitted_ = false;
};

// The explanation the window shows, lines joined with CR LF.
QString SetupExplanation();

} // namespace vostry
