// SPDX-License-Identifier: MIT
#include "windows/frm_zun_adv_settings.h"

#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"
#include "output/output.h"
#include "platform/midi.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"
#include "windows/frm_colors.h"
#include "windows/help_window.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>

using namespace vostry;

namespace {

// Drives the adventure settings dialog and its colour picker, and checks widgets, MIDI bytes, the
// stored adventure row and the running game's state. Rig writes a small adventure to a temporary
// folder, installs a recording MIDI device and opens the file in a window harness. Tests open the
// dialog from the menu through WithDialog, or build it directly, often with a "Hosted" context
// that makes the other pages reachable. The dialog shares the game's output and sound state, so
// its changes show through the harness. Modal windows block their caller, so the steps to run
// inside them are queued on a zero timer first.
fixtures::AdventureSpec soundAdventure() {
    fixtures::AdventureSpec story;
    story.name = "Cellar";
    story.location(0, "A cellar.");
    story.word("lamp", 60, fixtures::WordType::Noun);
    story.object("A lamp", "lamp", "", 0);
    // System messages 0 to 53 get their own number in brackets as text, so a test can recognise
    // one in the output: n = 33 gives "[33]", looked for after a normal turn, and n = 35 gives
    // "[35]", looked for after a time-out.
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    story.sysmess(2, "What now?");
    story.word("ring", 20, fixtures::WordType::Verb);
    story.entry(0, "ring", "_", "BEEP 50 120 DONE");
    // Voices 0 to 15; the list position is the program number.
    for (int n = 0; n < 16; ++n)
        story.code(200 + n).voiceName = QStringLiteral("Voice %1").arg(n);
    story.description = "A small tale.";
    story.sortObjects = "ObjNum DESC";
    return story;
}

// The main window with an adventure open and a recording MIDI device.
struct Rig {
    // adjust may alter the story, and it must run before WriteAdventure because the game reads the
    // finished file, not the spec. An empty function, the default, leaves the story as
    // soundAdventure built it.
    explicit Rig(const std::function<void(fixtures::AdventureSpec&)>& adjust = {}) {
        path = folder.file("cellar.zvd");
        fixtures::AdventureSpec story = soundAdventure();
        if (adjust) adjust(story);
        fixtures::WriteAdventure(path, story);
        auto device = std::make_unique<RecordingMidiOut>();
        // The raw pointer is taken before the device is moved away, since device is empty
        // afterwards. It owns nothing and is used to inspect the device through the rest of the
        // test.
        rec = device.get();
        h.ctx().midi.UseDevice(std::move(device));
        // An exception alone would not show what the game told the player, so the recorded prompts
        // are added as failures first. Rethrowing keeps a test from going on with an adventure
        // that did not open.
        try {
            h.Open(path);
        } catch (...) {
            for (const auto& m : h.dialogs().shown)
                ADD_FAILURE() << m.prompt.toStdString();
            throw;
        }
    }
    // Changes one column of the adventure's row as it is stored.
    void Store(const QString& column, const Variant& value) {
        // The table is opened afresh, so the call does not depend on which record an earlier step
        // left current. The assignment sets the column and Update then writes the row; a test that
        // wants the dialog to see the value calls this before building the dialog.
        DatabaseLayer& db = h.ctx().db;
        db.OpenTable(tbl::Adventure, "def");
        db.rsAdventure(column) = value;
        db.rsAdventure.Update();
    }
    // Opens the table again before reading, so a check after Update or Exit looks at the stored
    // row and not at a record set left over from before the dialog.
    Variant Stored(const QString& column) {
        DatabaseLayer& db = h.ctx().db;
        db.OpenTable(tbl::Adventure, "def");
        return db.rsAdventure(column).Value();
    }
    // Hands the dialog the harness's own objects, which is why a click in it can be checked in
    // h.ctx(). In "Engine" mode the dialog stays on the sound page, index 5; "Hosted" starts on
    // page 0 and lets the tab strip move.
    SettingsContext Context(const QString& runMode = "Engine") {
        AppContext& c = h.ctx();
        return {c.db, c.state, c.output, c.midi, c.waits, *c.dialogs, runMode, {}};
    }
    // Opens the dialog from the menu and runs drive while it is up.
    void WithDialog(const std::function<void(frmZunAdvSettings&)>& drive) {
        bool ran = false;
        // Must be queued before the menu is triggered: trigger() does not return until the dialog
        // closes, and the timer fires in the event loop that runs meanwhile. The captures by
        // reference hold because this function is still on the stack then.
        QTimer::singleShot(0, [&] {
            auto* d = h.window().findChild<frmZunAdvSettings*>();
            ASSERT_NE(d, nullptr);
            ran = true;
            drive(*d);
            // A dialog left open would keep trigger() from returning and hang the test. The
            // visibility check allows for a drive that has already closed it with Exit or Update.
            if (d->isVisible()) d->cmdExit_Click();
        });
        h.window().mnuToolsSound->trigger();
        // An ASSERT inside the lambda leaves only the lambda, so this flag is what shows that the
        // dialog was found and drive was called.
        EXPECT_TRUE(ran);
    }
    // The messages sent, as hex bytes ("90 3C 66").
    QStringList Sent() const {
        QStringList out;
        for (const auto& m : rec->sent) {
            QStringList bytes;
            // Bytes are padded to two digits and put in upper case so that whole messages compare
            // as text: 0x05 becomes "05" and 0x3C becomes "3C".
            for (uint8_t b : m.bytes)
                bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            out << bytes.join(' ');
        }
        return out;
    }
    // Returns the prompts of all boxes shown since the harness was built or the list was last
    // cleared, and fails the test on one whose title is not "Error". As reading does not empty the
    // list, comparing it twice shows that no second message came.
    QStringList Errors() {
        QStringList out;
        for (const auto& s : h.dialogs().shown) {
            EXPECT_EQ(s.title, "Error");
            out << s.prompt;
        }
        return out;
    }

    // Members are destroyed in reverse order, so the harness with its open database goes before
    // the folder that holds the file. Keep folder declared above h.
    test::TempFolder folder;
    QString path;
    test::WindowHarness h;
    RecordingMidiOut* rec = nullptr;
};

// Ends every note and pause of the voice test as soon as it starts, noting
// its length; onNote runs at each note.
struct FastForward {
    FastForward(frmZunAdvSettings& d, std::function<void(int)> onNote = {}) {
        // The lambda captures this, d and onNote. A FastForward must therefore not outlive its
        // dialog; the connection itself ends with the sending timer, a member of this object.
        QObject::connect(&timer, &QTimer::timeout, [this, &d, onNote] {
            if (d.TimerSound.isActive()) {
                // The length is noted before the handler runs, because ending the note can move
                // the test on and change or stop the timers.
                notes.push_back(d.TimerSound.interval());
                if (onNote) onNote(static_cast<int>(notes.size()));
                // onNote may have closed the dialog and so stopped the test, as the exit test does
                // at note 3. Asking again keeps the handler from running for a note that is no
                // longer sounding.
                if (d.TimerSound.isActive()) d.TimerSound_Timer();
            }
            // Checked after the note and not as an alternative to it, so a pause started by the
            // end of the note can be ended in the same pass.
            if (d.TimerWait.isActive()) {
                pauses.push_back(d.TimerWait.interval());
                d.TimerWait_Timer();
            }
        });
        // An interval of 0 fires whenever the event loop has nothing else to do, so the notes and
        // pauses of the voice test take no real time.
        timer.start(0);
    }
    QTimer timer;
    std::vector<int> notes, pauses;
};

TEST(SettingsDialogTest, OpensOnTheSoundPageFilledFromTheAdventureAndTheDevices) {
    Rig r;
    // The ports are set before the dialog opens, since the page fills its device list then. The
    // list puts "MIDI Mapper" in front of them, so two ports give three entries and "Synth B"
    // stands at index 2.
    r.rec->ports = {"Synth A", "Synth B"};
    r.WithDialog([&](frmZunAdvSettings& d) {
        EXPECT_EQ(d.windowTitle(), "Adventure Settings Editor");
        // The strip has the room its captions need (the screen has it).
        EXPECT_GE(d.TabStrip1->width(), d.TabStrip1->sizeHint().width());
        EXPECT_EQ(d.TabStrip1->currentIndex(), 5);
        EXPECT_TRUE(d.Frame[5]->isVisible());
        // The other tabs show nothing else in this program.
        QTest::mouseClick(d.TabStrip1, Qt::LeftButton, {}, d.TabStrip1->tabRect(3).center());
        QCoreApplication::processEvents();
        EXPECT_TRUE(d.Frame[5]->isVisible());
        EXPECT_FALSE(d.Frame[3]->isVisible());
        EXPECT_EQ(d.TabStrip1->currentIndex(), 5);

        ASSERT_EQ(d.cboDevice->count(), 3);
        EXPECT_EQ(d.cboDevice->itemText(0), "MIDI Mapper");
        EXPECT_EQ(d.cboDevice->itemText(2), "Synth B");
        EXPECT_EQ(d.cboDevice->currentIndex(), 0);
        ASSERT_EQ(d.cboChannel->count(), 16);
        // Channel numbers are padded to two places: the first is blank and zero, the last "15".
        // The voice entry at position 3 is checked as "203 - Voice 3", because the fixture gives
        // code 200 + n the name of voice n.
        EXPECT_EQ(d.cboChannel->itemText(0), " 0");
        EXPECT_EQ(d.cboChannel->itemText(15), "15");
        ASSERT_EQ(d.cboVoice->count(), 16);
        EXPECT_EQ(d.cboVoice->itemText(3), "203 - Voice 3");
        EXPECT_EQ(d.chkOnOff->text(), "Sound OFF");
        EXPECT_FALSE(d.chkOnOff->isChecked());
        // The engine draws into the dialog's preview while it is open.
        EXPECT_EQ(r.h.ctx().output.rtbOutput, d.RichTextBox1);
        // The default port was opened for the page.
        EXPECT_EQ(r.rec->opened.back(), -1);

        d.cmdInfo->click();
        ASSERT_FALSE(r.h.dialogs().shown.empty());
        EXPECT_EQ(r.h.dialogs().shown.back().title, "Current Device Information");
        EXPECT_EQ(r.h.dialogs().shown.back().prompt,
                  "Manufacturer: 0\r\nProduct ID: 0\r\nDriver Version: 0\r\n"
                  "Product Name: MIDI Mapper");
    });
    // Exit: the engine prints into the main window again; the device is
    // closed so the engine's next note opens it afresh.
    EXPECT_EQ(r.h.ctx().output.rtbOutput, r.h.window().RichTextBox1);
    EXPECT_EQ(r.h.ctx().output.picOutput, r.h.window().txtStatus);
    EXPECT_FALSE(r.rec->IsOpen());
    EXPECT_EQ(r.h.window().Status2->text(), "Sound OFF");
}

TEST(SettingsDialogTest, BeforeAnyAdventureTheMenuOpensNothing) {
    test::WindowHarness h;
    // The menu and the toolbar button stay enabled without an adventure. Triggering both should
    // give two messages, one from each way in, and no dialog that would have to be closed.
    ASSERT_TRUE(h.window().btnSound->isEnabled());
    h.window().mnuToolsSound->trigger();
    h.window().btnSound->trigger();
    EXPECT_EQ(h.window().findChild<frmZunAdvSettings*>(), nullptr);
    ASSERT_EQ(h.dialogs().shown.size(), 2u);
    EXPECT_EQ(h.dialogs().shown[1].prompt, "An Adventure needs loaded.");
}

TEST(SettingsDialogTest, TheVoiceTestPlaysItsNotesThroughTheDevice) {
    Rig r;
    frmZunAdvSettings d(r.Context());
    d.cboVoice->setCurrentIndex(5);
    // Drops what filling the page and choosing the voice may have sent, so that the comparison
    // starts with the click on Test.
    r.rec->sent.clear();
    // Has to exist before the click, because cmdTest->click() comes back only when the voice test
    // is over; the checks below rely on that.
    FastForward ff(d, [&](int note) {
        // A second click while the test plays starts no second test.
        if (note == 2) d.cmdTest->click();
    });
    d.cmdTest->click();
    QStringList expected{"C0 05"};
    // The scale runs six semitones either side of note 60, from 54 (0x36) to 66 (0x42), which
    // makes 13 notes. 90 switches a note on for channel 0 at velocity 0x66, or 102, and 80
    // switches it off.
    for (int n = 54; n <= 66; ++n)
        expected << QString("90 %1 66").arg(n, 2, 16).toUpper()
                 << QString("80 %1 00").arg(n, 2, 16).toUpper();
    // After the scale, program 14 (0E) plays note 60 (3C) once, and then the chosen voice 5 is
    // selected again so that the channel is left on it.
    expected << "C0 0E"
             << "90 3C 66"
             << "80 3C 00"
             << "C0 05";
    EXPECT_EQ(r.Sent(), expected);
    // The 13 notes of the scale last 500 ms each and the closing one 1000 ms. There are 13 pauses
    // of 250 ms, one after each scale note and none after the last.
    std::vector<int> notes(13, 500);
    notes.push_back(1000);
    EXPECT_EQ(ff.notes, notes);
    EXPECT_EQ(ff.pauses, std::vector<int>(13, 250));
    EXPECT_TRUE(d.blnVoiceTested);
    EXPECT_EQ(r.h.ctx().state.sound.intChanVoice(0), 5);
}

TEST(SettingsDialogTest, NotesOutsideTheMidiRangeAreNotSent) {
    Rig r;
    frmZunAdvSettings d(r.Context());
    // Channel 3 keeps base note 0: the lower half of the test lies below 0.
    d.cboChannel->setCurrentIndex(3);
    r.rec->sent.clear();
    FastForward ff(d);
    d.cmdTest->click();
    QStringList notesOn;
    for (const QString& m : r.Sent())
        if (m.startsWith("93")) notesOn << m;
    // With base note 0 the scale would run from -6 to 6. The six negative notes are left out, 0 to
    // 6 remain, and the closing note on the base gives the second "93 00 66": eight note-on
    // messages instead of fourteen.
    EXPECT_EQ(notesOn, QStringList({"93 00 66", "93 01 66", "93 02 66", "93 03 66", "93 04 66",
                                    "93 05 66", "93 06 66", "93 00 66"}));
}

TEST(SettingsDialogTest, ExitDuringTheVoiceTestStopsTheNotesAndTheEngineGoesOn) {
    Rig r;
    size_t sentAtExit = 0;
    r.WithDialog([&](frmZunAdvSettings& d) {
        r.rec->sent.clear();
        FastForward ff(d, [&](int note) {
            if (note == 3) {
                // This click comes from a timer while cmdTest->click() below is still running.
                // Exit must end the voice test so that the outer click can return, and the count
                // taken right after it is compared later to show that nothing more was sent.
                d.cmdExit[5]->click();
                sentAtExit = r.rec->sent.size();
            }
        });
        d.cmdTest->click();
        EXPECT_FALSE(d.TestRunning());
        EXPECT_FALSE(d.isVisible());
    });
    // The third note was switched off and nothing followed it.
    ASSERT_GE(r.Sent().size(), 2);
    // The scale starts at 54, so the third note is 56, or 0x38. A note-off for it as the last
    // message means that no note is left sounding.
    EXPECT_EQ(r.Sent().back(), "80 38 00");
    EXPECT_EQ(r.rec->sent.size(), sentAtExit);
    EXPECT_EQ(r.h.ctx().output.rtbOutput, r.h.window().RichTextBox1);
    // Since returns what was printed after its last call. Calling it once here discards earlier
    // text, so the next check sees only the answer to "hello".
    r.h.Since();
    r.h.Type("hello");
    EXPECT_FALSE(r.h.Since().isEmpty());
}

TEST(SettingsDialogTest, UpdateWantsAVoiceTestAfterASoundChangeThenSwitchesSoundOn) {
    Rig r;
    r.WithDialog([&](frmZunAdvSettings& d) {
        // Choosing another channel is already a sound change, so the first Update is refused with
        // a message and the dialog stays open. After a voice test the same button saves and
        // closes.
        d.cboChannel->setCurrentIndex(2);
        d.cmdUpdate[5]->click();
        EXPECT_EQ(r.Errors(), QStringList{"You must Test Voice before I can update!"});
        EXPECT_TRUE(d.isVisible());
        d.chkOnOff->click();
        EXPECT_EQ(d.chkOnOff->text(), "Sound ON");
        FastForward ff(d);
        d.cmdTest->click();
        d.cmdUpdate[5]->click();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(r.h.window().Status2->text(), "Sound ON");
    const SoundState& s = r.h.ctx().state.sound;
    EXPECT_TRUE(s.blnSoundOn);
    EXPECT_EQ(s.intChannel, 2);
    // Volume 102 is 0x66, the velocity byte in the note messages. The checks cover the live sound
    // state first and then the stored row, since Update has to write both.
    EXPECT_EQ(s.intVolume, 102);
    EXPECT_EQ(s.intBaseNote, 60);
    EXPECT_EQ(r.Stored("defsndchan").CLng(), 2);
    EXPECT_TRUE(r.Stored("Sound").CBool());
    EXPECT_EQ(r.Stored("defsndbass").CLng(), 60);
    EXPECT_EQ(r.Stored("defsnddevname").CStr(), "MIDI Mapper");
    // The engine prints into its own window and plays its notes.
    r.rec->sent.clear();
    r.h.Since();
    r.h.Type("ring");
    // After the turn the next prompt is printed.
    EXPECT_TRUE(r.h.Since().contains("[33]"));
    // The BEEP in the entry for "ring" should send exactly one note. The status byte 92 proves
    // that it went to channel 2, the one just saved; the pattern leaves the pitch open.
    ASSERT_FALSE(r.Sent().isEmpty());
    EXPECT_TRUE(r.Sent().filter(QRegularExpression("^92 .. 66$")).size() == 1)
        << r.Sent().join(", ").toStdString();
}

TEST(SettingsDialogTest, UpdateKeepsWhatTheHiddenPagesHoldAsItWasStored) {
    Rig r;
    // Values the hidden pages would refuse or could not show.
    r.Store("AdvenType", "Unknwn");
    r.Store("Source", "Unknown");
    // 30 is above the limit of 25 that the objects box enforces. The page is hidden here, so
    // Update must not check it and must leave the number as it is.
    r.Store("maxobj", Variant(30));
    r.Store("savename", "");
    r.Store("author", "two  blanks <NOTAG 9>");
    // A Null shows as an empty box, just like an empty string. After Update these columns must
    // still be Null, while savename must still be an empty string.
    r.Store("advname", Variant::Null());
    r.Store("maxweight", Variant::Null());
    r.Store("defsnddevname", Variant::Null());
    // A font and a size the lists lack; the font has no codes row at all.
    r.Store("Font", Variant(99));
    r.Store("FontSize", Variant(99));
    r.WithDialog([&](frmZunAdvSettings& d) {
        // -1 means that no list entry is selected. Writing the selection back would lose the
        // stored values, so the checks after Update expect 99 and "Unknwn" to have survived.
        EXPECT_EQ(d.cboFont->currentIndex(), -1);
        EXPECT_EQ(d.cboFontSize->currentIndex(), -1);
        EXPECT_EQ(d.cboAdvenType->currentIndex(), -1);
        EXPECT_EQ(d.txtAdventureName->text(), "");
        d.cmdUpdate[5]->click();
        EXPECT_TRUE(r.h.dialogs().shown.empty()) << r.Errors().join("|").toStdString();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(r.Stored("AdvenType").CStr(), "Unknwn");
    EXPECT_EQ(r.Stored("Source").CStr(), "Unknown");
    EXPECT_EQ(r.Stored("maxobj").CLng(), 30);
    EXPECT_EQ(r.Stored("savename").CStr(), "");
    EXPECT_EQ(r.Stored("author").CStr(), "two  blanks <NOTAG 9>");
    EXPECT_TRUE(r.Stored("advname").IsNull());
    EXPECT_TRUE(r.Stored("maxweight").IsNull());
    // No blank is added to the description; the author's sort order stays.
    EXPECT_EQ(r.Stored("AdvDesc").CStr(), "A small tale.");
    EXPECT_EQ(r.Stored("SortObjects").CStr(), "ObjNum DESC");
    EXPECT_EQ(r.Stored("Font").CLng(), 99);
    EXPECT_EQ(r.Stored("FontSize").CLng(), 99);
}

TEST(SettingsDialogTest, EveryPageIsCheckedInItsOrderWhenThePagesAreShown) {
    struct Case {
        const char* name;
        std::function<void(frmZunAdvSettings&)> change;
        QString message; // "" = saved
    };
    // For the description, 50 times "abcd " is 250 characters: "abcde" makes 255, which is
    // accepted, and "abcdef" makes 256, which is refused. The object count has an upper limit
    // only, so -3 is saved, while 25.5 is compared unrounded and refused. A message of "*" accepts
    // any wording.
    const std::vector<Case> cases = {
        {"description of 255",
         [](auto& d) { d.txtAdvDesc->setPlainText(QString("abcd ").repeated(50) + "abcde"); }, ""},
        {"description of 256",
         [](auto& d) { d.txtAdvDesc->setPlainText(QString("abcd ").repeated(50) + "abcdef"); },
         "A maximum of 255 characters is allowed.\r\nYou have 256"},
        {"objects 25", [](auto& d) { d.txtMaxObjects->setText("25"); }, ""},
        {"objects -3", [](auto& d) { d.txtMaxObjects->setText("-3"); }, ""},
        {"objects 26", [](auto& d) { d.txtMaxObjects->setText("26"); },
         "Maximum value allowed is 25"},
        {"objects 25.5", [](auto& d) { d.txtMaxObjects->setText("25.5"); },
         "Maximum value allowed is 25"},
        {"objects empty", [](auto& d) { d.txtMaxObjects->setText(""); },
         "Must have Maximum Objects that can be carried"},
        {"objects not a number", [](auto& d) { d.txtMaxObjects->setText("lots"); },
         "Maximum Objects must be a number"},
        {"save name empty", [](auto& d) { d.txtSaveName->setText(""); }, "Must have a Save Name"},
        {"objects before save name",
         [](auto& d) {
             // Both fields are wrong here and just one message may appear. That the object limit
             // is the one reported fixes the order of the checks.
             d.txtSaveName->setText("");
             d.txtMaxObjects->setText("26");
         },
         "Maximum value allowed is 25"},
        {"weight not a number", [](auto& d) { d.txtMaxWeight->setText("heavy"); }, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new adventure for each case, since an accepted case writes the row and would change
        // what the next one starts from.
        Rig r;
        bool closed = false;
        {
            frmZunAdvSettings d(r.Context("Hosted"));
            EXPECT_EQ(d.TabStrip1->currentIndex(), 0);
            c.change(d);
            // The dialog is never shown in this test, so isVisible could not tell whether Update
            // closed it; the finished signal can.
            QObject::connect(&d, &QDialog::finished, [&] { closed = true; });
            d.CmdUpdate_Click();
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(closed);
            EXPECT_TRUE(r.h.dialogs().shown.empty()) << r.Errors().join("|").toStdString();
        } else {
            EXPECT_FALSE(closed);
            ASSERT_EQ(r.Errors().size(), 1);
            if (c.message != "*") {
                EXPECT_EQ(r.Errors()[0], c.message);
            }
            EXPECT_EQ(r.Stored("maxobj").CLng(), 10); // the row is unwritten
            EXPECT_EQ(r.Stored("maxweight").CLng(), 100);
        }
    }
}

TEST(SettingsDialogTest, NoTimeOutTurnRunsWhileTheDialogIsOpen) {
    Rig r([](fixtures::AdventureSpec& story) {
        story.word("slow", 21, fixtures::WordType::Verb);
        story.entry(0, "slow", "_", "TIME 1 1 DONE");
    });
    r.h.Type("slow");
    QTimer& timeOut = r.h.window().TimerTimeOut;
    ASSERT_TRUE(timeOut.isActive());
    // A short wait, so that the test need not wait a whole second.
    timeOut.start(30);
    // Empties the output record so that the check after the dialog can prove that the main window
    // received no text while it was open.
    r.h.Since();
    r.WithDialog([&](frmZunAdvSettings& d) {
        EXPECT_FALSE(timeOut.isActive());
        const QString preview = d.RichTextBox1->Text();
        // Once a timer of the same interval, started after it, has run
        // out, the wait would have ended had it gone on.
        QTimer witness;
        witness.setSingleShot(true);
        QSignalSpy ranOut(&witness, &QTimer::timeout);
        // start(30) above also set the interval of timeOut, so the witness runs for 30 ms as well.
        // The long limit of the wait below covers a slow machine and does not lengthen a normal
        // run.
        witness.start(timeOut.interval());
        ASSERT_TRUE(ranOut.wait(30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(d.RichTextBox1->Text(), preview);
    });
    EXPECT_EQ(r.h.Since(), "");
    // After the dialog the wait goes on, and its turn prints in the window.
    EXPECT_TRUE(timeOut.isActive());
    // Polls every 20 ms for at most about 30 seconds. Since consumes the text it returns,
    // including the "[35]" that ends the loop, so the check afterwards reads the whole text box
    // instead.
    for (int waited = 0; waited < 30000 && !r.h.Since().contains("[35]"); waited += 20)
        QTest::qWait(20);
    EXPECT_TRUE(r.h.window().RichTextBox1->Text().contains("[35]"));
}

// What the game plays with, as far as the dialog can touch it.
struct LiveValues {
    bool soundOn, charSets, graphics;
    int32_t devNum;
    QString devName;
    int16_t voice0, volume0, base0;
    int32_t ink, paper;
    int16_t font, size;
    int32_t column;
    Output::CharsetRange lastPrinted;
    // The default comparison covers all members, so a value added to the struct is compared
    // without further code, provided that liveValues fills it.
    bool operator==(const LiveValues&) const = default;
};
// The braces fill LiveValues by position, so this list must follow the order of the members. The
// result is a copy, which stays as it was while the dialog works on the live objects. Voice,
// volume and base note are taken for channel 0 only.
LiveValues liveValues(AppContext& c) {
    const SoundState& s = c.state.sound;
    const Output& o = c.output;
    return {s.blnSoundOn, c.state.blnCharSets, c.state.blnGraphics, s.lngDevNum,
            s.strDevName, s.intChanVoice(0),   s.intChanVolume(0),  s.intChanBase(0),
            o.lngInk,     o.lngPaper,          o.intFontCode,       o.intFontSize,
            o.intColumn,  o.LastPrintedRange()};
}

TEST(SettingsDialogTest, ExitLeavesTheGameAsItWas) {
    struct Case {
        const char* name;
        const char* runMode;
        bool noPorts;
        std::function<void(frmZunAdvSettings&)> change;
    };
    const std::vector<Case> cases = {
        {"no MIDI device", "Engine", true, [](auto&) {}},
        {"sound page changes", "Engine", false,
         [](auto& d) {
             d.cboVoice->setCurrentIndex(7);
             d.hsVolume->setValue(20);
             d.chkOnOff->click();
         }},
        {"character sets toggled", "Hosted", false, [](auto& d) { d.chkCharSets->click(); }},
        {"font and size chosen", "Hosted", false,
         [](auto& d) {
             d.cboFont->setCurrentIndex(2);
             // This dialog is not shown, so the focus cannot leave the box and start its
             // validation. The test calls it directly, with cancel there to receive a refusal.
             bool cancel = false;
             d.cboFont_Validate(cancel);
             d.cboFontSize->setCurrentIndex(d.cboFontSize->findText("12"));
             d.cboFontSize_Validate(cancel);
         }},
        {"colour tried in the picker", "Hosted", false,
         [](auto& d) {
             // The picker blocks lblTextColor_Click until it closes, so the steps inside it are
             // queued first. The template keyword is needed because d has a deduced type in this
             // lambda and the compiler cannot tell that findChild is a template.
             QTimer::singleShot(0, [&d] {
                 auto* picker = d.template findChild<frmColors*>();
                 ASSERT_NE(picker, nullptr);
                 QTest::mouseClick(picker->Label1[2], Qt::LeftButton);
                 picker->CmdUpdate->click();
             });
             d.lblTextColor_Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.noPorts) r.rec->ports.clear();
        AppContext& ctx = r.h.ctx();
        // The game has sound on and prints in its own ink, paper, font and size.
        r.h.Type("look");
        ctx.state.sound.blnSoundOn = true;
        // A name unlike the "MIDI Mapper" that the sound page offers first. If the dialog left its
        // own device choice behind, this value would be lost.
        ctx.state.sound.strDevName = "Earlier Synth";
        ctx.output.DoInk(4);
        ctx.output.DoPaper(1);
        ctx.output.intFontCode = 3;
        ctx.output.intFontSize = 14;
        // Taken after the game's values are set and before the dialog is built, because building
        // and filling the dialog may already touch the shared output and sound state.
        const LiveValues before = liveValues(ctx);
        // The menu opens the dialog in its "Engine" mode, so only those cases go through
        // WithDialog and can check the status text of the main window. The hosted cases build the
        // dialog here, and it is destroyed before the comparison.
        if (QString(c.runMode) == "Engine") {
            r.WithDialog([&](frmZunAdvSettings& d) {
                if (c.noPorts) {
                    // The device cannot open: the page shows sound off.
                    EXPECT_FALSE(d.chkOnOff->isChecked());
                    EXPECT_EQ(d.chkOnOff->text(), "Sound OFF");
                }
                c.change(d);
                d.cmdExit[5]->click();
            });
            EXPECT_EQ(r.h.window().Status2->text(), "Sound ON");
        } else {
            frmZunAdvSettings d(r.Context(c.runMode));
            c.change(d);
            d.cmdExit[0]->click();
        }
        EXPECT_TRUE(liveValues(ctx) == before);
        // These lines name single values as well, so a failure says more than the comparison of
        // the whole struct, which prints no members.
        EXPECT_EQ(ctx.state.sound.strDevName, "Earlier Synth");
        EXPECT_EQ(ctx.output.lngInk, PaletteColor(4));
        EXPECT_EQ(ctx.output.intFontSize, 14);
        EXPECT_FALSE(ctx.state.blnCharSets);
        // The game goes on in its own window.
        r.h.Since();
        r.h.Type("hello");
        EXPECT_TRUE(r.h.Since().contains("[33]"));
    }
}

TEST(SettingsDialogTest, UpdateOnAnAdventureThatCannotBeWrittenSaysSoAndChangesNothing) {
    // The superuser writes read-only files; a player does not.
    if (!test::AsOrdinaryUser()) return;
    // Rig writes and opens the adventure in one step, which leaves no moment to make the file
    // read-only. This test therefore sets up the same parts by hand.
    test::TempFolder folder;
    const QString path = folder.file("cellar.zvd");
    fixtures::WriteAdventure(path, soundAdventure());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // The bytes are kept from before the game opens the file, so the final comparison covers
    // opening, the refused Update and closing.
    const QByteArray before = test::ReadAllBytes(path);
    {
        test::WindowHarness h;
        h.ctx().midi.UseDevice(std::make_unique<RecordingMidiOut>());
        h.Open(path);
        ASSERT_TRUE(h.dialogs().shown.empty()) << h.dialogs().shown[0].prompt.toStdString();
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* d = h.window().findChild<frmZunAdvSettings*>();
            ASSERT_NE(d, nullptr);
            ran = true;
            d->chkOnOff->click();
            d->cmdUpdate[5]->click();
            // Shown prompts are not cleared in between, so a count of one also proves that
            // switching the sound on gave no message of its own. ASSERT protects the access to
            // shown[0] that follows.
            ASSERT_EQ(h.dialogs().shown.size(), 1u);
            const QString said = h.dialogs().shown[0].prompt;
            EXPECT_EQ(h.dialogs().shown[0].title, "Error");
            EXPECT_TRUE(said.startsWith("'cellar.zvd' cannot be written")) << said.toStdString();
            EXPECT_TRUE(said.contains("nothing was changed")) << said.toStdString();
            // The player should read a message about the file, not the text of the database
            // statement that failed.
            EXPECT_FALSE(said.contains("UPDATE") || said.contains("SET ")) << said.toStdString();
            // The dialog stays open; Exit leaves the game as it was.
            EXPECT_TRUE(d->isVisible());
            d->cmdExit_Click();
        });
        h.window().mnuToolsSound->trigger();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(h.ctx().state.sound.blnSoundOn);
        EXPECT_EQ(h.window().Status2->text(), "Sound OFF");
        // The database is closed before the file is read again, so anything it would still write
        // on closing is part of the comparison.
        h.ctx().db.CloseDatabase();
    }
    EXPECT_EQ(test::ReadAllBytes(path), before);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

TEST(SettingsDialogTest, AMachineWithoutMidiIsToldOnceARun) {
    Rig r;
    r.rec->ports.clear();
    r.rec->problem = "No MIDI output can be used.";
    r.WithDialog([](frmZunAdvSettings&) {});
    EXPECT_EQ(r.Errors(), QStringList{"No MIDI output can be used."});
    r.WithDialog([](frmZunAdvSettings&) {});
    r.h.ctx().state.sound.blnSoundOn = true;
    r.h.Type("ring");
    // Three occasions have needed the device by now: two openings of the dialog and one BEEP. The
    // list still holds the single message from the first.
    EXPECT_EQ(r.Errors(), QStringList{"No MIDI output can be used."});
}

TEST(SettingsDialogTest, AGameWithSoundOnAMachineWithoutMidiIsToldOnce) {
    Rig r;
    r.rec->ports.clear();
    r.rec->problem = "No MIDI output can be used.";
    r.h.ctx().state.sound.blnSoundOn = true;
    r.h.Type("ring");
    EXPECT_EQ(r.Errors(), QStringList{"No MIDI output can be used."});
    // Sound is set on again so that the second "ring" also asks for the device, whatever the
    // failed first attempt did to the flag.
    r.h.ctx().state.sound.blnSoundOn = true;
    r.h.Type("ring");
    r.WithDialog([](frmZunAdvSettings&) {});
    EXPECT_EQ(r.Errors(), QStringList{"No MIDI output can be used."});
}

TEST(SettingsDialogTest, TheHelpTakesInputBesideTheOpenDialog) {
    Rig r;
    r.h.window().show();
    r.WithDialog([&](frmZunAdvSettings& d) {
        d.cmdHelp[5]->click();
        auto* help = r.h.window().findChild<HelpWindow*>();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(help->isVisible());
        EXPECT_TRUE(help->browser()->source().fileName() == "sound-setup.html")
            << help->browser()->source().toString().toStdString();
        // Neither the dialog nor its buttons lie under the help.
        const QRect helpArea = help->frameGeometry();
        // The buttons exist once per page, six pairs in all. Those on hidden pages have no place
        // on the screen, so only visible ones are compared with the help's area.
        for (int i = 0; i < 6; ++i)
            for (QWidget* b :
                 {static_cast<QWidget*>(d.cmdUpdate[i]), static_cast<QWidget*>(d.cmdExit[i])})
                if (b->isVisible()) {
                    EXPECT_FALSE(
                        helpArea.intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())));
                }
        EXPECT_FALSE(helpArea.intersects(d.frameGeometry()));
        // Keys reach the help through the window system while the dialog
        // is open: a blocked window would drop them.
        help->resize(200, 120);
        help->browser()->setFocus();
        QCoreApplication::processEvents();
        QScrollBar* bar = help->browser()->verticalScrollBar();
        // The check below needs something to scroll. The help was made 200 by 120 for that reason,
        // and this stops the test if the text fits all the same.
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(0);
        // The key goes to the window handle and not to the browser widget. Sent straight to the
        // widget, it would arrive even if the modal dialog blocked the help window.
        QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
        EXPECT_GT(bar->value(), 0);
        help->close();
    });
}

// On a screen with too little room beside and below the dialog, the help
// opened from it leaves its labels readable: the dialog moves aside.
TEST(SettingsDialogTest, TheHelpLeavesTheDialogsLabelsReadableOnASmallScreen) {
    Rig r;
    r.h.window().show();
    r.WithDialog([&](frmZunAdvSettings& d) {
        const QRect room = d.screen()->availableGeometry();
        const QRect frame = d.frameGeometry();
        // The test needs a tight screen. With less than 480 pixels to spare, a centred dialog has
        // less than 240 on either side, too little for the help to fit there without the dialog
        // moving.
        ASSERT_LT(room.width() - frame.width(), 2 * 240) << "a screen that is too narrow";
        // In the middle, near the bottom of the screen.
        d.move((room.width() - frame.width()) / 2, room.bottom() - frame.height() - 40);
        QCoreApplication::processEvents();
        d.cmdHelp[5]->click();
        auto* help = r.h.window().findChild<HelpWindow*>();
        ASSERT_NE(help, nullptr);
        const QRect helpArea = help->frameGeometry();
        EXPECT_TRUE(room.contains(helpArea));
        EXPECT_TRUE(room.contains(d.frameGeometry()));
        EXPECT_FALSE(helpArea.intersects(d.frameGeometry()));
        // Collects the texts of the labels under the help, so that a failure names them. Label
        // positions are mapped to screen coordinates because frameGeometry of a window is given in
        // those too.
        QStringList covered;
        for (QLabel* label : d.Frame[5]->findChildren<QLabel*>())
            if (label->isVisible() &&
                helpArea.intersects(QRect(label->mapToGlobal(QPoint()), label->size())))
                covered << label->text();
        EXPECT_TRUE(covered.isEmpty()) << covered.join(", ").toStdString();
        help->close();
    });
}

TEST(SettingsDialogTest, TheArrowKeysOnTheTabStripSwitchPagesWhereThePagesAreOffered) {
    struct Case {
        const char* runMode;
        std::vector<Qt::Key> keys;
        int page; // the tab selected and the only page shown afterwards
    };
    // "Engine" starts on page 5 and ignores the arrows. "Hosted" starts on page 0: Right, Right,
    // Left passes 1 and 2 and ends on 1, and three times Right ends on 3.
    const std::vector<Case> cases = {
        {"Engine", {Qt::Key_Left}, 5},
        {"Engine", {Qt::Key_Left, Qt::Key_Left, Qt::Key_Right}, 5},
        {"Hosted", {Qt::Key_Right}, 1},
        {"Hosted", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}, 1},
        {"Hosted", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.runMode) + " " + std::to_string(c.keys.size()));
        Rig r;
        frmZunAdvSettings d(r.Context(c.runMode));
        for (Qt::Key key : c.keys)
            QTest::keyClick(d.TabStrip1, key);
        EXPECT_EQ(d.TabStrip1->currentIndex(), c.page);
        EXPECT_EQ(d.intCurFrame, c.page);
        // All seven frames are checked, so exactly one page is left unhidden. isHidden is used
        // because the dialog is not shown, and isVisible would be false for every frame.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(d.Frame[i]->isHidden(), i != c.page) << i;
    }
}

// ---- the pages this program does not show, driven in the hosted mode ----

TEST(SettingsPagesTest, CharacterSetsSwitchTheFontListAndThePreview) {
    Rig r([](fixtures::AdventureSpec& story) {
        for (int set = 0; set < 3; ++set)
            story.character(set, 70, "0 0 0 0 0 0 0 0", QString("Set %1").arg(set));
    });
    frmZunAdvSettings d(r.Context("Hosted"));
    // Text mode: the rich-text preview shows the sample, centred.
    EXPECT_FALSE(d.RichTextBox1->isHidden());
    EXPECT_TRUE(d.Frame1->isHidden());
    EXPECT_TRUE(d.RichTextBox1->Text().trimmed().startsWith("<Color>"))
        << d.RichTextBox1->Text().toStdString();
    // The number of text fonts is remembered before switching. With character sets on, the list
    // holds the three sets of this story instead, and switching back must bring the old count
    // again.
    const int fonts = d.cboFont->count();
    ASSERT_GE(fonts, 2);

    d.chkCharSets->click();
    EXPECT_TRUE(r.h.ctx().state.blnCharSets);
    EXPECT_FALSE(d.Frame1->isHidden());
    EXPECT_TRUE(d.RichTextBox1->isHidden());
    EXPECT_EQ(d.cboFont->currentIndex(), 0);
    // Three sets were defined, and the entry at index 1 reads "1 - Set 1": the number of the set,
    // then the name given with its glyph.
    EXPECT_EQ(d.cboFont->count(), 3);
    EXPECT_EQ(d.cboFont->itemText(1), "1 - Set 1");
    for (int i = 0; i < d.cboFont->count(); ++i)
        EXPECT_TRUE(d.cboFont->itemText(i).contains(" - "));

    d.chkCharSets->click();
    EXPECT_FALSE(r.h.ctx().state.blnCharSets);
    EXPECT_EQ(d.cboFont->count(), fonts);
    EXPECT_EQ(d.cboFont->currentIndex(), 1);
    EXPECT_FALSE(d.RichTextBox1->isHidden());
    EXPECT_TRUE(d.cboFont->currentText().startsWith(QString::number(1) + " - "));
}

TEST(SettingsPagesTest, TheCharacterSetPreviewHasItsSizeAndShowsGlyphs) {
    Rig r([](fixtures::AdventureSpec& story) {
        // All codes from 17 to 127 get the same glyph, so the preview draws ink whichever letters
        // its sample text uses.
        for (int code = 17; code < 128; ++code)
            story.character(0, code, "255 129 129 129 129 129 129 255", "Boxes");
    });
    // The game plays in text mode; the preview switches to character sets.
    ASSERT_FALSE(r.h.ctx().state.blnCharSets);
    frmZunAdvSettings d(r.Context("Hosted"));
    d.show();
    d.TabStrip1->setCurrentIndex(2);
    d.chkCharSets->click();
    ASSERT_FALSE(d.lblColor->isHidden());
    EXPECT_EQ(d.lblColor->Height(), 1200);
    // Height and Width count 15 units to the pixel: 3600 / 15 = 240 and 1200 / 15 = 80, the pixel
    // size checked next. The engine's output height must use the same units.
    EXPECT_EQ(d.lblColor->Width(), 3600);
    EXPECT_EQ(d.lblColor->size(), QSize(240, 80));
    EXPECT_EQ(r.h.ctx().output.lngOutHeight, 1200);
    // The sample is drawn in the stored text colour.
    const QImage shown = d.lblColor->Image();
    const int32_t text = r.Stored("TextColor").CLng();
    // With equal colours the count below would take the background for drawn text and prove
    // nothing.
    ASSERT_NE(text, r.Stored("BackColor").CLng());
    // The stored number has red in its low byte, then green, then blue, while qRgb takes red
    // first. A stored 0x123456 thus becomes red 0x56, green 0x34 and blue 0x12.
    const QRgb ink = qRgb(text & 0xFF, (text >> 8) & 0xFF, (text >> 16) & 0xFF);
    int inked = 0;
    // Both sides are masked with 0xFFFFFF so that only the colour counts and not the alpha byte,
    // which the image and qRgb may set differently.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((shown.pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF)) ++inked;
    EXPECT_GT(inked, 50);
    d.cmdExit[2]->click();
    EXPECT_FALSE(r.h.ctx().state.blnCharSets);
}

TEST(SettingsPagesTest, ThePrintWidthStaysWithinThirtyAndEighty) {
    Rig r;
    frmZunAdvSettings d(r.Context("Hosted"));
    struct Case {
        QString typed;
        QString shown;
    };
    // The clamp acts at every keystroke, over the selected text.
    for (const Case& c : std::vector<Case>{{"9", "30"}, {"100", "80"}, {"wide", "30"}}) {
        // 50 lies within the range, so the clamp leaves it alone and each case starts from the
        // same text. Selecting it makes the first key replace it instead of adding to it.
        d.cboPrintWidth->setText("50");
        d.cboPrintWidth->selectAll();
        QTest::keyClicks(d.cboPrintWidth, c.typed);
        EXPECT_EQ(d.cboPrintWidth->text(), c.shown) << c.typed.toStdString();
    }
    d.cboPrintWidth->setText("");
    EXPECT_EQ(d.cboPrintWidth->text(), "30");
    // One step up from 75 reaches the limit of 80 and a second click stays there. At the other
    // end, two steps down from 35 stop at 30.
    d.cboPrintWidth->setText("75");
    d.UpDown1Up->click();
    EXPECT_EQ(d.cboPrintWidth->text(), "80");
    d.UpDown1Up->click();
    EXPECT_EQ(d.cboPrintWidth->text(), "80");
    d.cboPrintWidth->setText("35");
    d.UpDown1Down->click();
    d.UpDown1Down->click();
    EXPECT_EQ(d.cboPrintWidth->text(), "30");
}

TEST(SettingsPagesTest, ATivekAdventurePrintsThirtyTwoColumnsWhateverIsClicked) {
    Rig r([](fixtures::AdventureSpec& story) { story.type = "Tivek"; });
    ASSERT_EQ(r.h.ctx().state.strAdvType, "Tivek");
    {
        frmZunAdvSettings d(r.Context("Hosted"));
        d.show();
        // 32 lies inside the usual range of 30 to 80, so the clamp alone would let the buttons
        // move it. It has to stay fixed because of the adventure type, and Update must store that
        // same number.
        EXPECT_EQ(d.cboPrintWidth->text(), "32");
        QTest::mouseClick(d.UpDown1Up, Qt::LeftButton);
        QTest::mouseClick(d.UpDown1Up, Qt::LeftButton);
        QTest::mouseClick(d.UpDown1Down, Qt::LeftButton);
        EXPECT_EQ(d.cboPrintWidth->text(), "32");
        d.CmdUpdate_Click();
        EXPECT_TRUE(r.h.dialogs().shown.empty()) << r.Errors().join("|").toStdString();
    }
    EXPECT_EQ(r.Stored("defprintwidth").CLng(), 32);
}

TEST(SettingsPagesTest, ARefusedUpdateLeavesTheChoicesForTheNextUpdate) {
    Rig r;
    int chosen = -1;
    {
        frmZunAdvSettings d(r.Context("Hosted"));
        ASSERT_GE(d.cboFont->count(), 4);
        d.cboFont->setCurrentIndex(3);
        // Font entries read "code - name", and section takes the part before the first " - ". The
        // column stores this code and not the position in the list, so the code is what is
        // compared at the end.
        chosen = d.cboFont->currentText().section(" - ", 0, 0).toInt();
        bool cancel = false;
        d.cboFont_Validate(cancel);
        // The empty save name makes the first Update fail. The dialog stays in use, and the font
        // chosen before must still be selected and be written by the second Update.
        d.txtSaveName->setText("");
        d.CmdUpdate_Click();
        EXPECT_EQ(r.Errors(), QStringList{"Must have a Save Name"});
        EXPECT_EQ(d.cboFont->currentIndex(), 3);
        d.txtSaveName->setText("cellar");
        d.CmdUpdate_Click();
    }
    EXPECT_EQ(r.Stored("Font").CLng(), chosen);
    EXPECT_EQ(r.Stored("savename").CStr(), "cellar");
}

TEST(SettingsPagesTest, BoxesOfSeveralLinesTakeTabAsMovingOnAndStoreCrLf) {
    struct Case {
        const char* column;
        // A pointer to member lets one loop work on three different boxes; d.*c.box below picks
        // the box out of the dialog built for that case.
        QPlainTextEdit* frmZunAdvSettings::*box;
    };
    const std::vector<Case> cases = {
        {"author", &frmZunAdvSettings::txtAuthor},
        {"AdvDesc", &frmZunAdvSettings::txtAdvDesc},
        {"AdvContactInfo", &frmZunAdvSettings::txtContactInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Rig r;
        // A stored line break shows as a line of its own.
        r.Store(c.column, "Ann\r\nBee");
        {
            frmZunAdvSettings d(r.Context("Hosted"));
            d.show();
            d.TabStrip1->setCurrentIndex(4);
            QPlainTextEdit* box = d.*c.box;
            // The box turns the stored CR LF into a plain line feed. Update has to turn it back,
            // for the old break and for the one typed here, as the last check shows.
            EXPECT_EQ(box->toPlainText(), "Ann\nBee");
            box->setFocus();
            // The cursor of a freshly filled box is at its start, so without this the new line
            // would go in front of "Ann".
            box->moveCursor(QTextCursor::End);
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, "Cy");
            QTest::keyClick(box, Qt::Key_Tab);
            // If the box had taken Tab as text, a tab character would follow "Cy". The unchanged
            // text and the moved focus show together that Tab went on to another control.
            EXPECT_EQ(box->toPlainText(), "Ann\nBee\nCy");
            EXPECT_NE(d.focusWidget(), box);
            d.CmdUpdate_Click();
            EXPECT_TRUE(r.h.dialogs().shown.empty()) << r.Errors().join("|").toStdString();
        }
        EXPECT_EQ(r.Stored(c.column).CStr(), "Ann\r\nBee\r\nCy");
    }
}

TEST(SettingsPagesTest, ABoxIsCheckedWhenTheFocusLeavesIt) {
    struct Case {
        const char* name;
        int page;
        std::function<QWidget*(frmZunAdvSettings&)> box;
        QString typed;
        QString message;     // "" = accepted
        bool toExit = false; // the focus goes to Exit, not to the next box
    };
    // The boxes are line edits and a multi-line edit. The stated return type gives all three
    // lambdas the common type QWidget*, which the case table can hold.
    auto objects = [](frmZunAdvSettings& d) -> QWidget* { return d.txtMaxObjects; };
    auto saveName = [](frmZunAdvSettings& d) -> QWidget* { return d.txtSaveName; };
    auto desc = [](frmZunAdvSettings& d) -> QWidget* { return d.txtAdvDesc; };
    // 51 times "abcd " is 255 characters and the extra "a" makes 256, one over the limit. The case
    // that goes to Exit expects no message although 26 is too high, so a player can leave without
    // first correcting the box.
    const std::vector<Case> cases = {
        {"objects 26", 1, objects, "26", "Maximum value allowed is 25"},
        {"objects 20", 1, objects, "20", ""},
        {"objects 26 then Exit", 1, objects, "26", "", true},
        {"save name empty", 4, saveName, "", "Must have a Save Name"},
        {"description too long", 4, desc, QString("abcd ").repeated(51) + "a",
         "A maximum of 255 characters is allowed.\r\nYou have 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        frmZunAdvSettings d(r.Context("Hosted"));
        d.show();
        d.activateWindow();
        // A window that is not active has no keyboard focus, and the checks on leaving a box start
        // from the focus moving away.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        d.TabStrip1->setCurrentIndex(c.page);
        QWidget* box = c.box(d);
        box->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(d.focusWidget(), box);
        // The two kinds of box are emptied in different ways. The line edit deletes its selected
        // text as a user would, so the case with nothing typed still counts as an edit.
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->selectAll();
            line->del();
        } else {
            qobject_cast<QPlainTextEdit*>(box)->clear();
        }
        QTest::keyClicks(box, c.typed);
        if (c.toExit)
            d.cmdExit[c.page]->setFocus(Qt::MouseFocusReason);
        else
            QTest::keyClick(box, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(r.h.dialogs().shown.empty()) << r.Errors().join("|").toStdString();
            EXPECT_NE(d.focusWidget(), box);
        } else {
            EXPECT_EQ(r.Errors(), QStringList{c.message});
            // The focus stays in the refused box.
            EXPECT_EQ(d.focusWidget(), box);
        }
    }
}

TEST(SettingsPagesTest, UpdateRefusesAnEmptyFontOrSizeOnTheShownPage) {
    struct Case {
        const char* name;
        std::function<void(frmZunAdvSettings&)> change;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no size", [](auto& d) { d.cboFontSize->setCurrentIndex(-1); }, "No font size is set"},
        {"no font", [](auto& d) { d.cboFont->setCurrentIndex(-1); }, "No font is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        bool closed = false;
        {
            frmZunAdvSettings d(r.Context("Hosted"));
            c.change(d);
            // Counts as closed only if the dialog reports that it finished. Update must leave it
            // open when the list has no selection, so that the choice can still be made.
            QObject::connect(&d, &QDialog::finished, [&] { closed = true; });
            d.CmdUpdate_Click();
        }
        EXPECT_FALSE(closed);
        EXPECT_EQ(r.Errors(), QStringList{c.message});
    }
}

TEST(SettingsPagesTest, AChosenFontSizeAndColoursAreSaved) {
    Rig r;
    {
        frmZunAdvSettings d(r.Context("Hosted"));
        d.show();
        const int size = d.cboFontSize->findText("12");
        // findText returns -1 when the size is not in the list, and selecting -1 would clear the
        // box and make Update refuse for a different reason.
        ASSERT_GE(size, 0);
        d.cboFontSize->setCurrentIndex(size);
        d.cboFont->setCurrentIndex(2);
        // The colour picker opens from the paper field; Red is chosen.
        bool picked = false;
        QTimer::singleShot(0, [&] {
            auto* picker = d.findChild<frmColors*>();
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->windowTitle(), "Set Color for Paper");
            QTest::mouseClick(picker->Label1[2], Qt::LeftButton);
            picker->CmdUpdate->click();
            picked = true;
        });
        QTest::mouseClick(d.lblBackColor, Qt::LeftButton);
        // Shows that the click on the paper field really opened the picker and that the steps
        // inside it ran to the end, since a failed ASSERT there leaves only the lambda.
        EXPECT_TRUE(picked);
        d.CmdUpdate_Click();
        EXPECT_TRUE(r.h.dialogs().shown.empty()) << r.Errors().join("|").toStdString();
    }
    EXPECT_EQ(r.Stored("FontSize").CLng(), 12);
    // The font was chosen by position 2 and happens to have code 2; the size is stored as the
    // number shown in its list.
    EXPECT_EQ(r.Stored("Font").CLng(), 2);
    EXPECT_EQ(r.Stored("BackColor").CLng(), PaletteColor(2));
    // The engine prints into its own window again.
    EXPECT_EQ(r.h.ctx().output.rtbOutput, r.h.window().RichTextBox1);
}

// A screen reader names every control of the pages the authoring tool
// shows, the previews among them, and every colour is chosen from the
// keyboard: Space opens the picker from its field, Tab reaches each colour
// and Space chooses it.
TEST(SettingsPagesTest, EveryControlHasANameAndTheColoursAreChosenFromTheKeyboard) {
    Rig r;
    frmZunAdvSettings d(r.Context("Hosted"));
    // A widget without an accessibility interface yields an empty name, so it is listed as unnamed
    // like one whose name is missing.
    const auto name = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name) : QString();
    };
    QStringList unnamed;
    for (int page = 0; page < 6; ++page)
        for (QWidget* w : d.Frame[page]->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && name(w).trimmed().isEmpty())
                unnamed << QStringLiteral("%1 on page %2")
                               .arg(w->metaObject()->className())
                               .arg(page + 1);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // These controls are checked by name as well, because the loop above sees only widgets that
    // take the focus by Tab. The casts give the list one element type.
    for (QWidget* w :
         {static_cast<QWidget*>(d.cboPrintWidth), static_cast<QWidget*>(d.UpDown1Up),
          static_cast<QWidget*>(d.UpDown1Down), static_cast<QWidget*>(d.txtMaxWeight),
          static_cast<QWidget*>(d.RichTextBox1->view()), static_cast<QWidget*>(d.lblColor)})
        EXPECT_FALSE(name(w).isEmpty()) << w->metaObject()->className();
    EXPECT_EQ(name(d.txtMaxWeight), "Maximum Weight:");
    EXPECT_EQ(name(d.cboPrintWidth), "Print Width:");

    d.show();
    d.TabStrip1->setCurrentIndex(2);
    ASSERT_TRUE(d.lblBackColor->isVisible());
    EXPECT_TRUE(d.lblBackColor->focusPolicy() & Qt::TabFocus);
    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto* picker = d.findChild<frmColors*>();
        ASSERT_NE(picker, nullptr);
        (void)QTest::qWaitForWindowActive(picker);
        // The keyboard starts on the colour in force.
        EXPECT_EQ(QApplication::focusWidget(), picker->Label1[picker->ColorIndexChosen() % 8]);
        // Tab goes round every colour and the three buttons.
        QSet<QWidget*> reached;
        // Starts the round from a known place, since the picker puts the focus on the colour in
        // force when it opens.
        picker->Label1[0]->setFocus();
        // Eight colours and three buttons make 11 stops, so 12 steps go once round and one
        // further. Each widget is noted before Tab moves on, so the starting colour is included.
        for (int i = 0; i < 12; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QPushButton* colour : picker->Label1)
            EXPECT_TRUE(reached.contains(colour)) << colour->text().toStdString();
        picker->Label1[4]->setFocus();
        QTest::keyClick(picker->Label1[4], Qt::Key_Space);
        EXPECT_EQ(picker->ColorIndexChosen(), 4);
        // The visible text separates its two lines with CR LF, as the picker test checks. The name
        // given to a screen reader must have a plain line feed in its place.
        EXPECT_FALSE(name(picker->Label2).contains(QLatin1Char('\r')));
        EXPECT_EQ(name(picker->Label2),
                  "Current Color is " + ColorNameOfIndex(4) + "\nClick the Color to Change");
        picker->CmdUpdate->setFocus();
        QTest::keyClick(picker->CmdUpdate, Qt::Key_Space);
        picked = true;
    });
    d.lblBackColor->setFocus();
    QTest::keyClick(d.lblBackColor, Qt::Key_Space);
    EXPECT_TRUE(picked);
    EXPECT_EQ(d.intFormColor, PaletteColor(4));
}

TEST(ColourPickerTest, StartsFromTheColourHandedInAndReturnsOnlyOnUpdate) {
    Rig r;
    const Output& out = r.h.ctx().output;
    struct Case {
        int16_t kind;
        int32_t in;
        std::optional<int> click; // a label clicked before closing
        bool update;
        int32_t out;
        QString caption;
    };
    const int32_t offPalette = 0x123456;
    // A colour outside the palette falls back to index 0 for ink, which is kind 1, and to index 7
    // for paper, which is kind 2. In the case that clicks label 5 but leaves by Exit, the caller's
    // colour 3 must remain.
    const std::vector<Case> cases = {
        {1, PaletteColor(10), std::nullopt, true, PaletteColor(10), "Set Color for Ink"},
        {1, offPalette, std::nullopt, true, PaletteColor(0), "Set Color for Ink"},
        {2, offPalette, std::nullopt, true, PaletteColor(7), "Set Color for Paper"},
        {2, PaletteColor(3), 5, false, PaletteColor(3), "Set Color for Paper"},
        {1, PaletteColor(3), 5, true, PaletteColor(5), "Set Color for Ink"},
    };
    for (const Case& c : cases) {
        // The picker writes its result into the variable it is given, so the values are copied out
        // of the constant case first. colour then shows what came back.
        int16_t kind = c.kind;
        int32_t colour = c.in;
        frmColors picker(out, kind, colour, {});
        EXPECT_EQ(picker.windowTitle(), c.caption);
        QStringList names;
        for (QPushButton* l : picker.Label1)
            names << l->text();
        EXPECT_EQ(names.join(","), "Black,Blue,Red,Magenta,Green,Cyan,Yellow,White");
        if (c.click) {
            QTest::mouseClick(picker.Label1[*c.click], Qt::LeftButton);
            EXPECT_EQ(picker.Label2->text(), "Current Color is " + ColorNameOfIndex(*c.click) +
                                                 "\r\nClick the Color to Change");
        }
        (c.update ? picker.CmdUpdate : picker.cmdExit)->click();
        EXPECT_EQ(colour, c.out);
    }
}

TEST(SettingsPagesTest, PicturesAreStoredRelativeToTheGamesFolder) {
    Rig r;
    const QString game = r.folder.path();
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QDir(game).mkpath("pics");
    pixel.save(game + "/room.png");
    pixel.save(game + "/pics/about.png");
    // A sibling folder whose name begins with the game folder's name.
    const QString sibling = game + "2";
    // With a game folder /tmp/a the sibling is /tmp/a2. A plain comparison of the beginnings would
    // take /tmp/a2/far.png for a file inside the game folder.
    QDir().mkpath(sibling);
    pixel.save(sibling + "/far.png");
    test::ScriptedDialogs& dialogs = r.h.dialogs();
    {
        frmZunAdvSettings d(r.Context("Hosted"));
        dialogs.fileDialogs.clear();
        // The scripted file dialogs take these answers in order, one for each dialog opened: first
        // the room picture, then the about picture. Paths below the folder are kept with a
        // backslash, as "pics\about.png".
        dialogs.files = {game + "/room.png", game + "/pics/about.png"};
        d.cmdGetPic->click();
        d.cmdGetAbout->click();
        EXPECT_EQ(d.DefPicPath(), "room.png");
        EXPECT_EQ(d.AboutPicPath(), "pics\\about.png");
        EXPECT_FALSE(d.Image1->pixmap().isNull());
        EXPECT_EQ(dialogs.fileDialogs[0].title, "Load Room Picture");
        // Browse starts in the game's folder.
        EXPECT_EQ(QDir::cleanPath(dialogs.fileDialogs[0].fileName), QDir::cleanPath(game));
        EXPECT_EQ(dialogs.fileDialogs[1].title, "Load About Adventure Picture");

        // Outside: No keeps everything; Yes copies it into the folder; a
        // second folder change is refused.
        dialogs.files = {sibling + "/far.png"};
        dialogs.answers = {mb::No};
        d.cmdGetPic->click();
        EXPECT_EQ(d.DefPicPath(), "room.png");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, "The Picture must be at or below the directory of "
                                           "the game\r\nWould you like to copy it there");
        // The first path answers the open dialog and the second the one that asks where to put the
        // copy. As the second is outside the game folder again, the command stops and the old
        // picture stays.
        dialogs.files = {sibling + "/far.png", sibling + "/far.png"};
        dialogs.answers = {mb::Yes};
        d.cmdGetPic->click();
        EXPECT_EQ(dialogs.shown.back().prompt,
                  "You changed the parent directory again. Command aborted.");
        EXPECT_EQ(d.DefPicPath(), "room.png");
        // Here the copy is directed into pics under a new name. The second dialog suggests the
        // original name, far.png, but the path that is kept and the file that is written follow
        // the answer, near.png.
        dialogs.files = {sibling + "/far.png", game + "/pics/near.png"};
        dialogs.answers = {mb::Yes};
        d.cmdGetPic->click();
        EXPECT_EQ(dialogs.fileDialogs.back().fileName, "far.png");
        EXPECT_EQ(d.DefPicPath(), "pics\\near.png");
        EXPECT_TRUE(QFileInfo::exists(game + "/pics/near.png"));

        // Unchecking the pictures clears keeping them in the database.
        d.chkGraphics->setChecked(true);
        // setChecked changes the box without the clicked signal, so both boxes can be set up
        // freely. The click that follows unchecks the pictures and must clear this box; clicking
        // once more turns the pictures on but does not bring it back.
        d.chkGraphicInDB->setChecked(true);
        d.chkGraphics->click();
        EXPECT_FALSE(d.chkGraphicInDB->isChecked());
        d.chkGraphics->click();
        EXPECT_FALSE(d.chkGraphicInDB->isChecked());
        dialogs.shown.clear();
        d.CmdUpdate_Click();
    }
    EXPECT_EQ(r.Stored("defpicloc").CStr(), "pics\\near.png");
    EXPECT_EQ(r.Stored("defpickey").CStr(), "Default");
    EXPECT_EQ(r.Stored("AdvPicLoc").CStr(), "pics\\about.png");
    // The sibling folder lies beside the temporary folder and not inside it, so it is not removed
    // together with it.
    QDir(sibling).removeRecursively();
}

} // namespace
