// SPDX-License-Identifier: MIT
#include "windows/frm_zun_adv_settings.h"

#include "data/engine_state.h"
#include "data/midi_primitives.h"
#include "data/pictures.h"
#include "data/string_routines.h"
#include "data/table_access.h"
#include "data/waits.h"
#include "output/markup_validation.h"
#include "output/output.h"
#include "platform/checked_int.h"
#include "platform/dialogs.h"
#include "platform/regular_file.h"
#include "platform/runtime_error.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"
#include "windows/frm_colors.h"
#include "windows/settings_accessible.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vostry {

namespace {

constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;

// The print width box holds 30 to 80 characters; its arrows step by 5.
constexpr int kPrintWidthMin = 30;
constexpr int kPrintWidthMax = 80;
constexpr int kPrintWidthStep = 5;
// The size of the preview, in twips.
constexpr int kPreviewWidth = 3600;
constexpr int kPreviewHeight = 1200;

struct PageInfo {
    const char* caption;
    const char* key;
    const char* toolTip;
    const char* title;
    int helpContext;
};
constexpr PageInfo kPages[6] = {
    {"Adventure Settings", "Type", "Adventure type/use pics/char sets/Save Pics/Print Width",
     "Adventure Settings", 4878},
    {"Starting Info", "Starting", "Adventure starting information",
     "Adventure Starting Information", 4879},
    {"Fonts/Colors", "Fonts", "Fonts and colors", "Fonts and Colors", 4880},
    {"Pictures", "Pictures", "About and Default Location pictures", "Pictures", 4881},
    {"'About' Settings", "Settings", "General settings for this adventure", "'About' Settings",
     4882},
    {"Sound", "Sound", "Sound information", "Sound", 4849},
};

const QStringList kSources = {QStringLiteral("New"),     QStringLiteral("UnZun"),
                              QStringLiteral("UnTivek"), QStringLiteral("PCZun"),
                              QStringLiteral("ACE"),     QStringLiteral("VostryExp"),
                              QStringLiteral("Unknown!")};

// Selects entry index without running the handler of the list; the
// caller runs it, as a selection made by the program does.
void selectQuietly(QComboBox* box, int index) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
}

// The adventure keeps its line breaks as CR LF; the box shows them as
// lines and gives them back as LF.
void showLines(QPlainTextEdit* box, const QString& stored) {
    box->setPlainText(QString(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}
QString linesOf(const QPlainTextEdit* box) {
    return box->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// A field that shows a colour and opens the colour picker: a button, so
// that Space opens it as a click does.
QPushButton* colourField(QWidget* parent, const QString& name) {
    auto* b = new QPushButton(parent);
    b->setMinimumSize(40, 20);
    b->setAutoDefault(false);
    b->setAccessibleName(name);
    return b;
}

void paintColour(QPushButton* b, int32_t rgb) {
    // The focus frame shows in the colour's opposite.
    PaintSwatch(b, rgb, rgb ^ 0xFFFFFF);
}

} // namespace

frmZunAdvSettings::frmZunAdvSettings(SettingsContext context, QWidget* parent)
    : QDialog(parent), player_(context.state, context.midi, context.waits),
      ctx_(std::move(context)) {
    AnswerForSettingsDialog(this);
    setObjectName(QStringLiteral("frmZunAdvSettings"));
    setWindowTitle(QStringLiteral("Adventure Settings Editor"));
    setModal(true);
    buildPages();
    AnswerForSettingsTabs(TabStrip1);
    Form_Load();
    // F1 opens the help of the page shown, as its Help button does.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] {
        if (ctx_.showHelp) ctx_.showHelp(kPages[intCurFrame].helpContext);
    });
    // No narrower than the tab strip needs, where the screen has room:
    // a narrower strip cuts its captions.
    const QMargins margins = layout()->contentsMargins();
    const int needed = TabStrip1->sizeHint().width() + margins.left() + margins.right();
    const QScreen* s = screen();
    setMinimumWidth(s ? std::min(needed, s->availableGeometry().width()) : needed);
}

frmZunAdvSettings::~frmZunAdvSettings() {
    Form_Unload();
}

// ---- building ----

void frmZunAdvSettings::buildPages() {
    auto* outer = new QVBoxLayout(this);
    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    outer->addWidget(TabStrip1);
    for (int i = 0; i < 6; ++i) {
        TabStrip1->addTab(QString::fromLatin1(kPages[i].caption));
        TabStrip1->setTabToolTip(i, QString::fromLatin1(kPages[i].toolTip));
        TabStrip1->setTabData(i, QString::fromLatin1(kPages[i].key));
    }
    for (int i = 0; i < 7; ++i) {
        Frame[i] = new QWidget(this);
        Frame[i]->setObjectName(QStringLiteral("Frame%1").arg(i));
        auto* page = new QVBoxLayout(Frame[i]);
        if (i < 6) page->addWidget(new QLabel(QString::fromLatin1(kPages[i].title), Frame[i]));
        outer->addWidget(Frame[i]);
    }
    buildTypePage();
    buildStartingPage();
    buildFontsPage();
    buildPicturesPage();
    buildAboutPage();
    buildSoundPage();
    // The hidden frame that carries the origin.
    cboSource = new QComboBox(Frame[6]);
    cboSource->addItems(kSources);
    Frame[6]->layout()->addWidget(cboSource);
    buildPageButtons();
    // The six text checks also run when the focus leaves their box.
    for (QWidget* box : std::initializer_list<QWidget*>{txtAdvDesc, txtAdventureName, txtAuthor,
                                                        txtContactInfo, txtMaxObjects, txtSaveName})
        box->installEventFilter(this);
    // Every way the tab changes (a click, the arrow keys, a mnemonic) runs
    // the page switch.
    connect(TabStrip1, &QTabBar::currentChanged, this, [this](int i) { TabStrip1_Click(i); });
}

QFormLayout* frmZunAdvSettings::pageForm(int page) {
    auto* form = new QFormLayout;
    static_cast<QVBoxLayout*>(Frame[page]->layout())->addLayout(form);
    return form;
}

// The first page: type, pictures, character sets, print width.
void frmZunAdvSettings::buildTypePage() {
    QFormLayout* f = pageForm(0);
    cboAdvenType = new QComboBox(Frame[0]);
    f->addRow(QStringLiteral("Adventure Type"), cboAdvenType);
    Label24 = new QLabel(Frame[0]);
    f->addRow(Label24);
    chkGraphics = new QCheckBox(QStringLiteral("Pictures"), Frame[0]);
    chkCharSets = new QCheckBox(QStringLiteral("Char. Sets"), Frame[0]);
    f->addRow(chkGraphics);
    f->addRow(chkCharSets);
    cboPrintWidth = new QLineEdit(Frame[0]);
    cboPrintWidth->setObjectName(QStringLiteral("cboPrintWidth"));
    UpDown1Up = new QToolButton(Frame[0]);
    UpDown1Up->setArrowType(Qt::UpArrow);
    UpDown1Down = new QToolButton(Frame[0]);
    UpDown1Down->setArrowType(Qt::DownArrow);
    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(cboPrintWidth);
    widthRow->addWidget(UpDown1Up);
    widthRow->addWidget(UpDown1Down);
    f->addRow(QStringLiteral("Print Width:"), widthRow);
    // The row's caption names the box; the arrows say what they do.
    if (auto* caption = qobject_cast<QLabel*>(f->labelForField(widthRow)))
        caption->setBuddy(cboPrintWidth);
    UpDown1Up->setAccessibleName(QStringLiteral("Increase Print Width"));
    UpDown1Down->setAccessibleName(QStringLiteral("Decrease Print Width"));
    UpDown1Up->setToolTip(UpDown1Up->accessibleName());
    UpDown1Down->setToolTip(UpDown1Down->accessibleName());
    connect(cboPrintWidth, &QLineEdit::textChanged, this, [this] { cboPrintWidth_Change(); });
    auto step = [this](int by) {
        bool ok = false;
        const int now = cboPrintWidth->text().toInt(&ok);
        cboPrintWidth->setText(QString::number(
            std::clamp((ok ? now : kPrintWidthMin) + by, kPrintWidthMin, kPrintWidthMax)));
    };
    connect(UpDown1Up, &QToolButton::clicked, this, [step] { step(kPrintWidthStep); });
    connect(UpDown1Down, &QToolButton::clicked, this, [step] { step(-kPrintWidthStep); });
    connect(chkGraphics, &QCheckBox::clicked, this, [this] { chkGraphics_Click(); });
    connect(chkCharSets, &QCheckBox::clicked, this, [this] { chkCharSets_Click(); });
}

// The second page: carrying limits.
void frmZunAdvSettings::buildStartingPage() {
    QFormLayout* f = pageForm(1);
    txtMaxObjects = new QLineEdit(Frame[1]);
    f->addRow(QStringLiteral("Maximum Objects that can be carried: "), txtMaxObjects);
    Label8 = new QLabel(QStringLiteral("Maximum Weight:"), Frame[1]);
    txtMaxWeight = new QLineEdit(Frame[1]);
    Label8->setBuddy(txtMaxWeight);
    f->addRow(Label8, txtMaxWeight);
}

// The third page: fonts and colours, with the previews the engine draws into.
void frmZunAdvSettings::buildFontsPage() {
    QFormLayout* f = pageForm(2);
    cboFont = new QComboBox(Frame[2]);
    f->addRow(QStringLiteral("Font:"), cboFont);
    cboFontSize = new QComboBox(Frame[2]);
    f->addRow(QStringLiteral("Font Size:"), cboFontSize);
    lblBackColor = colourField(Frame[2], QStringLiteral("Background"));
    lblBackColor->setObjectName(QStringLiteral("lblBackColor"));
    f->addRow(QStringLiteral("Background"), lblBackColor);
    lblTextColor = colourField(Frame[2], QStringLiteral("Text"));
    lblTextColor->setObjectName(QStringLiteral("lblTextColor"));
    f->addRow(QStringLiteral("Text"), lblTextColor);
    connect(lblBackColor, &QPushButton::clicked, this, [this] { lblBackColor_Click(); });
    connect(lblTextColor, &QPushButton::clicked, this, [this] { lblTextColor_Click(); });
    const QString result = QStringLiteral("Color & Font Result");
    f->addRow(new QLabel(result, Frame[2]));
    // The two previews lie on the same place; the mode shows one.
    auto* previews = new QWidget(Frame[2]);
    auto* stack = new QGridLayout(previews);
    stack->setContentsMargins(0, 0, 0, 0);
    Frame1 = new QWidget(previews);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFixedSize(kPreviewWidth / 15, kPreviewHeight / 15);
    // The picture box keeps the size and place it is given, as the
    // printer sets them; a layout would lay it out 0 pixels high.
    lblColor = new PictureBox(Frame1);
    lblColor->setObjectName(QStringLiteral("lblColor"));
    lblColor->SetWidth(kPreviewWidth);
    lblColor->SetHeight(kPreviewHeight);
    RichTextBox1 = new RichTextBox(previews);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setFixedSize(kPreviewWidth / 15, kPreviewHeight / 15);
    // The previews are named by the caption above them.
    for (QWidget* preview :
         {static_cast<QWidget*>(lblColor), static_cast<QWidget*>(RichTextBox1->view())})
        preview->setAccessibleName(result);
    stack->addWidget(Frame1, 0, 0);
    stack->addWidget(RichTextBox1, 0, 0);
    UpDown2 = new QWidget(Frame[2]);
    UpDown2->setVisible(false);
    f->addRow(previews);
    connect(cboFont, &QComboBox::activated, this, [this] {
        bool cancel = false;
        cboFont_Validate(cancel);
    });
    connect(cboFontSize, &QComboBox::activated, this, [this] {
        bool cancel = false;
        cboFontSize_Validate(cancel);
    });
}

// The fourth page: pictures.
void frmZunAdvSettings::buildPicturesPage() {
    QFormLayout* f = pageForm(3);
    chkGraphicInDB = new QCheckBox(QStringLiteral("Keep Pictures in DataBase"), Frame[3]);
    f->addRow(chkGraphicInDB);
    auto* defaultFrame = new QGroupBox(QStringLiteral("Default Location"), Frame[3]);
    auto* d = new QFormLayout(defaultFrame);
    Image1 = new QLabel(defaultFrame);
    Image1->setObjectName(QStringLiteral("Image1"));
    d->addRow(QStringLiteral("Default Location Picture"), Image1);
    cmdGetPic = new QPushButton(QStringLiteral("Browse..."), defaultFrame);
    d->addRow(cmdGetPic);
    f->addRow(defaultFrame);
    auto* aboutFrame = new QGroupBox(QStringLiteral("About"), Frame[3]);
    auto* a = new QFormLayout(aboutFrame);
    Image2 = new QLabel(aboutFrame);
    Image2->setObjectName(QStringLiteral("Image2"));
    a->addRow(QStringLiteral("About Picture"), Image2);
    cmdGetAbout = new QPushButton(QStringLiteral("Browse"), aboutFrame);
    a->addRow(cmdGetAbout);
    f->addRow(aboutFrame);
    connect(cmdGetPic, &QPushButton::clicked, this, [this] { cmdGetPic_Click(); });
    connect(cmdGetAbout, &QPushButton::clicked, this, [this] { cmdGetAbout_Click(); });
}

// The fifth page: the About texts. Tab in a box of several lines moves on,
// as in every other box: a tab character has no place in these texts.
void frmZunAdvSettings::buildAboutPage() {
    QFormLayout* f = pageForm(4);
    txtAdventureName = new QLineEdit(Frame[4]);
    f->addRow(QStringLiteral("Adventure Name:"), txtAdventureName);
    txtAuthor = new QPlainTextEdit(Frame[4]);
    txtAuthor->setTabChangesFocus(true);
    f->addRow(QStringLiteral("Author:"), txtAuthor);
    txtSaveName = new QLineEdit(Frame[4]);
    txtSaveName->setMaxLength(12);
    f->addRow(QStringLiteral("Save Name:"), txtSaveName);
    auto* note = new QLabel(
        QStringLiteral("(This can be used with Multi-Part Adventures. The Adventure will be "
                       "saved under this name and the other part can be named the same "
                       "thing so there is not a save name Loading error.)"),
        Frame[4]);
    note->setWordWrap(true);
    f->addRow(note);
    txtVersion = new QLineEdit(Frame[4]);
    txtVersion->setMaxLength(10);
    f->addRow(QStringLiteral("Adventure Version:"), txtVersion);
    txtAdvDesc = new QPlainTextEdit(Frame[4]);
    txtAdvDesc->setTabChangesFocus(true);
    f->addRow(QStringLiteral("Adventure Desc:"), txtAdvDesc);
    txtContactInfo = new QPlainTextEdit(Frame[4]);
    txtContactInfo->setTabChangesFocus(true);
    f->addRow(QStringLiteral("Contact Info:"), txtContactInfo);
}

// The sixth page: sound.
void frmZunAdvSettings::buildSoundPage() {
    QFormLayout* f = pageForm(5);
    cboDevice = new QComboBox(Frame[5]);
    cboDevice->setObjectName(QStringLiteral("cboDevice"));
    f->addRow(QStringLiteral("Device"), cboDevice);
    cboChannel = new QComboBox(Frame[5]);
    cboChannel->setObjectName(QStringLiteral("cboChannel"));
    f->addRow(QStringLiteral("Channel"), cboChannel);
    cboVoice = new QComboBox(Frame[5]);
    cboVoice->setObjectName(QStringLiteral("cboVoice"));
    f->addRow(QStringLiteral("Voice"), cboVoice);
    hsVolume = new QSlider(Qt::Horizontal, Frame[5]);
    hsVolume->setRange(0, 127);
    f->addRow(QStringLiteral("Volume"), hsVolume);
    hsBalance = new QSlider(Qt::Horizontal, Frame[5]);
    hsBalance->setRange(0, 127);
    f->addRow(QStringLiteral("Balance"), hsBalance);
    chkOnOff = new QCheckBox(QStringLiteral("Sound ON"), Frame[5]);
    chkOnOff->setObjectName(QStringLiteral("chkOnOff"));
    f->addRow(chkOnOff);
    cmdInfo = new QPushButton(QStringLiteral("Device &Info"), Frame[5]);
    cmdTest = new QPushButton(QStringLiteral("&Test Voice"), Frame[5]);
    auto* row = new QHBoxLayout;
    row->addWidget(cmdInfo);
    row->addWidget(cmdTest);
    f->addRow(row);
    connect(cboDevice, &QComboBox::currentIndexChanged, this, [this] { cboDevice_Click(); });
    connect(cboChannel, &QComboBox::currentIndexChanged, this, [this] { cboChannel_Click(); });
    connect(cboVoice, &QComboBox::currentIndexChanged, this, [this] { cboVoice_Click(); });
    connect(hsVolume, &QSlider::valueChanged, this, [this] { hsVolume_Change(); });
    // The balance is taken when the player moves the slider, not when the
    // program sets it.
    connect(hsBalance, &QSlider::sliderReleased, this, [this] { hsBalance_Click(); });
    connect(hsBalance, &QSlider::actionTriggered, this,
            [this] { QTimer::singleShot(0, this, [this] { hsBalance_Click(); }); });
    // The caption follows the box however it changes: a click, Space, or a
    // screen reader's toggle.
    connect(chkOnOff, &QCheckBox::toggled, this, [this] { chkOnOff_Click(); });
    connect(cmdInfo, &QPushButton::clicked, this, [this] { cmdInfo_Click(); });
    connect(cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
}

// Every shown page ends with its own Update, Exit and Help.
void frmZunAdvSettings::buildPageButtons() {
    for (int i = 0; i < 6; ++i) {
        auto* row = new QHBoxLayout;
        cmdUpdate[i] = new QPushButton(QStringLiteral("&Update"), Frame[i]);
        cmdExit[i] = new QPushButton(QStringLiteral("&Exit"), Frame[i]);
        cmdHelp[i] = new QPushButton(QStringLiteral("&Help"), Frame[i]);
        row->addWidget(cmdUpdate[i]);
        row->addWidget(cmdExit[i]);
        row->addWidget(cmdHelp[i]);
        auto* page = static_cast<QVBoxLayout*>(Frame[i]->layout());
        page->addLayout(row);
        page->addStretch();
        connect(cmdUpdate[i], &QPushButton::clicked, this, [this] { CmdUpdate_Click(); });
        connect(cmdExit[i], &QPushButton::clicked, this, [this] { cmdExit_Click(); });
        const int context = kPages[i].helpContext;
        connect(cmdHelp[i], &QPushButton::clicked, this, [this, context] {
            if (ctx_.showHelp) ctx_.showHelp(context);
        });
    }
}

// ---- loading ----

void frmZunAdvSettings::keepLiveValues() {
    live_.sound = ctx_.state.sound;
    live_.graphics = ctx_.state.blnGraphics;
    live_.charSets = ctx_.state.blnCharSets;
    live_.printing = ctx_.output.KeepPrintingState();
}

void frmZunAdvSettings::restoreLiveValues() {
    SoundState& snd = ctx_.state.sound;
    // The device stays as the dialog left it (closed: the engine's next
    // note opens it again), and no note is playing any more.
    const bool midiOpen = snd.blnMidiOpen;
    snd = live_.sound;
    snd.blnMidiOpen = midiOpen;
    snd.blnNotePlaying = false;
    ctx_.state.blnGraphics = live_.graphics;
    ctx_.state.blnCharSets = live_.charSets;
    Output& out = ctx_.output;
    // A game played in text mode keeps no glyph cells; the preview of a
    // character set made them.
    if (!live_.charSets && out.intLastCharNum != 0) out.BuildGlyphStore();
    out.PutBackPrintingState(live_.printing);
}

void frmZunAdvSettings::Form_Load() {
    loading_ = true;
    keepLiveValues();
    showStartPage();
    borrowOutput();
    row_.Load(ctx_.db);
    loadAboutAndStartingPages();
    loadTypeAndFontsPages();
    loadPicturesPage();
    loadSoundPage();
    cboSource->setCurrentIndex(kSources.indexOf(row_.StoredText(QStringLiteral("Source"))));
    const DatabaseLayer& db = ctx_.db;
    sortCondActs_ = db.strSortCondActs;
    sortCommands_ = db.strSortCommands;
    sortObjects_ = db.strSortObjects;
    sortTables_ = db.strSortTables;
    sortVocabulary_ = db.strSortVocabulary;
    if (!row_.HasRow())
        for (QPushButton* b : cmdUpdate)
            b->setEnabled(false);
    loading_ = false;
}

void frmZunAdvSettings::showStartPage() {
    // Pages laid on the tab strip, all hidden; then the start page.
    for (QWidget* f : Frame)
        f->setVisible(false);
    if (ctx_.strRunMode == QLatin1String("Engine")) {
        const QSignalBlocker block(TabStrip1);
        TabStrip1->setCurrentIndex(5);
        intCurFrame = 5;
        // This program offers the Sound page alone: the other tabs say so.
        for (int i = 0; i < 5; ++i)
            TabStrip1->setTabEnabled(i, false);
    } else {
        intCurFrame = 0;
    }
    Frame[intCurFrame]->setVisible(true);
}

void frmZunAdvSettings::borrowOutput() {
    // The engine draws into the previews while the dialog is open.
    Output& out = ctx_.output;
    savedRtb_ = out.rtbOutput;
    savedPic_ = out.picOutput;
    savedUd_ = out.udOutput;
    savedPrintWidth_ = out.lngPrintWidth;
    savedOutHeight_ = out.lngOutHeight;
    savedOutBottom_ = out.lngOutBottom;
    out.picOutput = lblColor;
    out.rtbOutput = RichTextBox1;
    out.udOutput = UpDown2;
}

void frmZunAdvSettings::loadAboutAndStartingPages() {
    AdventureSettingsRow& row = row_;
    const auto showText = [&row](QLineEdit* box, const QString& column) {
        box->setText(row.Show(column, row.StoredText(column)));
    };
    const auto showLinesOf = [&row](QPlainTextEdit* box, const QString& column, bool known) {
        if (known) showLines(box, row.StoredText(column));
        row.Show(column, linesOf(box));
    };
    showText(txtAdventureName, QStringLiteral("advname"));
    showLinesOf(txtAuthor, QStringLiteral("author"), true);
    showText(txtSaveName, QStringLiteral("savename"));
    showText(txtVersion, QStringLiteral("Version"));
    showText(txtMaxWeight, QStringLiteral("maxweight"));
    showText(txtMaxObjects, QStringLiteral("maxobj"));
    // The description and the contact are shown where the field dictionary
    // knows them.
    DatabaseLayer& db = ctx_.db;
    const bool hasDesc = DictionaryHasAdventureField(db, QStringLiteral("AdvDesc"));
    showLinesOf(txtAdvDesc, QStringLiteral("AdvDesc"), hasDesc);
    strAboutPicPath = hasDesc ? row.StoredText(QStringLiteral("AdvPicLoc")) : QString();
    row.Show(QStringLiteral("AdvPicLoc"), strAboutPicPath);
    showLinesOf(txtContactInfo, QStringLiteral("AdvContactInfo"),
                DictionaryHasAdventureField(db, QStringLiteral("AdvContactInfo")));
}

void frmZunAdvSettings::loadTypeAndFontsPages() {
    EngineState& st = ctx_.state;
    // The stored width is shown as stored: the clamp is for what the player
    // types.
    const QSignalBlocker quietWidth(cboPrintWidth);
    if (st.strAdvType != QLatin1String("Tivek")) {
        cboPrintWidth->setText(row_.Show(QStringLiteral("defprintwidth"),
                                         row_.StoredText(QStringLiteral("defprintwidth"))));
    } else {
        // The older dialect prints 32 columns and has no weights: the
        // maximum weight takes the maximum objects.
        Label8->setVisible(false);
        txtMaxWeight->setVisible(false);
        cboPrintWidth->setText(QStringLiteral("32"));
        cboPrintWidth->setEnabled(false);
        // Its arrows belong to the box: they cannot change it either.
        UpDown1Up->setEnabled(false);
        UpDown1Down->setEnabled(false);
        txtMaxWeight->setText(txtMaxObjects->text());
        row_.Unshow(QStringLiteral("maxweight"));
    }

    const Variant back = row_.Stored(QStringLiteral("BackColor"));
    const Variant text = row_.Stored(QStringLiteral("TextColor"));
    lngBackColor_ = back.IsNull() ? 0 : back.CLng();
    lngTextColor_ = text.IsNull() ? 0 : text.CLng();
    paintColour(lblBackColor, lngBackColor_);
    paintColour(lblTextColor, lngTextColor_);
    lblColor->SetBackColor(lngBackColor_);
    lblColor->SetForeColor(lngTextColor_);
    const Variant size = row_.Stored(QStringLiteral("FontSize"));
    const Variant font = row_.Stored(QStringLiteral("Font"));
    fontSize_ = size.IsNull() ? 0.0f : static_cast<float>(size.CDbl());
    lblColor->SetFontSize(fontSize_);
    intChosenFont = font.IsNull() ? 0 : font.CInt();
    FontTest();

    const QString advenType = row_.StoredText(QStringLiteral("AdvenType"));
    if (advenType == QLatin1String("Tivek")) {
        cboAdvenType->addItem(QStringLiteral("Tivek"));
        cboAdvenType->setCurrentIndex(0);
        Label24->setText(QStringLiteral("Tivek games may not be changed to ZUN"));
        txtMaxWeight->setEnabled(false);
    } else {
        cboAdvenType->addItems({QStringLiteral("ZUN"), QStringLiteral("Vostry")});
        cboAdvenType->setCurrentIndex(cboAdvenType->findText(advenType, Qt::MatchExactly));
        Label24->setText(QStringLiteral("ZUN & Vostry games may not be changed to Tivek"));
        txtMaxWeight->setEnabled(true);
    }

    chkGraphics->setChecked(row_.StoredTruth(QStringLiteral("Graphics")));
    st.blnGraphics = chkGraphics->isChecked();
    chkCharSets->setChecked(row_.StoredTruth(QStringLiteral("CharSets")));
    st.blnCharSets = chkCharSets->isChecked();
    chkGraphicInDB->setChecked(row_.StoredTruth(QStringLiteral("GraphicsInDB")));

    // Fonts, or character sets in character-set mode, and sizes.
    fontListCharSets_ = st.blnCharSets;
    const SettingsEntries fonts = FontEntries(ctx_.db, st.blnCharSets, font);
    cboFont->clear();
    cboFont->addItems(fonts.entries);
    selectQuietly(cboFont, fonts.matching);
    const SettingsEntries sizes = SizeEntries(ctx_.db, size);
    cboFontSize->addItems(sizes.entries);
    selectQuietly(cboFontSize, sizes.matching);
    row_.Show(QStringLiteral("font"), cboFont->currentText());
    row_.Show(QStringLiteral("fontsize"), cboFontSize->currentText());
    row_.Show(QStringLiteral("charsets"),
              chkCharSets->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (advenType == QLatin1String("Tivek") || advenType == QLatin1String("ZUN"))
        cboFontSize->setEnabled(false);
}

void frmZunAdvSettings::loadPicturesPage() {
    const auto show = [this](QLabel* image, const char* data, const QString& file) {
        QImage picture;
        if (!file.isEmpty() && row_.HasRow() &&
            ShowPicture(ctx_.db.rsAdventure, QString::fromLatin1(data), picture,
                        chkGraphicInDB->isChecked(), file))
            image->setPixmap(QPixmap::fromImage(picture));
    };
    // The pictures are read from the row as it stands now.
    ctx_.db.OpenTable(tbl::Adventure, QStringLiteral("def"));
    strDefPicPath = row_.StoredText(QStringLiteral("defpicloc"));
    show(Image1, "defpicgraphic", strDefPicPath);
    show(Image2, "advpicgraphic", strAboutPicPath);
}

void frmZunAdvSettings::loadSoundPage() {
    SoundState& snd = ctx_.state.sound;
    snd.strDevName = row_.StoredText(QStringLiteral("defsnddevname"));
    // Every output port is listed; the default port stands first.
    cboDevice->addItem(QStringLiteral("MIDI Mapper"));
    cboDevice->addItems(ctx_.midi.device().Ports());
    for (int c = 0; c < 16; ++c)
        cboChannel->addItem(QStringLiteral("%1").arg(c, 2));
    cboVoice->addItems(VoiceEntries(ctx_.db));
    selectQuietly(cboVoice, cboVoice->count() > 0 ? 0 : -1);
    cboVoice_Click();
    {
        const QSignalBlocker block(hsVolume);
        hsVolume->setValue(102);
    }
    hsVolume_Change();
    hsBalance->setValue(64);
    selectQuietly(cboDevice, 0);
    cboDevice_Click();
    // A machine without MIDI is told so once a run.
    if (const QString problem = ctx_.midi.TakeUnreportedProblem(); !problem.isEmpty())
        ctx_.dialogs.MsgBox(problem, mb::OKOnly, QStringLiteral("Error"));
    selectQuietly(cboChannel, 0);
    cboChannel_Click();
    snd.intChanBase(intCurChannel) = 60;
    chkOnOff->setChecked(snd.blnSoundOn);
    chkOnOff_Click();
    blnVoiceTested = true;
}

void frmZunAdvSettings::done(int result) {
    Form_Unload();
    QDialog::done(result);
}

void frmZunAdvSettings::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    if (testRunning_) stopTest();
    CloseMIDI();
    // The engine prints into the main window again.
    Output& out = ctx_.output;
    out.rtbOutput = savedRtb_;
    out.picOutput = savedPic_;
    out.udOutput = savedUd_;
    out.lngOutHeight = savedOutHeight_;
    out.lngOutBottom = savedOutBottom_;
    if (!printWidthSaved_) {
        out.lngPrintWidth = savedPrintWidth_;
        restoreLiveValues();
    }
}

void frmZunAdvSettings::cmdExit_Click() {
    reject();
}

void frmZunAdvSettings::TabStrip1_Click(int index) {
    if (ctx_.strRunMode == QLatin1String("Engine")) {
        // This program offers the Sound page alone: the strip goes back to
        // the tab of the page shown.
        if (TabStrip1->currentIndex() != intCurFrame) {
            const QSignalBlocker block(TabStrip1);
            TabStrip1->setCurrentIndex(intCurFrame);
        }
        return;
    }
    if (index < 0 || index == intCurFrame) return;
    Frame[index]->setVisible(true);
    Frame[intCurFrame]->setVisible(false);
    intCurFrame = index;
}

// ---- the Sound page ----

void frmZunAdvSettings::cboDevice_Click() {
    CloseMIDI();
    lngCurDevNum = cboDevice->currentIndex() - 1;
    OpenMidi(cboDevice->currentText(), lngCurDevNum);
    blnVoiceTested = false;
}

void frmZunAdvSettings::cboChannel_Click() {
    SoundState& snd = ctx_.state.sound;
    intCurChannel = static_cast<int16_t>(std::max(0, cboChannel->currentIndex()));
    const int voice = snd.intChanVoice(intCurChannel);
    selectQuietly(cboVoice, voice >= 0 && voice < cboVoice->count() ? voice : -1);
    cboVoice_Click();
    hsVolume->setValue(snd.intChanVolume(intCurChannel));
    if (hsVolume->value() == 0) hsVolume->setValue(102);
    hsBalance->setValue(snd.intChanBalance(intCurChannel));
    if (hsBalance->value() == 0) hsBalance->setValue(64);
    blnVoiceTested = false;
}

void frmZunAdvSettings::cboVoice_Click() {
    SetVoice(static_cast<int16_t>(cboVoice->currentIndex()));
    blnVoiceTested = false;
}

void frmZunAdvSettings::hsVolume_Change() {
    SetVolume(static_cast<int16_t>(hsVolume->value()));
}

void frmZunAdvSettings::hsBalance_Click() {
    ctx_.state.sound.intChanBalance(intCurChannel) = static_cast<int16_t>(hsBalance->value());
}

void frmZunAdvSettings::chkOnOff_Click() {
    chkOnOff->setText(chkOnOff->isChecked() ? QStringLiteral("Sound ON")
                                            : QStringLiteral("Sound OFF"));
}

void frmZunAdvSettings::cmdInfo_Click() {
    // The port layer knows a device by its name alone: the other figures
    // of the capabilities stay zero, which leaves out their lines.
    const QString name = cboDevice->currentText().trimmed();
    const QString crlf = QStringLiteral("\r\n");
    const QString info =
        QStringLiteral("Manufacturer: 0") + crlf + QStringLiteral("Product ID: 0") + crlf +
        QStringLiteral("Driver Version: 0") + crlf + QStringLiteral("Product Name: ") + name;
    ctx_.dialogs.MsgBox(info, mb::OKOnly, QStringLiteral("Current Device Information"));
}

void frmZunAdvSettings::cmdTest_Click() {
    // One test at a time: a click while one plays starts nothing.
    if (testRunning_) return;
    testRunning_ = true;
    testStopped_ = false;
    const int16_t v = static_cast<int16_t>(cboVoice->currentIndex());
    SetVoice(v);
    // A rising scale of 13 notes around the base note: the semitone below
    // it is a note too, not the rest that DoTone makes of pitch -1.
    for (int16_t pitch = -6; pitch <= 6 && !testStopped_; ++pitch) {
        player_.PlayTone(intCurChannel, pitch, 500);
        if (!testStopped_) player_.Pause(250);
    }
    if (!testStopped_) {
        SetVoice(14);
        DoTone(0, 1000);
    }
    if (!testStopped_) {
        SetVoice(v);
        blnVoiceTested = true;
    } else {
        // The channel keeps the chosen voice; nothing more is sent.
        ctx_.state.sound.intChanVoice(intCurChannel) = v;
    }
    testRunning_ = false;
}

void frmZunAdvSettings::stopTest() {
    testStopped_ = true;
    player_.Stop();
}

void frmZunAdvSettings::TimerSound_Timer() {
    player_.TimerSound_Timer();
}

void frmZunAdvSettings::TimerWait_Timer() {
    player_.TimerWait_Timer();
}

// ---- the dialog's MIDI routines ----

void frmZunAdvSettings::DoTone(int16_t Pitch, int16_t Duration) {
    if (Pitch != -1) player_.PlayTone(intCurChannel, Pitch, Duration);
}

void frmZunAdvSettings::SetVoice(int16_t Voice) {
    // No voice chosen (an empty list) sends no program change.
    if (Voice < 0 || Voice > 127)
        ctx_.state.sound.intChanVoice(intCurChannel) = Voice;
    else
        ctx_.midi.SetChannelVoice(intCurChannel, Voice);
}

void frmZunAdvSettings::CloseMIDI() {
    // A sounding note is switched off first.
    ctx_.midi.CloseMidiOut();
}

void frmZunAdvSettings::OpenMidi(const QString& Device, int32_t DevNum) {
    ctx_.midi.OpenMidiOut(Device, DevNum);
}

void frmZunAdvSettings::SetVolume(int16_t Value) {
    ctx_.state.sound.intChanVolume(intCurChannel) = Value;
}

// ---- the fonts, colours and print width page ----

void frmZunAdvSettings::FontTest() {
    Output& out = ctx_.output;
    DatabaseLayer& db = ctx_.db;
    const bool charSets = ctx_.state.blnCharSets;
    Frame1->setVisible(charSets);
    lblColor->setVisible(charSets);
    RichTextBox1->setVisible(!charSets);
    // An adventure loaded in text mode has no glyph cells: the preview of
    // a character set needs them.
    if (charSets && out.intLastCharNum == 0) out.BuildGlyphStore();
    out.DoCharset(intChosenFont);

    // "<Color>" centred in the preview with blank entities.
    QString sample = QStringLiteral("&lt;Color&gt;");
    const double width =
        charSets ? lblColor->Width() : static_cast<double>(RichTextBox1->width()) * out.intTwipsX;
    const double cell = out.intCharSize;
    if (cell > 0 && width > 7 * cell) {
        const long long pad = static_cast<long long>(std::nearbyint((width - 7 * cell) / 2)) /
                              static_cast<long long>(cell);
        if (pad > 0)
            sample = RepeatStr(static_cast<int16_t>(std::min<long long>(pad, 32767)),
                               QStringLiteral("&sp;")) +
                     sample;
    }
    if (charSets) {
        out.lngPrintWidth = lblColor->Width();
    } else {
        const Variant width = row_.Stored(QStringLiteral("defprintwidth"));
        if (!width.IsNull() && width.IsNumeric()) out.lngPrintWidth = width.CLng();
    }
    out.lngOutHeight = lblColor->Height();
    out.lngOutBottom = lblColor->Top() + lblColor->Height();
    if (!charSets) {
        // The preview shows the font and size chosen in the lists; a code
        // without a row in the codes table keeps the box's font.
        RichTextBox1->SetBackColor(lngBackColor_);
        RichTextBox1->SetSelColor(lngTextColor_);
        if (fontSize_ > 0) RichTextBox1->SetSelFontSize(fontSize_);
        db.OpenTable(tbl::Codes, QStringLiteral("*"), QStringLiteral("codenum=?"), std::nullopt,
                     {Variant(intChosenFont)});
        if (!db.rsCodes.Eof()) {
            const Variant name = db.rsCodes(QStringLiteral("fontname")).Value();
            if (!name.IsNull() && !name.CStr().isEmpty()) RichTextBox1->SetSelFontName(name.CStr());
        }
    }
    out.ClearAndPrint(sample);
}

void frmZunAdvSettings::cboFont_Validate(bool& Cancel) {
    if (cboFont->currentIndex() < 0) {
        refuse(QStringLiteral("No font is set"), cboFont);
        Cancel = true;
        return;
    }
    const QString code = GetField(0, QStringLiteral("-"), cboFont->currentText()).trimmed();
    double value = 0;
    if (ParseNumber(code, value) && value >= -32768 && value <= 32767)
        intChosenFont = static_cast<int16_t>(std::nearbyint(value));
    FontTest();
}

void frmZunAdvSettings::cboFontSize_Validate(bool& Cancel) {
    if (cboFontSize->currentIndex() < 0) {
        refuse(QStringLiteral("No font size is set"), cboFontSize);
        Cancel = true;
        return;
    }
    double size = 0;
    if (!ParseNumber(cboFontSize->currentText(), size) || size < 0 || size > 32767) return;
    fontSize_ = static_cast<float>(size);
    lblColor->SetFontSize(fontSize_);
    RichTextBox1->SetSelFontSize(fontSize_);
    ctx_.output.DoFontSize(static_cast<int16_t>(std::nearbyint(size)));
    FontTest();
}

void frmZunAdvSettings::cboPrintWidth_Change() {
    // Text that is no number counts as 0, as a number read from text does,
    // so an emptied box shows the minimum.
    bool ok = false;
    const int value = cboPrintWidth->text().trimmed().toInt(&ok);
    int clamped = ok ? value : 0;
    if (clamped < kPrintWidthMin) clamped = kPrintWidthMin;
    if (clamped > kPrintWidthMax) clamped = kPrintWidthMax;
    if (!ok || clamped != value) cboPrintWidth->setText(QString::number(clamped));
}

void frmZunAdvSettings::chkCharSets_Click() {
    const bool charSets = chkCharSets->isChecked();
    fontListCharSets_ = charSets;
    cboFont->clear();
    cboFont->addItems(FontEntries(ctx_.db, charSets, Variant::Null()).entries);
    ctx_.state.blnCharSets = charSets;
    // The first character set; the second font (a list of one takes its
    // only entry).
    selectQuietly(cboFont,
                  charSets ? (cboFont->count() > 0 ? 0 : -1) : std::min(1, cboFont->count() - 1));
    FontTest();
}

void frmZunAdvSettings::chkCharSets_Validate(bool& Cancel) {
    (void)Cancel;
    // The list is refilled only when it does not match the box: refilling
    // would select its default entry over the player's choice, which the
    // next Update would store.
    if (fontListCharSets_ != chkCharSets->isChecked()) chkCharSets_Click();
}

void frmZunAdvSettings::pickColour(int16_t kind) {
    Output& out = ctx_.output;
    intFormColor = kind == 2 ? PaletteColor(out.ColorIndex(out.lngPaper, 0))
                             : PaletteColor(out.ColorIndex(out.lngInk, 1));
    intType = kind;
    frmColors picker(out, intType, intFormColor, ctx_.showHelp, this);
    picker.exec();
}

void frmZunAdvSettings::lblBackColor_Click() {
    pickColour(2);
    lngBackColor_ = intFormColor;
    paintColour(lblBackColor, lngBackColor_);
    lblColor->SetBackColor(intFormColor);
    if (ctx_.output.rtbOutput) {
        ctx_.output.rtbOutput->SetText(QString());
        ctx_.output.rtbOutput->SetBackColor(intFormColor);
    }
    FontTest();
}

void frmZunAdvSettings::lblTextColor_Click() {
    pickColour(1);
    lngTextColor_ = intFormColor;
    paintColour(lblTextColor, lngTextColor_);
    lblColor->SetForeColor(intFormColor);
    if (ctx_.output.rtbOutput) {
        ctx_.output.rtbOutput->SetText(QString());
        ctx_.output.rtbOutput->SetSelColor(intFormColor);
    }
    FontTest();
}

std::function<bool()> frmZunAdvSettings::checkOf(const QObject* box) {
    if (box == txtAdvDesc) return [this] { return checkDescription(txtAdvDesc, true); };
    if (box == txtAdventureName)
        return [this] { return checkMarkup(txtAdventureName->text(), txtAdventureName); };
    if (box == txtAuthor) return [this] { return checkDescription(txtAuthor, false); };
    if (box == txtContactInfo) return [this] { return checkDescription(txtContactInfo, false); };
    if (box == txtMaxObjects)
        return
            [this] { return checkText(MaxObjectsRefusal(txtMaxObjects->text()), txtMaxObjects); };
    if (box == txtSaveName)
        return [this] { return checkText(SaveNameRefusal(txtSaveName->text()), txtSaveName); };
    return {};
}

void frmZunAdvSettings::checkOnLeaving(QWidget* box, Qt::FocusReason reason) {
    // A message box or another window taking the focus is no leaving.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    if (loading_ || unloaded_) return;
    // Checked once the focus has arrived, so that the message is not shown
    // in the middle of the change; Update, Exit and Help take over instead.
    pendingCheck_ = box;
    QTimer::singleShot(0, this, [this] {
        QWidget* box = pendingCheck_;
        pendingCheck_ = nullptr;
        if (!box || unloaded_ || !isVisible()) return;
        QWidget* now = focusWidget();
        for (int i = 0; i < 6; ++i)
            if (now == cmdExit[i] || now == cmdHelp[i] || now == cmdUpdate[i]) return;
        if (now == box) return;
        if (const auto check = checkOf(box)) check();
    });
}

bool frmZunAdvSettings::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (checkOf(watched))
            checkOnLeaving(static_cast<QWidget*>(watched),
                           static_cast<QFocusEvent*>(event)->reason());
        return QDialog::eventFilter(watched, event);
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the pictures page ----

void frmZunAdvSettings::chkGraphics_Click() {
    if (!chkGraphics->isChecked() && chkGraphicInDB->isChecked()) chkGraphicInDB->setChecked(false);
}

void frmZunAdvSettings::cmdGetAbout_Click() {
    getPicture(QStringLiteral("Load About Adventure Picture"), Image2, strAboutPicPath);
}

void frmZunAdvSettings::cmdGetPic_Click() {
    getPicture(QStringLiteral("Load Room Picture"), Image1, strDefPicPath);
}

void frmZunAdvSettings::getPicture(const QString& title, QLabel* image, QString& path) {
    DialogService& dialogs = ctx_.dialogs;
    const QString folder = ctx_.db.strDBFolder;
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    auto makeCurrent = [&] {
        if (!folder.isEmpty()) QDir::setCurrent(folder);
    };
    // Inside the game's folder means the folder itself or one below it:
    // a sibling whose name merely begins with the folder's name is outside.
    auto inside = [&](const QString& file) {
        const QString parent = QDir::cleanPath(QFileInfo(file).absolutePath());
        return parent == root || parent.startsWith(root + QLatin1Char('/'));
    };
    makeCurrent();
    FileDialogRequest open;
    open.title = title;
    // It starts in the game's folder, as the engine's own file dialogs
    // start in the folder of the file last chosen.
    if (!folder.isEmpty()) open.fileName = root + QLatin1Char('/');
    open.filter = QStringLiteral("Picture Files(jpg,gif,bmp)|*.jpg;*.gif;*.bmp|All Files|*.*");
    const std::optional<QString> chosen = dialogs.ShowFileDialog(open);
    if (!chosen) return;
    QString file = QFileInfo(*chosen).absoluteFilePath();
    if (!inside(file)) {
        const int answer = dialogs.MsgBox(
            QStringLiteral("The Picture must be at or below the directory of the game\r\n"
                           "Would you like to copy it there"),
            mb::YesNo | mb::Question, QStringLiteral("Error"));
        if (answer != mb::Yes) return;
        makeCurrent();
        FileDialogRequest save;
        save.title = QStringLiteral("Save Name for Vostry Directory Tree");
        save.filter = QStringLiteral("All Files|*.*");
        save.fileName = QFileInfo(file).fileName();
        save.save = true;
        const std::optional<QString> target = dialogs.ShowFileDialog(save);
        if (!target) return;
        const QString copy = QFileInfo(*target).absoluteFilePath();
        if (!inside(copy)) {
            dialogs.MsgBox(
                QStringLiteral("You changed the parent directory again. Command aborted."),
                mb::OKOnly, QStringLiteral("Error"));
            return;
        }
        if (copy != file) {
            // Our file dialogs never ask before a name is reused; a file the
            // copy would replace is the player's, so he is asked here.
            if (QFileInfo::exists(copy) &&
                dialogs.MsgBox(QFileInfo(copy).fileName() +
                                   QStringLiteral(" already exists.\r\nDo you want to replace it?"),
                               mb::YesNo | mb::Question, kProgramTitle) != mb::Yes)
                return;
            QImage probe;
            QString why;
            if (!LoadImageFile(probe, file, &why)) {
                dialogs.MsgBox(QStringLiteral("The picture could not be read: ") + file +
                                   (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)),
                               mb::OKOnly, QStringLiteral("Error"));
                return;
            }
            const QString temp = copy + QStringLiteral(".copying");
            QFile::remove(temp);
            if (!QFile::copy(file, temp) || (QFileInfo::exists(copy) && !QFile::remove(copy)) ||
                !QFile::rename(temp, copy)) {
                QFile::remove(temp);
                dialogs.MsgBox(QStringLiteral("The picture could not be copied to ") + copy,
                               mb::OKOnly, QStringLiteral("Error"));
                return;
            }
        }
        file = copy;
    }
    QImage picture;
    QString why;
    if (!LoadImageFile(picture, file, &why)) {
        // The previous picture and path stay.
        dialogs.MsgBox(QStringLiteral("The picture could not be read: ") + file +
                           (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)),
                       mb::OKOnly, QStringLiteral("Error"));
        makeCurrent();
        return;
    }
    image->setPixmap(QPixmap::fromImage(picture));
    // Stored relative to the game's folder with "\", as adventures store
    // their picture names.
    path = QDir(root).relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
    makeCurrent();
}

// ---- checks and saving ----

bool frmZunAdvSettings::refuse(const QString& message, QWidget* focus) {
    ctx_.dialogs.MsgBox(message, mb::OKOnly, QStringLiteral("Error"));
    if (focus && focus->isVisible()) focus->setFocus();
    return false;
}

bool frmZunAdvSettings::unseenAndUnchanged(const QString& column, const QString& text) const {
    return ctx_.strRunMode == QLatin1String("Engine") && row_.Unchanged(column, text);
}

bool frmZunAdvSettings::checkDescription(QPlainTextEdit* box, bool lengthLimit) {
    const QString text = linesOf(box);
    if (lengthLimit)
        if (const QString refusal = DescriptionLengthRefusal(text); !refusal.isEmpty())
            return refuse(refusal, box);
    return checkMarkup(text, box);
}

bool frmZunAdvSettings::checkMarkup(const QString& text, QWidget* box) {
    MarkupValidator check(ctx_.db, ctx_.dialogs, ctx_.state.blnCharSets);
    if (!check.DescriptionHasErrors(text, false, true)) return true;
    if (box->isVisible()) box->setFocus();
    return false;
}

bool frmZunAdvSettings::checkText(const QString& refusal, QWidget* box) {
    return refusal.isEmpty() || refuse(refusal, box);
}

bool frmZunAdvSettings::runChecks() {
    struct Check {
        const char* column;
        QString text;
        std::function<bool()> run;
    };
    auto validate = [](auto handler) {
        bool cancel = false;
        handler(cancel);
        return !cancel;
    };
    const std::vector<Check> checks = {
        {"fontsize", cboFontSize->currentText(),
         [&] { return validate([this](bool& c) { cboFontSize_Validate(c); }); }},
        {"font", cboFont->currentText(),
         [&] { return validate([this](bool& c) { cboFont_Validate(c); }); }},
        {"charsets", chkCharSets->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
         [&] { return validate([this](bool& c) { chkCharSets_Validate(c); }); }},
        {"advdesc", linesOf(txtAdvDesc), checkOf(txtAdvDesc)},
        {"advname", txtAdventureName->text(), checkOf(txtAdventureName)},
        {"author", linesOf(txtAuthor), checkOf(txtAuthor)},
        {"advcontactinfo", linesOf(txtContactInfo), checkOf(txtContactInfo)},
        {"maxobj", txtMaxObjects->text(), checkOf(txtMaxObjects)},
        {"savename", txtSaveName->text(), checkOf(txtSaveName)},
    };
    for (const Check& c : checks) {
        if (unseenAndUnchanged(QString::fromLatin1(c.column), c.text)) continue;
        if (!c.run()) return false;
    }
    return true;
}

void frmZunAdvSettings::CmdUpdate_Click() {
    // Update checks every box itself.
    pendingCheck_ = nullptr;
    if (testRunning_) stopTest();
    if (!runChecks()) return;
    if (!blnVoiceTested) {
        refuse(QStringLiteral("You must Test Voice before I can update!"), nullptr);
        return;
    }
    if (!writeRow()) return;
    accept();
}

bool frmZunAdvSettings::writeRow() {
    SoundState& snd = ctx_.state.sound;
    const int32_t voice = cboVoice->currentIndex();
    const int16_t balance = static_cast<int16_t>(hsBalance->value());
    const int16_t volume = static_cast<int16_t>(hsVolume->value());
    const QString devName = cboDevice->currentText();
    const bool soundOn = chkOnOff->isChecked();

    const AdventureSettingsRow& row = row_;
    const auto text = [&row](const char* column, const QString& shown) {
        return row.ValueFor(QString::fromLatin1(column), shown);
    };
    // A list the stored value matched no entry of keeps the stored value.
    const auto selectedOr = [&row](QComboBox* box, const char* column) {
        return box->currentIndex() >= 0 ? Variant(box->currentText())
                                        : row.Stored(QString::fromLatin1(column));
    };
    // The author's sort orders stay as stored: the engine's copies are its
    // own defaults, not the adventure's.
    const auto sortOrder = [&row](const char* column, const QString& copy) {
        return row.StoredOr(QString::fromLatin1(column), Variant(copy));
    };
    const Variant font = row.Stored(QStringLiteral("Font"));
    const Variant size = row.Stored(QStringLiteral("FontSize"));
    const std::vector<std::pair<const char*, Variant>> columns = {
        {"advname", text("advname", txtAdventureName->text())},
        {"author", text("author", linesOf(txtAuthor))},
        {"savename", text("savename", txtSaveName->text())},
        {"Version", text("Version", txtVersion->text())},
        {"maxobj", text("maxobj", txtMaxObjects->text())},
        {"maxweight", text("maxweight", txtMaxWeight->text())},
        {"Font", !font.IsNull() && font.CInt() == intChosenFont ? font : Variant(intChosenFont)},
        {"FontSize", !size.IsNull() && static_cast<float>(size.CDbl()) == fontSize_
                         ? size
                         : Variant::FromSingle(fontSize_)},
        {"BackColor", Variant::FromLong(lngBackColor_)},
        {"TextColor", Variant::FromLong(lngTextColor_)},
        {"defprintwidth", text("defprintwidth", cboPrintWidth->text())},
        {"defpickey", strDefPicPath.isEmpty() ? QString() : QStringLiteral("Default")},
        {"defpicloc", strDefPicPath},
        {"defsndchan", Variant(intCurChannel)},
        {"defsnddev", Variant::FromLong(lngCurDevNum)},
        {"defsndvoice", Variant::FromLong(voice)},
        {"defsndvol", Variant(volume)},
        {"defsndbal", Variant(balance)},
        {"defsndbass", Variant(60)},
        {"defsnddevname", devName},
        {"AdvenType", selectedOr(cboAdvenType, "AdvenType")},
        {"Graphics", Variant(chkGraphics->isChecked())},
        {"CharSets", Variant(chkCharSets->isChecked())},
        {"Sound", Variant(soundOn)},
        {"GraphicsInDB", Variant(chkGraphicInDB->isChecked())},
        // The description is stored as typed: no blank is added per save.
        {"AdvDesc", text("AdvDesc", linesOf(txtAdvDesc))},
        {"AdvPicLoc", text("AdvPicLoc", strAboutPicPath)},
        {"AdvContactInfo", text("AdvContactInfo", linesOf(txtContactInfo))},
        {"SortCondActs", sortOrder("SortCondActs", sortCondActs_)},
        {"SortCommands", sortOrder("SortCommands", sortCommands_)},
        {"SortObjects", sortOrder("SortObjects", sortObjects_)},
        {"SortTables", sortOrder("SortTables", sortTables_)},
        {"SortVocabulary", sortOrder("SortVocabulary", sortVocabulary_)},
        {"Source", selectedOr(cboSource, "Source")},
    };
    QString refusal;
    const std::optional<int32_t> stored = row_.Write(ctx_.db, columns, &refusal);
    if (!stored) {
        // The row is unwritten and the dialog stays open.
        refuse(refusal, nullptr);
        return false;
    }
    int32_t printWidth = *stored;
    if (ctx_.state.blnCharSets)
        printWidth = printWidth *
                     static_cast<int16_t>(ToInt16(static_cast<long long>(ctx_.output.intTwipsX) +
                                                  ctx_.output.intCharSize));

    snd.lngVoice = voice;
    snd.intBalance = balance;
    snd.intVolume = volume;
    snd.intChannel = intCurChannel;
    snd.lngDevNum = lngCurDevNum;
    snd.intBaseNote = 60;
    snd.strDevName = devName;
    snd.blnSoundOn = soundOn;
    ctx_.output.lngPrintWidth = printWidth;
    printWidthSaved_ = true;
    DatabaseLayer& db = ctx_.db;
    db.strSortCondActs = sortCondActs_;
    db.strSortCommands = sortCommands_;
    db.strSortObjects = sortObjects_;
    db.strSortTables = sortTables_;
    db.strSortVocabulary = sortVocabulary_;
    return true;
}

} // namespace vostry
