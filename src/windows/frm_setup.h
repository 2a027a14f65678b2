#pragma once

#include <QDialog>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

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

  private:
    void Form_Load();

    DatabaseLayer& db_;
    EngineState& st_;
    // The choice shown, until "&Execute" hands it over.
    QString advType_;
    bool graphics_ = false;
    bool charSets_ = false;
};

// The explanation the window shows, lines joined with CR LF.
QString SetupExplanation();

} // namespace vostry
