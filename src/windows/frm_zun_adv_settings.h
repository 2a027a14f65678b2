// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/sound_actions.h"
#include "data/engine_state.h"
#include "output/output.h"
#include "platform/variant.h"
#include "windows/adventure_settings_row.h"

#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabBar;
class QToolButton;

namespace vostry {

class DatabaseLayer;
class DialogService;
class EngineState;
class MidiStuff;
class Output;
class PictureBox;
class RichTextBox;
class Waits;

// What the settings dialog works on: the engine's owners it reads and
// changes while it is open and when it saves.
struct SettingsContext {
    DatabaseLayer& db;
    EngineState& state;
    Output& output;
    MidiStuff& midi;
    Waits& waits;
    DialogService& dialogs;
    // "Engine" shows the Sound page alone; any other mode every page.
    QString strRunMode = QStringLiteral("Engine");
    // Opens the help at a context number.
    std::function<void(int context)> showHelp;
};

// The adventure settings dialog: the single row of the adventure's settings
// (AdventureSettingsRow) on six pages, and the MIDI sound set-up with its
// voice test, played by the engine's own sound player. Loading fills every
// page; Update checks the entries and rewrites the row.
class frmZunAdvSettings : public QDialog {
    Q_OBJECT
    // Plays the voice test on the dialog's channel, with its two timers.
    SoundPlayer player_;

  public:
    explicit frmZunAdvSettings(SettingsContext context, QWidget* parent = nullptr);
    ~frmZunAdvSettings() override;

    // ---- the colour picker's interface ----
    int32_t intFormColor = 0;
    int16_t intType = 0;

    // ---- the dialog's MIDI routines, on the dialog's channel ----
    // Pitch -1 is a rest: nothing sounds, nothing is waited for.
    void DoTone(int16_t Pitch, int16_t Duration);
    void SetVoice(int16_t Voice);
    void CloseMIDI();
    void OpenMidi(const QString& Device, int32_t DevNum);
    void SetVolume(int16_t Value);
    // Redraws the font and colour preview with the engine's own printer.
    void FontTest();

    // ---- controls (named as the authoring tool names them) ----
    QTabBar* TabStrip1 = nullptr;
    std::array<QWidget*, 7> Frame{};
    std::array<QPushButton*, 6> cmdUpdate{};
    std::array<QPushButton*, 6> cmdExit{};
    std::array<QPushButton*, 6> cmdHelp{};
    QComboBox* cboAdvenType = nullptr;
    QLabel* Label24 = nullptr;
    QCheckBox* chkGraphics = nullptr;
    QCheckBox* chkCharSets = nullptr;
    QLineEdit* cboPrintWidth = nullptr;
    QToolButton* UpDown1Up = nullptr;
    QToolButton* UpDown1Down = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* txtMaxObjects = nullptr;
    QLineEdit* txtMaxWeight = nullptr;
    QComboBox* cboFont = nullptr;
    QComboBox* cboFontSize = nullptr;
    QWidget* Frame1 = nullptr;
    PictureBox* lblColor = nullptr;
    RichTextBox* RichTextBox1 = nullptr;
    QWidget* UpDown2 = nullptr;
    QPushButton* lblBackColor = nullptr;
    QPushButton* lblTextColor = nullptr;
    QCheckBox* chkGraphicInDB = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QPushButton* cmdGetPic = nullptr;
    QPushButton* cmdGetAbout = nullptr;
    QLineEdit* txtAdventureName = nullptr;
    QPlainTextEdit* txtAuthor = nullptr;
    QLineEdit* txtSaveName = nullptr;
    QLineEdit* txtVersion = nullptr;
    QPlainTextEdit* txtAdvDesc = nullptr;
    QPlainTextEdit* txtContactInfo = nullptr;
    QComboBox* cboDevice = nullptr;
    QComboBox* cboChannel = nullptr;
    QComboBox* cboVoice = nullptr;
    QSlider* hsVolume = nullptr;
    QSlider* hsBalance = nullptr;
    QCheckBox* chkOnOff = nullptr;
    QPushButton* cmdInfo = nullptr;
    QPushButton* cmdTest = nullptr;
    QComboBox* cboSource = nullptr;
    // The length of a note and the pause between two, the sound player's.
    QTimer& TimerSound = player_.TimerSound;
    QTimer& TimerWait = player_.TimerWait;

    // ---- handlers ----
    void CmdUpdate_Click();
    void cmdExit_Click();
    void TabStrip1_Click(int index);
    void cboDevice_Click();
    void cboChannel_Click();
    void cboVoice_Click();
    void hsVolume_Change();
    void hsBalance_Click();
    void chkOnOff_Click();
    void cmdInfo_Click();
    void cmdTest_Click();
    void TimerSound_Timer();
    void TimerWait_Timer();
    // The fonts, colours and print width page. A Validate handler sets
    // Cancel to keep the focus on its control and stop Update.
    void cboFont_Validate(bool& Cancel);
    void cboFontSize_Validate(bool& Cancel);
    void cboPrintWidth_Change();
    void chkCharSets_Click();
    void chkCharSets_Validate(bool& Cancel);
    void lblBackColor_Click();
    void lblTextColor_Click();
    // The pictures page.
    void chkGraphics_Click();
    void cmdGetAbout_Click();
    void cmdGetPic_Click();
    const QString& AboutPicPath() const { return strAboutPicPath; }
    const QString& DefPicPath() const { return strDefPicPath; }

    // The page shown (0 to 5) and whether a voice test has run since the
    // last change of device, channel or voice.
    int intCurFrame = 0;
    bool blnVoiceTested = false;
    bool TestRunning() const { return testRunning_; }

    // Every way of closing unloads the dialog: Exit, a successful Update,
    // the window's close button.
    void done(int result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The tab strip and the seven page frames, each page from its builder.
    void buildPages();
    // A form added to the page's layout, for its rows of labels and boxes.
    QFormLayout* pageForm(int page);
    void buildTypePage();
    void buildStartingPage();
    void buildFontsPage();
    void buildPicturesPage();
    void buildAboutPage();
    void buildSoundPage();
    void buildPageButtons();
    // Opens the colour picker for ink (1) or paper (2) from the engine's
    // current colour; true when the player chose one.
    void pickColour(int16_t kind);
    // The two picture buttons: the dialog title, the image and the path.
    void getPicture(const QString& title, QLabel* image, QString& path);
    // Loading, page by page, from the row as loaded.
    void Form_Load();
    void showStartPage();
    void borrowOutput();
    void loadAboutAndStartingPages();
    void loadTypeAndFontsPages();
    void loadPicturesPage();
    void loadSoundPage();
    void Form_Unload();
    // Ends a running voice test: the sounding note is switched off and
    // the test's waits return.
    void stopTest();
    // The checks run by Update, in their order; false at the first refusal.
    bool runChecks();
    bool checkDescription(QPlainTextEdit* box, bool lengthLimit);
    // The mark-up check, which shows its own message.
    bool checkMarkup(const QString& text, QWidget* box);
    // Shows a check's refusal (none: the text passes).
    bool checkText(const QString& refusal, QWidget* box);
    // A check of a page the player cannot see, on a value he has not
    // changed, never refuses: it was stored so and is written back so.
    bool unseenAndUnchanged(const QString& column, const QString& text) const;
    bool refuse(const QString& message, QWidget* focus);
    // The check of one of the six checked text boxes; empty for any other.
    std::function<bool()> checkOf(const QObject* box);
    // Runs the box's check once the focus has left it for another control
    // of the dialog; a refusal puts the focus back.
    void checkOnLeaving(QWidget* box, Qt::FocusReason reason);
    QWidget* pendingCheck_ = nullptr;
    bool writeRow();

    SettingsContext ctx_;
    int16_t intCurChannel = 0;
    int32_t lngCurDevNum = -1;
    int16_t intChosenFont = 0;
    int32_t lngBackColor_ = 0, lngTextColor_ = 0;
    float fontSize_ = 0;
    QString strAboutPicPath;
    QString strDefPicPath;
    QString sortCondActs_, sortCommands_, sortObjects_, sortTables_, sortVocabulary_;
    AdventureSettingsRow row_;
    // The live values the dialog changes while it is open (the preview
    // prints with the engine's printer, the Sound page opens the device):
    // closing without saving puts them back.
    struct LiveValues {
        SoundState sound;
        bool graphics = false, charSets = false;
        Output::PrintingState printing;
    };
    void keepLiveValues();
    void restoreLiveValues();
    LiveValues live_;
    // The output the engine drew into before the dialog borrowed it.
    RichTextBox* savedRtb_ = nullptr;
    PictureBox* savedPic_ = nullptr;
    QWidget* savedUd_ = nullptr;
    int32_t savedPrintWidth_ = 0, savedOutHeight_ = 0, savedOutBottom_ = 0;
    bool printWidthSaved_ = false;
    // Whether the font list holds character sets (else fonts).
    bool fontListCharSets_ = false;
    bool loading_ = false;
    bool unloaded_ = false;
    bool testRunning_ = false;
    bool testStopped_ = false;
};

} // namespace vostry
