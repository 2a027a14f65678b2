// SPDX-License-Identifier: MIT
#include "interpreter/frm_zun_eng_main.h"

#include "condacts/save_files.h"
#include "interpreter/app_context.h"
#include "interpreter/start_up.h"
#include "interpreter/status_note.h"
#include "output/location_picture.h"
#include "platform/ansi.h"
#include "platform/database/connection.h"
#include "platform/jet/jet_import.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"
#include "platform/widgets/rich_text_box_accessible.h"
#include "windows/frm_about_adventure.h"
#include "windows/frm_about_vostry.h"
#include "windows/frm_zun_adv_settings.h"
#include "windows/help_window.h"
#include "windows/screen_fit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vostry {

namespace {
constexpr long long kUpDownWidth = 240, kUpDownHeight = 495;
constexpr long long kExitWidth = 1215, kExitHeight = 315;
// The gap between the output's bottom border and the Exit button (twips).
constexpr long long kExitGap = 60;
// The output the box keeps: up to 60,000 characters, and never less than
// half of that (about 370 lines of 80 columns, fifteen full boxes) once it
// has been reached. Every location description clears the box, so in play
// it holds what was printed since the player arrived; only hundreds of
// turns in one place reach the limit, and then the oldest lines go first,
// so that a session of hours costs no more per turn, and no more memory, at
// its end than at its start.
constexpr int kKeptOutput = 60000;
constexpr long long kLabelWidth = 1455, kLabelHeight = 255, kCommandLabelWidth = 4815;
// What lies below the output (twips): the toolbar's gap above, the Exit
// button with the status row over it, and a margin.
constexpr long long kStatusRowHeight = 100 + kExitHeight + 200;
static_assert(kExitGap + 100 + kLabelHeight <= kStatusRowHeight - 100,
              "the status row below the Exit button fits above the window's bottom");
// The client area is never lower than this (twips): the output keeps a few
// rows whatever the window.
constexpr long long kMinClientHeight = 5000;

// Why a converted file cannot be played (empty: it can), naming it as the
// player knows it: the check an open makes of a file of ours, made before
// the converted file takes the original's place.
QString whyNotPlayable(const QString& file, const QString& shownName) {
    return db::Connection::CheckFile(file).replace(
        QLatin1Char('\'') + QFileInfo(file).fileName() + QLatin1Char('\''),
        QLatin1Char('\'') + shownName + QLatin1Char('\''));
}

} // namespace

frmZunEngMain::frmZunEngMain(AppContext& context, QWidget* parent)
    : QMainWindow(parent), ctx_(context), engine_(context, *this) {
    setObjectName(QStringLiteral("frmZunEngMain"));
    setWindowTitle(QStringLiteral("Vostry Engine"));
    // This window and every dialog open within the screen, however small.
    KeepWindowsOnScreen();
    buildMenus();
    buildToolbar();
    buildControls();
    Form_Load();
    // As large as the screen's available area allows, where that is less;
    // the frame is taken off once it is known (KeepWindowsOnScreen).
    QSize size(900, 700);
    if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size());
    resize(size);
}

frmZunEngMain::~frmZunEngMain() = default;

// ---- building ----

void frmZunEngMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    MnuFileLoad = file->addAction(QStringLiteral("&Load Adventure"));
    mnuFileExit = file->addAction(QStringLiteral("E&xit"));
    mnuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuToolsSound = tools->addAction(QStringLiteral("&Sound SetUp"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelpDoc = help->addAction(QStringLiteral("&Help On Vostry"));
    // F1, as on every desktop.
    mnuHelpDoc->setShortcut(QKeySequence::HelpContents);
    mnuHelpAdventure = help->addAction(QStringLiteral("About this &Adventure"));
    mnuHelpAbout = help->addAction(QStringLiteral("About Vostry &Engine"));
    connect(mnuHelpAbout, &QAction::triggered, this, [this] { mnuHelpAbout_Click(); });
    connect(mnuHelpAdventure, &QAction::triggered, this, [this] { mnuHelpAdventure_Click(); });
    connect(mnuToolsSound, &QAction::triggered, this, [this] { mnuToolsSound_Click(); });
    connect(MnuFileLoad, &QAction::triggered, this, [this] { MnuFileLoad_Click(); });
    connect(mnuFileExit, &QAction::triggered, this, [this] { mnuFileExit_Click(); });
    connect(mnuHelpDoc, &QAction::triggered, this, [this] { mnuHelpDoc_Click(); });
}

void frmZunEngMain::buildToolbar() {
    Toolbar1 = addToolBar(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto add = [&](const QString& key, QStyle::StandardPixmap icon, const QString& text) {
        QAction* a = Toolbar1->addAction(style()->standardIcon(icon), text);
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        return a;
    };
    // "&&" shows a single "&" on the button.
    btnLoadAdv = add(QStringLiteral("LoadAdv"), QStyle::SP_DialogOpenButton,
                     QStringLiteral("Load && Run Adventure"));
    btnNext = add(QStringLiteral("Next"), QStyle::SP_MediaSkipForward,
                  QStringLiteral("Next Script Command"));
    btnSound = add(QStringLiteral("Sound"), QStyle::SP_MediaVolume, QStringLiteral("Sound SetUp"));
    btnExit =
        add(QStringLiteral("Exit"), QStyle::SP_DialogCloseButton, QStringLiteral("Exit Engine"));
    // "Next" appears when an input script is loaded. It has a key of its
    // own, for players who do not use the mouse: the other buttons have
    // their menu items. Hidden or disabled, its key plays nothing.
    btnNext->setVisible(false);
    btnNext->setEnabled(false);
    btnNext->setShortcut(kNextScriptKey);
    const QString key = kNextScriptKey.toString(QKeySequence::NativeText);
    btnNext->setToolTip(QStringLiteral("Next Script Command (%1)").arg(key));
    if (QWidget* button = Toolbar1->widgetForAction(btnNext))
        button->setAccessibleDescription(
            QStringLiteral("Plays the next command of the script; key %1").arg(key));
}

void frmZunEngMain::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    setCentralWidget(central);
    Image1 = new QLabel(central);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setScaledContents(true);
    fraStatus = new QFrame(central);
    fraStatus->setObjectName(QStringLiteral("fraStatus"));
    fraStatus->setFrameShape(QFrame::StyledPanel);
    txtStatus = new PictureBox(fraStatus);
    txtStatus->setObjectName(QStringLiteral("txtStatus"));
    // It takes the focus only while it is the output (character sets);
    // until then the text box covers it.
    txtStatus->setFocusPolicy(Qt::NoFocus);
    // Named by the adventure once one is loaded.
    txtStatus->setAccessibleName(QStringLiteral("Output"));
    Image2 = new QLabel(txtStatus);
    Image2->setVisible(false);
    UpDown1 = new QWidget(fraStatus);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    auto* upDownLayout = new QVBoxLayout(UpDown1);
    upDownLayout->setContentsMargins(0, 0, 0, 0);
    upDownLayout->setSpacing(0);
    auto* up = new QToolButton(UpDown1);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(UpDown1);
    down->setArrowType(Qt::DownArrow);
    upDownLayout->addWidget(up);
    upDownLayout->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { UpDown1_UpClick(); });
    connect(down, &QToolButton::clicked, this, [this] { UpDown1_DownClick(); });
    UpDown1->setVisible(false);
    RichTextBox1 = new RichTextBox(central);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->SetKeptLength(kKeptOutput);
    RichTextBox1->SetText(QStringLiteral("An Adventure needs loaded."));
    RichTextBox1->view()->setAccessibleName(txtStatus->accessibleName());
    cmdExit = new QPushButton(QStringLiteral("E&xit"), central);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setVisible(false);
    connect(cmdExit, &QPushButton::clicked, this, [this] { mnuFileExit_Click(); });
    Status1 = new QLabel(central);
    Status2 = new QLabel(central);
    lblLocation = new QLabel(central);
    lblCommand = new StatusNote(central);
    // The labels only show text: a click on one goes to what lies below.
    for (QLabel* l : std::initializer_list<QLabel*>{Status1, Status2, lblLocation, lblCommand})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(RichTextBox1, &RichTextBox::keyPressed, this,
            [this](QKeyEvent* e) { onRichTextKey(e); });
    connect(txtStatus, &PictureBox::keyPressed, this, [this](QKeyEvent* e) { onPictureKey(e); });
    connect(&TimerTimeOut, &QTimer::timeout, this,
            [this] { guarded([this] { engine_.TimerTimeOut_Timer(); }); });
}

void frmZunEngMain::Form_Load() {
    const double dpiX = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const double dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
    Output& out = ctx_.output;
    out.intTwipsX = static_cast<int16_t>(std::lround(1440.0 / dpiX));
    out.intTwipsY = static_cast<int16_t>(std::lround(1440.0 / dpiY));
    txtStatus->SetTwipsPerPixel(out.intTwipsX, out.intTwipsY);
    ctx_.trace.Reset();
    out.udOutput = UpDown1;
    out.rtbOutput = RichTextBox1;
    out.picOutput = txtStatus;
    scrollStep_ = static_cast<int>(std::lround(out.lngOutHeight / 10.0));
    runStartUp();
    Status1->setText(QStringLiteral("Script Off"));
}

// ---- layout ----

int frmZunEngMain::twipsToPixelsX(long long twips) const {
    return static_cast<int>(
        std::lround(static_cast<double>(twips) / std::max<int>(1, ctx_.output.intTwipsX)));
}
int frmZunEngMain::twipsToPixelsY(long long twips) const {
    return static_cast<int>(
        std::lround(static_cast<double>(twips) / std::max<int>(1, ctx_.output.intTwipsY)));
}

void frmZunEngMain::moveTwips(QWidget* w, long long left, long long top, long long width,
                              long long height) {
    w->setGeometry(twipsToPixelsX(left), twipsToPixelsY(top), std::max(0, twipsToPixelsX(width)),
                   std::max(0, twipsToPixelsY(height)));
}

void frmZunEngMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmZunEngMain::Form_Resize() {
    // Computed in 64-bit twips: a wide screen must not overflow the layout.
    const Output& out = ctx_.output;
    const int tx = std::max<int>(1, out.intTwipsX), ty = std::max<int>(1, out.intTwipsY);
    QWidget* client = centralWidget();
    const long long W = static_cast<long long>(client->width()) * tx;
    const long long H = static_cast<long long>(client->height()) * ty;
    const long long A = 100; // the toolbar lies above the client area
    // Below the output only the status row (and the Exit button at the
    // end of a game): no band of the window stays unused.
    const long long FH = std::max<long long>(H - kStatusRowHeight, 0);
    const long long FW = std::max<long long>(W - 300, 0);

    const double PH = FH / 3.0 * 2.0;
    const double PW = PH * 1.45;
    moveTwips(Image1, std::llround((W - PW) / 2), A, std::llround(PW), std::llround(PH));
    const long long imageBottom = A + std::llround(PH);
    long long frLeft = 0, frTop = imageBottom, frWidth = W, frHeight = FH / 3;

    const bool loaded = !ctx_.db.strDBPath.isEmpty();
    long long minWidth = 0;
    if (loaded && out.lngPrintWidth > 0) {
        // Every print width in text mode takes its width from the font size;
        // the frame never reaches past the window, and the window is kept
        // wide enough to show the whole print width, as far as the screen
        // has room for it.
        long long D;
        if (ctx_.state.blnCharSets)
            D = out.lngPrintWidth + 500;
        else
            D = std::llround(RichTextBox1->SelFontSize() * tx * out.lngPrintWidth) + 500;
        minWidth = D + 100;
        D = std::clamp<long long>(D, 0, std::max<long long>(W - 100, 0));
        frLeft = std::max<long long>(std::llround((W + 100 - D) / 2.0), 0);
        frWidth = D;
    }
    int minClientWidth = twipsToPixelsX(minWidth);
    if (const QScreen* s = screen())
        minClientWidth = std::min(minClientWidth, s->availableGeometry().width() -
                                                      (frameGeometry().width() - client->width()));
    client->setMinimumSize(std::max(minClientWidth, 0), twipsToPixelsY(kMinClientHeight));
    long long txtLeft = 120, txtTop = 120, txtWidth = frWidth - kUpDownWidth - 200,
              txtHeight = frHeight - 200;
    const bool inner = txtWidth > 0 && txtHeight > 0;
    long long exitLeft = FW / 2 - kExitWidth / 2;
    if (!inner) {
        txtWidth = txtStatus->Width();
        txtHeight = txtStatus->Height();
    }
    if (loaded && !ctx_.state.blnGraphics) {
        frTop = A;
        frHeight = frHeight + std::llround(PH);
        if (frWidth - kUpDownWidth - 200 > 0 && frHeight - 200 > 0) {
            txtWidth = frWidth - kUpDownWidth - 200;
            txtHeight = frHeight - 200;
            Image1->setVisible(false);
        }
    } else {
        Image1->setVisible(true);
    }
    moveTwips(fraStatus, frLeft, frTop, frWidth, frHeight);
    // The button stands clear below the output and its border, counted
    // from where the frame's bottom lies on the screen.
    const long long exitTop =
        static_cast<long long>(fraStatus->geometry().bottom() + 1) * ty + kExitGap;
    if (inner) {
        txtStatus->SetLeft(static_cast<int>(txtLeft));
        txtStatus->SetTop(static_cast<int>(txtTop));
        txtStatus->SetWidth(static_cast<int>(txtWidth));
        txtStatus->SetHeight(static_cast<int>(txtHeight));
        moveTwips(UpDown1, txtLeft + txtWidth, txtTop + txtHeight - kUpDownHeight, kUpDownWidth,
                  kUpDownHeight);
        moveTwips(cmdExit, exitLeft, exitTop, kExitWidth, kExitHeight);
    }
    long long labelLeft = 0;
    const long long labelTop = static_cast<long long>(cmdExit->y()) * ty + 100;
    for (QLabel* l : {Status1, Status2, lblLocation}) {
        moveTwips(l, labelLeft, labelTop, kLabelWidth, kLabelHeight);
        labelLeft += kLabelWidth + 100;
    }
    moveTwips(lblCommand, labelLeft, labelTop, kCommandLabelWidth, kLabelHeight);

    Output& o = ctx_.output;
    o.lngOutHeight = txtStatus->Height();
    o.lngOutBottom = txtStatus->Top() + o.lngOutHeight;
    scrollStep_ = static_cast<int>(std::lround(o.lngOutHeight / 10.0));
    // The text box takes the frame's whole place: a strip of the frame
    // beside its scroll bar would show nothing but the frame.
    moveTwips(RichTextBox1, frLeft, frTop, frWidth, frHeight);
    RichTextBox1->raise();
    // The status row lies over the Exit button; the button stays on top and
    // takes every click on it.
    cmdExit->raise();
}

// ---- events ----

void frmZunEngMain::guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const RuntimeError& e) {
        // Another program that holds the adventure file never ends the
        // game: what met it is refused, and the player goes on.
        if (db::IsHeldByAnotherProgram(e)) {
            ctx_.dialogs->MsgBox(
                Engine::InUseMessage(ctx_.db.strDBPath, QStringLiteral("what was asked for")),
                mb::Exclamation | mb::OKOnly, kProgramTitle);
            return;
        }
        ctx_.dialogs->MsgBox(e.Description(), mb::Critical | mb::OKOnly, kProgramTitle);
        ctx_.programEnd.End(1);
    } catch (const std::exception& e) {
        ctx_.dialogs->MsgBox(QString::fromLocal8Bit(e.what()), mb::Critical | mb::OKOnly,
                             kProgramTitle);
        ctx_.programEnd.End(1);
    }
}

void frmZunEngMain::MnuFileLoad_Click() {
    if (!MnuFileLoad->isEnabled()) return;
    FileDialogRequest request;
    request.defaultExt = QStringLiteral("*.zvd");
    request.title = QStringLiteral("Open ZUN Database");
    request.filter = QStringLiteral("ZUN Database|*.zvd");
    request.fileName = CommonDialog1FileName;
    std::optional<QString> chosen;
    try {
        chosen = ctx_.dialogs->ShowFileDialog(request);
    } catch (const RuntimeError& e) {
        ctx_.dialogs->MsgBox(e.Description(), mb::OKOnly, QStringLiteral("Error"));
        return;
    }
    settleAfterDialog();
    if (!chosen) return; // Cancel changes nothing
    // The dialog's news may still be flooding a screen reader, which then
    // drops the adventure's opening text: it is told once the reader has
    // come back to the game's output.
    RichTextBoxAccessible::HoldUntilMet(*RichTextBox1);
    CommonDialog1FileName = *chosen;
    const QString path = QFileInfo(*chosen).absoluteFilePath();
    // A file that is not in our format is converted (Jet 4) or refused
    // before anything else touches it. The converted file is checked as
    // below before it takes the original's place, so that a refusal
    // changes nothing.
    QString notOpenable;
    if (!jet::ImportJetIfNeeded(path, &notOpenable, jet::kDefaultImportTimeoutMs,
                                [](const QString& converted, const QString& original) {
                                    return whyNotPlayable(converted,
                                                          QFileInfo(original).fileName());
                                })) {
        ctx_.dialogs->MsgBox(notOpenable, mb::Critical | mb::OKOnly, QStringLiteral("Error"));
        return;
    }
    // A damaged, cut-short or foreign file is refused by the open's check
    // rather than failing in the middle of a game.
    guarded([&] { engine_.OpenAdventure(path); });
    // The upgrade's windows and the open's messages have come and gone:
    // the game has the focus, whatever window had it last.
    settleAfterDialog();
    Form_Resize();
}

void frmZunEngMain::runStartUp() {
    const std::unique_ptr<QSettings> settings = OpenStartupSettings();
    const StartUpServices services{
        *settings, *ctx_.dialogs,
        [this](const QString& fileName, const QString& folder) {
            return ctx_.fileSearch.FindFile(fileName, folder);
        },
        [this](int seconds) { ctx_.waits.Pause(static_cast<int16_t>(seconds)); }, this};
    guarded([&] { StartUp(ctx_.startUp, ctx_.db.strDBPath, services); });
}

void frmZunEngMain::mnuHelpDoc_Click() {
    showHelp(kHelpDefaultTopic);
}

void frmZunEngMain::mnuHelpAbout_Click() {
    frmAboutVostry about(QStringLiteral("Engine"), *ctx_.dialogs, DefaultSystemInfoLauncher(),
                         this);
    about.exec();
}

void frmZunEngMain::mnuHelpAdventure_Click() {
    guarded([this] {
        frmAboutAdventure about(ctx_.db, *ctx_.dialogs, DefaultSystemInfoLauncher(), this);
        about.exec();
    });
}

void frmZunEngMain::showHelp(int context) {
    // The help file of the run is the one the start-up found; without it,
    // the bare name is looked up in the current folder, as a help viewer
    // given only the name would.
    QString helpFile = ctx_.startUp.strHelpPath;
    if (!QFileInfo(helpFile).isFile()) helpFile = kHelpFileName;
    // The help belongs to the window that asks for it: asked from a modal
    // dialog, it is the dialog's, so that it takes input and the focus
    // while the dialog is open (and closes with it). A help of another
    // window is closed, and a new one made.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = this;
    if (helpWindow_ && helpWindow_->parentWidget() != owner) {
        helpWindow_->close();
        helpWindow_->deleteLater();
        helpWindow_ = nullptr;
    }
    if (!helpWindow_) helpWindow_ = new HelpWindow(owner);
    helpWindow_->ShowTopic(helpFile, context);
}

void frmZunEngMain::focusOutput() {
    if (txtStatus->isVisible())
        txtStatus->setFocus(Qt::OtherFocusReason);
    else
        RichTextBox1->view()->setFocus(Qt::OtherFocusReason);
}

void frmZunEngMain::settleAfterDialog() {
    // A window manager may leave no window active once a dialog has closed,
    // and a screen reader then speaks no turn until another window comes
    // and goes. The player is back in the game: its window takes the focus.
    if (!isVisible() || QApplication::activeModalWidget()) return;
    activateWindow();
    focusOutput();
    takeUpFocus();
    QTimer::singleShot(0, this, [this] { takeUpFocus(); });
}

// A screen reader holds each key until it has heard it, and the platform
// then hands the key to the control that was to get it: the Enter that
// answers the file dialog can come while the list of completions the
// dialog opens under the typed name is still up. The window system then
// gives this window its focus while that list is open, and the toolkit,
// which leaves the activation of its windows alone while a list or menu
// is open, never takes it up once the list is gone: the window has the
// focus but the program does not know it, its output never has the focus
// and no keys reach the game. Where the window system's focus is this
// window's, the program takes it up.
void frmZunEngMain::takeUpFocus() {
    if (!isVisible() || !windowHandle() || QGuiApplication::focusWindow() != windowHandle() ||
        QApplication::activeWindow() == this || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget())
        return;
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // The toolkit's own way to take up an activation it left, up to 6.4.
    QApplication::setActiveWindow(this);
#else
    // From 6.5 on that way is deprecated: the window asks for its
    // activation, which the toolkit then takes up as any other.
    activateWindow();
#endif
    focusOutput();
}

void frmZunEngMain::mnuFileExit_Click() {
    ctx_.trace.Close();
    close();
}

void frmZunEngMain::closeEvent(QCloseEvent* event) {
    // Form_Unload: the trace, the transcript and the MIDI device are closed
    // by the program's clean-ups; then the program ends.
    if (!unloading_) {
        unloading_ = true;
        ctx_.programEnd.RunCleanups();
        QCoreApplication::quit();
    }
    event->accept();
}

void frmZunEngMain::Toolbar1_ButtonClick(const QString& key) {
    engine_.blnToolBarClick = true;
    if (key == QLatin1String("Exit"))
        mnuFileExit_Click();
    else if (key == QLatin1String("LoadAdv"))
        MnuFileLoad_Click();
    else if (key == QLatin1String("Next"))
        guarded([this] { engine_.DoNextScript(); });
    else if (key == QLatin1String("Sound"))
        mnuToolsSound_Click();
    // The flag is there to swallow the end-of-line call that moving the focus
    // to the toolbar raised while the click was handled. No such call comes
    // here, so a flag left standing would eat the player's next Enter (the
    // first command after loading from the toolbar).
    engine_.blnToolBarClick = false;
}

void frmZunEngMain::mnuToolsSound_Click() {
    // The dialog edits the loaded adventure's settings: without one there
    // is nothing to show.
    if (ctx_.db.strDBPath.isEmpty()) {
        Message(QStringLiteral("An Adventure needs loaded."));
        return;
    }
    guarded([this] {
        SettingsContext settings{ctx_.db,
                                 ctx_.state,
                                 ctx_.output,
                                 ctx_.midi,
                                 ctx_.waits,
                                 *ctx_.dialogs,
                                 QStringLiteral("Engine"),
                                 [this](int context) { showHelp(context); }};
        // No time-out turn runs while the dialog is open: its output would
        // go to the dialog's preview. The wait starts afresh when it closes.
        const bool timing = TimerTimeOut.isActive();
        TimerTimeOut.stop();
        const auto resume = qScopeGuard([this, timing] {
            if (timing) TimerTimeOut.start();
        });
        frmZunAdvSettings dialog(std::move(settings), this);
        dialog.exec();
    });
    SetSoundStatus(ctx_.state.sound.blnSoundOn ? QStringLiteral("Sound ON")
                                               : QStringLiteral("Sound OFF"));
}

void frmZunEngMain::UpDown1_DownClick() {
    txtStatus->SetTop(txtStatus->Top() - scrollStep_);
}
void frmZunEngMain::UpDown1_UpClick() {
    txtStatus->SetTop(txtStatus->Top() + scrollStep_);
}

namespace {
// The key as the engine counts it: Enter 13, Backspace 8, else the
// Windows-1252 code of the typed character; -1 for keys that type nothing,
// control characters (Delete, Tab, Escape) among them.
int keyAscii(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return 13;
    if (e->key() == Qt::Key_Backspace) return 8;
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return -1;
    const QString t = e->text();
    if (t.isEmpty() || t.at(0).category() == QChar::Other_Control) return -1;
    return AnsiCode(t.at(0));
}

// The keys that page through the picture box: -1 up, +1 down, -2 to the start,
// +2 to the end; 0 for any other key.
int pagingKey(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_PageUp:
        return -1;
    case Qt::Key_PageDown:
        return 1;
    case Qt::Key_Home:
        return ctrl ? -2 : 0;
    case Qt::Key_End:
        return ctrl ? 2 : 0;
    default:
        return 0;
    }
}
} // namespace

void frmZunEngMain::onRichTextKey(QKeyEvent* e) {
    const int k = keyAscii(e);
    if (k < 0) return;
    guarded([&] {
        const int16_t shown = engine_.RichTextBox1_KeyPress(static_cast<int16_t>(k));
        if (shown == 8)
            RichTextBox1->RubOut();
        else if (shown != 0)
            RichTextBox1->SetSelText(QString(Chr(shown)));
    });
}

void frmZunEngMain::onPictureKey(QKeyEvent* e) {
    if (const int page = pagingKey(e)) {
        // The grown picture box pages as its arrow buttons move it.
        if (!ctx_.output.picOutput || UpDown1->isHidden()) return;
        const Output& out = ctx_.output;
        if (page == -1) UpDown1_UpClick();
        if (page == 1) UpDown1_DownClick();
        if (page == -2) txtStatus->SetTop(out.lngOutBottom - out.lngOutHeight);
        if (page == 2) txtStatus->SetTop(out.lngOutBottom - txtStatus->Height());
        return;
    }
    const int k = keyAscii(e);
    if (k < 0) return;
    guarded([&] { engine_.txtStatus_KeyPress(static_cast<int16_t>(k)); });
}

// ---- WindowHooks ----

void frmZunEngMain::SetTimeOutInterval(int ms) {
    timeOutInterval_ = ms;
    TimerTimeOut.setInterval(ms);
}

void frmZunEngMain::EnableTimeOut() {
    // An interval of 0 never fires.
    if (timeOutInterval_ > 0) TimerTimeOut.start(timeOutInterval_);
}

void frmZunEngMain::DisableTimeOut() {
    TimerTimeOut.stop();
}

void frmZunEngMain::SetLoadEnabled(bool enabled) {
    MnuFileLoad->setEnabled(enabled);
    btnLoadAdv->setEnabled(enabled);
}

void frmZunEngMain::SetExitButtonVisible(bool visible) {
    cmdExit->setEnabled(visible);
    cmdExit->setVisible(visible);
}

void frmZunEngMain::ShowOutputControl(bool charSets) {
    RichTextBox1->setEnabled(!charSets);
    RichTextBox1->setVisible(!charSets);
    fraStatus->setVisible(true);
    txtStatus->setEnabled(charSets);
    txtStatus->setVisible(charSets);
    txtStatus->setFocusPolicy(charSets ? Qt::StrongFocus : Qt::NoFocus);
    if (charSets)
        txtStatus->setFocus();
    else
        RichTextBox1->view()->setFocus();
}

void frmZunEngMain::MaximiseWindow() {
    showNormal();
    showMaximized();
}

void frmZunEngMain::Message(const QString& text) {
    ctx_.dialogs->MsgBox(text, mb::OKOnly, kProgramTitle);
    settleAfterDialog();
}

// ---- save files and scripts ----

std::optional<QString> frmZunEngMain::ShowFileDialog(const FileDialogRequest& request) {
    FileDialogRequest shown = request;
    shown.fileName = CommonDialog1FileName;
    // A dialog that proposes a name of its own kind does not start with a
    // file of another kind (after File > Load, the adventure itself), lest
    // the player accept it: it starts with its proposal, in the same folder.
    if (!request.proposedName.isEmpty()) {
        const QFileInfo last(CommonDialog1FileName);
        const QString kind = QString(request.defaultExt).remove(QStringLiteral("*."));
        if (CommonDialog1FileName.isEmpty() ||
            last.suffix().compare(kind, Qt::CaseInsensitive) != 0 ||
            IsSameFile(CommonDialog1FileName, ctx_.db.strDBPath))
            shown.fileName = CommonDialog1FileName.isEmpty()
                                 ? request.proposedName
                                 : last.dir().filePath(request.proposedName);
    }
    // A file to write goes where one can be made: an adventure installed
    // in a read-only folder saves in the player's documents instead.
    if (request.save) shown.fileName = InWritableFolder(shown.fileName);
    const std::optional<QString> chosen = ctx_.dialogs->ShowFileDialog(shown);
    settleAfterDialog();
    if (chosen) CommonDialog1FileName = *chosen;
    return chosen;
}

void frmZunEngMain::ErrorMessage(const QString& text) {
    ctx_.dialogs->MsgBox(text, mb::OKOnly, QStringLiteral("Error"));
    settleAfterDialog();
}

void frmZunEngMain::SetCaption(const QString& caption) {
    // A title bar shows one line: the line breaks of an author's name or
    // of the adventure's name become blanks.
    QString line = caption;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar breakChar : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator),
                                  QChar(QChar::ParagraphSeparator)})
        line.replace(breakChar, QLatin1Char(' '));
    setWindowTitle(line);
    // A screen reader names the output by the adventure.
    RichTextBox1->view()->setAccessibleName(line);
    txtStatus->setAccessibleName(line);
}

void frmZunEngMain::SetScriptStatus(const QString& caption) {
    Status1->setText(caption);
}

void frmZunEngMain::SetNextButtonVisible(bool visible) {
    btnNext->setEnabled(visible);
    btnNext->setVisible(visible);
    // The button has no place in the Tab order: its key is said when a
    // replay starts, in the status row, which a screen reader speaks.
    lblCommand->Say(visible ? QStringLiteral("Press %1 for the next script command")
                                  .arg(kNextScriptKey.toString(QKeySequence::NativeText))
                            : QString());
}

void frmZunEngMain::SetWaitNote(const QString& text) {
    // The note of the replay comes back when the wait is over.
    lblCommand->Say(!text.isEmpty() ? text
                    : btnNext->isVisible()
                        ? QStringLiteral("Press %1 for the next script command")
                              .arg(kNextScriptKey.toString(QKeySequence::NativeText))
                        : QString());
    // The note is read whole: the label grows to its text where the status
    // row has room.
    if (!text.isEmpty() && lblCommand->sizeHint().width() > lblCommand->width())
        lblCommand->resize(lblCommand->sizeHint().width(), lblCommand->height());
    // The wait holds the thread: the note is painted now, not after it.
    lblCommand->repaint();
}

void frmZunEngMain::SetSoundStatus(const QString& caption) {
    Status2->setText(caption);
}

// ---- the location picture ----

void frmZunEngMain::ShowLocationPicture(int16_t& LocNo) {
    // A picture that could not be loaded leaves the one on screen.
    QImage picture;
    if (vostry::ShowLocationPicture(ctx_.state, ctx_.db, picture, LocNo))
        Image1->setPixmap(QPixmap::fromImage(picture));
}

} // namespace vostry
