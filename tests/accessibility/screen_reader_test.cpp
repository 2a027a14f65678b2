// SPDX-License-Identifier: MIT
// What a blind player hears: Orca itself listens to the program (see
// screen_reader.h), the keys are pressed through the X server as a player
// presses them, and the tests read what Orca speaks. The accessibility bus
// may show the right thing while Orca says nothing: only this shows it.

#include "bus_reader.h"
#include "player.h"
#include "screen_reader.h"

#include "interpreter/window_harness.h"
#include "platform/midi.h"
#include "upgrade/tools/upgrade_tools.h"
#include "windows/frm_status.h"
#include "windows/frm_zun_adv_settings.h"
#include "windows/help_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace vostry;
using test::ScreenReader;

namespace {

// A screen reader's speech takes its time on a loaded machine: each wait
// for an utterance allows half a minute.
constexpr int kSpeechMs = 30000;

bool WaitUntilActive(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 30000);
}

// The words of `text` as a whole in an utterance (" 1" is spoken "1").
bool Says(const QString& utterance, const QString& text) {
    const QString words = QRegularExpression::escape(text.trimmed());
    return utterance.contains(
        QRegularExpression(QStringLiteral("(^|\\W)") + words + QStringLiteral("(\\W|$)")));
}

// One Orca for the tests of this file, in a folder of its own; a run
// without the orca program skips them, except in CI, which installs it.
class ScreenReaderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { reader_ = std::make_unique<ScreenReader>(); }
    static void TearDownTestSuite() { reader_.reset(); }

    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "pressing keys as a player does needs xdotool (package xdotool)";
        if (!reader_->unavailable().isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                FAIL() << reader_->unavailable().toStdString() << ", which .ci/packages installs";
            GTEST_SKIP() << reader_->unavailable().toStdString();
        }
        ASSERT_EQ(reader_->error(), "") << "the orca program is there but Orca did not come up";
    }

    ScreenReader& reader() { return *reader_; }

    // Presses keys and waits until Orca speaks an utterance that matches.
    // Without keys: waits for one spoken since the last mark.
    ::testing::AssertionResult Hears(const QString& keys,
                                     const std::function<bool(const QString&)>& match,
                                     const QString& what) {
        if (!keys.isEmpty()) reader().mark();
        if (!keys.isEmpty() && !test::Xdotool({QStringLiteral("key"), keys}))
            return ::testing::AssertionFailure()
                   << "xdotool could not press " << keys.toStdString();
        if (reader().waitFor(match, kSpeechMs)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after " << (keys.isEmpty() ? std::string("that") : keys.toStdString())
               << " Orca did not say " << what.toStdString() << "; it said:\n"
               << reader().spokenSinceMark()
               << "(Orca's debug log: " << reader().logPath().toStdString() << ")";
    }

  private:
    static std::unique_ptr<ScreenReader> reader_;
};
std::unique_ptr<ScreenReader> ScreenReaderTest::reader_;

// F1, Tab, Enter, Tab, Enter, then Alt+Left, Alt+Left, Alt+Right: each page
// reached is spoken by its name, as a followed link's page is.
TEST_F(ScreenReaderTest, TheHelpSpeaksEachPageReachedBackAndForward) {
    HelpWindow help;
    reader().mark();
    ASSERT_TRUE(help.ShowTopic(QStringLiteral(VOSTRY_SOURCE_DIR "/help/vostry-help.html"), 0));
    ASSERT_TRUE(WaitUntilActive(&help));
    const auto page = [](const QString& name) {
        return [name](const QString& u) { return u.startsWith(name); };
    };
    ASSERT_TRUE(Hears({}, page("Vostry Engine Help"), "the contents"));
    struct Step {
        const char* keys;
        QString name;
    };
    for (const Step& step :
         {Step{"Tab", "Opening an adventure"}, Step{"Return", "Opening an adventure"},
          Step{"Tab", "The trace file"}, Step{"Return", "The trace file"},
          Step{"alt+Left", "Opening an adventure"}, Step{"alt+Left", "Vostry Engine Help"},
          Step{"alt+Right", "Opening an adventure"}}) {
        SCOPED_TRACE(step.keys);
        EXPECT_TRUE(Hears(QString::fromLatin1(step.keys), page(step.name), step.name));
        if (step.keys[0] != 'T') {
            EXPECT_TRUE(QTest::qWaitFor([&] { return help.windowTitle() == step.name; }, 10000))
                << help.windowTitle().toStdString();
        }
    }
}

// Sound SetUp opens with its tab strip spoken as the one page there is;
// each arrow key on the Channel and Device boxes speaks the value reached.
TEST_F(ScreenReaderTest, TheSettingsDialogSpeaksItsStripAndEachValueChosen) {
    test::TempFolder folder;
    test::WindowHarness h;
    auto midi = std::make_unique<RecordingMidiOut>();
    midi->ports = {QStringLiteral("First Synth"), QStringLiteral("Second Synth")};
    h.ctx().midi.UseDevice(std::move(midi));
    h.Open(test::CopyOfTheDemo(folder, QStringLiteral("mill.zvd")));
    reader().mark();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* d = h.window().findChild<frmZunAdvSettings*>();
        ASSERT_NE(d, nullptr);
        ran = true;
        const auto close = qScopeGuard([d] { d->cmdExit_Click(); });
        ASSERT_TRUE(WaitUntilActive(d));
        EXPECT_TRUE(Hears(
            {},
            [](const QString& u) { return u.contains("Sound (the other pages are unavailable)"); },
            "the tab strip"));
        struct Box {
            QComboBox* box;
            QString label;
        };
        for (const Box& b : {Box{d->cboChannel, "Channel"}, Box{d->cboDevice, "Device"}}) {
            SCOPED_TRACE(b.label.toStdString());
            ASSERT_GE(b.box->count(), 3);
            reader().mark();
            b.box->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(Hears(
                {}, [&](const QString& u) { return u.startsWith(b.label); }, b.label));
            for (const auto& [key, index] :
                 {std::pair{"Down", 1}, std::pair{"Down", 2}, std::pair{"Up", 1}}) {
                const QString value = b.box->itemText(index);
                EXPECT_TRUE(Hears(
                    QString::fromLatin1(key), [&](const QString& u) { return Says(u, value); },
                    "\"" + value.trimmed() + "\""));
                EXPECT_EQ(b.box->currentIndex(), index);
            }
        }
    });
    h.window().mnuToolsSound->trigger();
    EXPECT_TRUE(ran);
}

// What the file dialog of a game started as a program of its own holds in
// its "File name:" box, read over the accessibility bus ("" while there is
// none).
QString FileNameTyped(uint pid) {
    QString error;
    std::optional<test::Reader> bus = test::ConnectReader(QStringLiteral("file-name"), &error);
    if (!bus) return QString();
    for (const test::Object& app : bus->Children(test::Reader::Root())) {
        if (bus->ProcessOf(app) != pid) continue;
        for (const test::Object& window : bus->Children(app)) {
            if (bus->Name(window) != QStringLiteral("Open ZUN Database")) continue;
            const std::optional<test::Object> name = bus->Find(window, [&](const test::Object& o) {
                return bus->Name(o) == QStringLiteral("File name:") &&
                       bus->Interfaces(o).contains(QStringLiteral("org.a11y.atspi.EditableText"));
            });
            if (name) return bus->Text(*name);
        }
    }
    return QString();
}

// The engine as a player runs it, File > Load Adventure by its keys, and the
// path typed into the file dialog through the X server, at full speed and
// at a tenth of a second a key: the dialog's own events (some ten a typed
// key) flood the screen reader while the adventure opens. The opening text
// is spoken after every load, once.
TEST_F(ScreenReaderTest, TheOpeningTextIsSpokenOnceAfterEveryLoadTypedByAPlayer) {
    const auto says = [](const QString& text) {
        return [text](const QString& u) { return u.contains(text); };
    };
    const auto opening = says(QStringLiteral("weedy yard of the old mill"));
    struct Typing {
        int delayMs, loads;
    };
    for (const Typing typing : {Typing{0, 3}, Typing{100, 2}}) {
        for (int load = 1; load <= typing.loads; ++load) {
            SCOPED_TRACE(testing::Message()
                         << "typed at " << typing.delayMs << " ms a key, load " << load);
            test::TempFolder home;
            // A path as long as a player's: the dialog's events grow with it.
            QDir(home.path()).mkpath(QStringLiteral("Adventures/The Old Mill"));
            const QString path = home.file(QStringLiteral("Adventures/The Old Mill/mill.zvd"));
            ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path));
            reader().mark();
            test::GameProcess game(home.path());
            ASSERT_TRUE(game.Started());
            // The player waits until he hears the game's window, then each
            // thing he asks for.
            ASSERT_TRUE(Hears({}, says(QStringLiteral("Vostry Engine")), "the game's window"));
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return test::ActiveWindowTitle() == QStringLiteral("Vostry Engine"); },
                30000));
            // Alt held while F is pressed, as a hand does: the platform hands
            // each key to the reader first, and a release that overtakes
            // the F closes the menu again.
            reader().mark();
            ASSERT_TRUE(test::Xdotool(
                {"keydown", "alt", "sleep", "0.3", "key", "f", "sleep", "0.3", "keyup", "alt"}));
            ASSERT_TRUE(Hears({}, says(QStringLiteral("Load Adventure")), "the File menu"));
            ASSERT_TRUE(Hears(QStringLiteral("Return"), says(QStringLiteral("Open ZUN Database")),
                              "the file dialog"));
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return test::ActiveWindowTitle() == QStringLiteral("Open ZUN Database"); },
                30000));
            reader().mark();
            // Typed until the dialog holds the path: the dialog's list of
            // completions, which comes and goes under the typed name, may
            // take a key meant for the name while the reader holds keys.
            QString typed;
            for (int attempt = 0; attempt < 3 && typed != path; ++attempt) {
                if (attempt > 0) {
                    ASSERT_TRUE(test::Xdotool({"key", "ctrl+a"}));
                }
                ASSERT_TRUE(test::XdotoolSays({QStringLiteral("type"), QStringLiteral("--delay"),
                                               QString::number(typing.delayMs), path})
                                .isEmpty());
                (void)QTest::qWaitFor([&] { return (typed = FileNameTyped(game.Pid())) == path; },
                                      30000);
            }
            ASSERT_EQ(typed, path) << "the file dialog did not take the path as typed";
            ASSERT_TRUE(test::Xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
            // The dialog's news may take the reader a while on a loaded
            // machine: it is given a minute.
            EXPECT_TRUE(reader().waitFor(opening, 60000))
                << "Orca did not say the opening text; it said:\n"
                << reader().spokenSinceMark()
                << "(Orca's debug log: " << reader().logPath().toStdString() << ")";
            // Once: nothing says it again while the reader goes on.
            reader().waitFor([](const QString&) { return false; }, 8000);
            EXPECT_LE(reader().countSinceMark(opening), 1) << "spoken again:\n"
                                                           << reader().spokenSinceMark();
        }
    }
}

// The upgrade's report is spoken by its caption and its first line.
TEST_F(ScreenReaderTest, TheReportSpeaksItsCaptionAndFirstLine) {
    test::TempFolder folder;
    test::WindowHarness h;
    h.Open(test::CopyOfTheDemo(folder, QStringLiteral("mill.zvd")));
    QPrinter printer;
    frmStatus report(h.ctx().db, h.dialogs(), printer, upgrade::WrapText, "Description Errors",
                     "Below is a listing of descriptions which do not\r\nmeet current "
                     "validation.",
                     &h.window());
    reader().mark();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        const auto close = qScopeGuard([&] {
            if (report.isVisible()) report.reject();
        });
        ASSERT_TRUE(WaitUntilActive(&report));
        EXPECT_TRUE(Hears(
            {}, [](const QString& u) { return u.startsWith("Description Errors"); },
            "the caption"));
        EXPECT_TRUE(Hears(
            {},
            [](const QString& u) {
                return u.contains("Below is a listing of descriptions which do not");
            },
            "the first line"));
    });
    report.exec();
    EXPECT_TRUE(ran);
}

} // namespace
