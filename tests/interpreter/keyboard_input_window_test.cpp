// SPDX-License-Identifier: MIT
#include "data/string_routines.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"
#include "output/output.h"
#include "platform/widgets/picture_box.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace vostry {
namespace {

// A cellar with a lamp, a question and a script player. The prompt is ">".
fixtures::AdventureSpec cellar(bool charSets, const QString& cursor) {
    fixtures::AdventureSpec story;
    story.type = QStringLiteral("ZUN");
    story.charSets = charSets;
    story.fontSize = 8; // glyph cells of 96 twips, painted at their own size
    story.word("GET", 20, fixtures::WordType::Verb);
    story.word("LOOK", 22, fixtures::WordType::Verb);
    story.word("ASK", 40, fixtures::WordType::Verb);
    story.word("PLAY", 41, fixtures::WordType::Verb);
    story.word("LAMP", 60, fixtures::WordType::Noun);
    story.word("AND", 5, fixtures::WordType::Conjunction);
    // In text mode, long enough to page through.
    QString cellar = QStringLiteral("A cellar.");
    // The loop runs in text mode alone. Its 200 extra lines make the text taller than the view,
    // which the paging test needs for a scroll range. In character-set mode the description stays
    // at one line.
    for (int i = 0; i < 200 && !charSets; ++i)
        cellar += QStringLiteral("\r\nCobwebs.");
    story.location(0, cellar);
    story.object("A lamp", "LAMP", "", 0);
    // Blanks messages 0 to 53 first, so that output the tests do not expect stays empty. The calls
    // below then fill in the few texts that matter, so this loop has to run before them.
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString());
    // Messages 2 to 5 share one text, so the output is the same whichever of them the engine
    // shows.
    story.sysmess(2, "Now?").sysmess(3, "Now?").sysmess(4, "Now?").sysmess(5, "Now?");
    story.sysmess(12, "Sure?").sysmess(30, "Y").sysmess(31, "N");
    // Stored as an entity. The tests find it on the screen as a plain ">".
    story.sysmess(33, "&gt;");
    // The text shown behind the typed line in character-set mode. An empty string leaves the cell
    // there blank.
    story.sysmess(34, cursor);
    story.entry(0, "GET", "LAMP", "AUTOG DONE");
    story.entry(0, "LOOK", "_", "DESC");
    story.entry(0, "ASK", "_", "QUIT DONE");
    story.entry(0, "PLAY", "_", "SCRIPT 2");
    // Glyphs told apart by the row of their one set pixel (at the left).
    story.character(0, 'A', "128 0 0 0 0 0 0 0");
    story.character(0, 'B', "0 128 0 0 0 0 0 0");
    story.character(0, '-', "0 0 0 0 0 0 0 128");
    return story;
}

// Drives the real window with the cellar adventure. A test types through Keys() and Enter(), then
// compares the engine state with the output. Since() hands out the output that came after its
// previous call.
class Typist : public test::WindowHarness {
  public:
    Typist(bool charSets, const QString& cursor = QString()) {
        fixtures::WriteAdventure(path_, cellar(charSets, cursor));
        Open(path_);
        // Drops the description and the first prompt, so the first Since() in a test returns just
        // what its own keys produced.
        Since();
    }

    // Types the keys without Enter: "\b" is Backspace, "\x7f" the Delete key,
    // "\t" the Tab key; everything else is typed as text.
    void Keys(const QString& keys) {
        // The branch order matters: Delete is character 127 and would pass the test for plain
        // characters below 128, so it is picked out earlier. A letter such as "ß" (223) reaches
        // the last branch and travels as the text of an unknown key.
        for (QChar c : keys) {
            if (c == u'\b')
                QTest::keyClick(target(), Qt::Key_Backspace);
            else if (c == QChar(0x7f))
                press(Qt::Key_Delete, QString(c));
            else if (c == u'\t')
                press(Qt::Key_Tab, QString(c));
            else if (c.unicode() < 128)
                QTest::keyClicks(target(), QString(c));
            else
                press(Qt::Key_unknown, QString(c));
        }
    }
    // A key with the text it types, as a keyboard sends it (Delete types
    // character 127, a letter of another keyboard its letter).
    void press(int key, const QString& text) {
        // sendEvent delivers at once and does not take ownership, so the events can live on the
        // stack and their effect is in place when the function returns.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target(), &down);
        QCoreApplication::sendEvent(target(), &up);
    }
    // The output control of the adventure's mode, which takes the keys.
    QWidget* target() {
        // Chosen anew on each call from the loaded adventure's mode. The cast gives both arms of
        // the conditional one pointer type.
        return ctx().state.blnCharSets ? static_cast<QWidget*>(window().txtStatus)
                                       : window().RichTextBox1->view();
    }
    void Enter() { QTest::keyClick(target(), Qt::Key_Return); }
    EngineState& st() { return ctx().state; }
    QString file(const QString& name) const { return folder_.file(name); }

    // What the glyph cell at (x, y) twips shows: 'A', 'B', '-' or ' '.
    char Cell(double x, double y) {
        // There are 15 twips to a pixel, so 100 twips (6.67) reads pixel 7. The paper colour is
        // sampled at (4, 4) inside the cell, where none of the three glyphs has a pixel. Rows 0, 1
        // and 7 of the left column then tell the glyphs apart, and a cell with none of them set is
        // blank.
        const QImage& image = window().txtStatus->Image();
        const int px = static_cast<int>(std::lround(x / 15)),
                  py = static_cast<int>(std::lround(y / 15));
        const QRgb paper = image.pixel(px + 4, py + 4);
        if (image.pixel(px, py) != paper) return 'A';
        if (image.pixel(px, py + 1) != paper) return 'B';
        if (image.pixel(px, py + 7) != paper) return '-';
        return ' ';
    }
    // True once a message box has been recorded, whatever it says. The file choices queued for a
    // dialog do not count.
    bool ProgramEndedWithAMessage() const {
        return !const_cast<Typist*>(this)->dialogs().shown.empty();
    }

  private:
    test::TempFolder folder_;
    // Built from folder_, so it must stay declared after it.
    QString path_ = folder_.file(QStringLiteral("cellar.zvd"));
};

TEST(KeyboardInputWindow, TheEchoAndTheCommandAgreeWhateverIsTyped) {
    // In the first case the "x" is typed and rubbed out, so neither the command nor the echo may
    // keep it. In the last, "ß" and "µ" have no capital in the code page and stay as they are,
    // while "ÿ" becomes "Ÿ".
    const struct {
        const char* what;
        QString keys;
        QString command;
    } cases[] = {
        {"Backspace rubs out the echo too", "get oilx\b", "GET OIL"},
        {"Backspace on an empty line keeps the prompt", "\b\bget lamp", "GET LAMP"},
        {"Delete and Tab type nothing", QStringLiteral("get\x7f lamp\t"), "GET LAMP"},
        {"letters of the code page become capitals", QStringLiteral("größe ÿšœ µ"),
         QStringLiteral("GRÖßE ŸŠŒ µ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Typist t(false);
        t.Keys(c.keys);
        EXPECT_EQ(t.st().strCommands, c.command);
        EXPECT_EQ(t.Since(), c.command);
        // Looks at the whole text as well, because a Backspace too many would eat the prompt
        // without changing the command.
        EXPECT_TRUE(t.Text().endsWith(">" + c.command)) << t.Text().toStdString();
    }
}

// AND splits the line: ASK puts its question while LOOK waits in strCommands. The answer is
// collected in strAnswer, so Backspace must shorten that one. Applied to the queue it would leave
// "LOO".
TEST(KeyboardInputWindow, BackspaceInAnAnswerKeepsTheQueuedSentences) {
    Typist t(false);
    t.Keys("ask and look");
    t.Enter();
    ASSERT_NE(t.st().Flag(flag::WaitingForInput), 0);
    EXPECT_EQ(t.st().strCommands, "LOOK");
    t.Since();
    t.Keys("yx\b");
    EXPECT_EQ(t.st().strAnswer, "Y");
    EXPECT_EQ(t.st().strCommands, "LOOK");
    EXPECT_EQ(t.Since(), "Y");
}

TEST(KeyboardInputWindow, ALineHoldsAtMostTheCapAndPlaysWithoutEnding) {
    Typist t(false);
    // Types 50 characters more than a line holds. The surplus must be dropped from the command and
    // from the echo alike.
    t.Keys(QString(kMaxLineLength + 50, u'a'));
    EXPECT_EQ(t.st().strCommands, QString(kMaxLineLength, u'A'));
    EXPECT_TRUE(t.Text().endsWith(">" + QString(kMaxLineLength, u'A')));
    t.Enter();
    EXPECT_FALSE(t.ProgramEndedWithAMessage());

    // A script line far past the 16-bit limits is cut to the cap as well.
    const QString script = t.file("long.scr");
    // 40000 is above 32767, the largest 16-bit Integer.
    test::WriteAllBytes(script, ">>GET " + QByteArray(40000, 'x') + "\r\n");
    // Queued before PLAY is entered, because the script command asks for its file through the
    // dialog.
    t.dialogs().files.push_back(script);
    t.Keys("play");
    t.Enter();
    t.Since();
    t.window().Toolbar1_ButtonClick(QStringLiteral("Next"));
    EXPECT_FALSE(t.ProgramEndedWithAMessage());
    const QString echo = t.Since();
    // "GET " uses four characters of the cap, which leaves kMaxLineLength - 4 for the "x". The
    // leading ">>" is not counted, and the line end in the expected text proves that nothing
    // follows the cut.
    EXPECT_TRUE(echo.contains(">>Read:>>GET " + QString(kMaxLineLength - 4, u'x') + "\r\n"))
        << echo.left(80).toStdString();
}

TEST(KeyboardInputWindow, TheFirstLineAfterAToolbarClickPlays) {
    Typist t(false);
    const QString adventure = t.ctx().db.strDBPath;
    for (const char* button : {"LoadAdv", "Next"}) {
        // Only the load button asks for a file. A name queued for "Next" would stay unused.
        if (QLatin1String(button) == QLatin1String("LoadAdv"))
            t.dialogs().files.push_back(adventure);
        t.window().Toolbar1_ButtonClick(QString::fromLatin1(button));
        t.Keys("get lamp");
        t.Enter();
        EXPECT_EQ(t.st().ObjectLocation(0), 254) << button;
        EXPECT_TRUE(t.st().strCommands.isEmpty()) << button;
        // Puts the lamp back in the cellar. Otherwise the 254 from the first button would satisfy
        // the check for the second, even if its command was never played.
        t.st().intObjects(0, 0, 0) = 0;
    }
}

TEST(KeyboardInputWindow, PagingKeysScrollTheTextAndLeaveTheInputAlone) {
    Typist t(false);
    t.Keys("ge");
    // Lets the pending layout events run, so the scroll bar has its final range before it is
    // measured.
    QCoreApplication::processEvents();
    auto* view = static_cast<QAbstractScrollArea*>(t.window().RichTextBox1->view());
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int caret = t.window().RichTextBox1->SelStart();
    ASSERT_EQ(bar->value(), bar->maximum());
    // The order is part of the test. Page Down follows Ctrl+Home, so it has room to move and still
    // ends above the bottom. The last Ctrl+Home leaves the view at the start, from where typing
    // has to find its way back.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected; // -1: below the end, 0: the start, 1: the end
    } keys[] = {
        {Qt::Key_PageUp, Qt::NoModifier, -1},   {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_PageDown, Qt::NoModifier, -1}, {Qt::Key_End, Qt::ControlModifier, 1},
        {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        const int before = bar->value();
        QTest::keyClick(view, k.key, k.modifiers);
        if (k.expected == 0) {
            EXPECT_EQ(bar->value(), 0);
        } else if (k.expected == 1) {
            EXPECT_EQ(bar->value(), bar->maximum());
        } else {
            EXPECT_NE(bar->value(), before);
            EXPECT_LT(bar->value(), bar->maximum());
        }
        EXPECT_EQ(t.st().strCommands, "GE");
        EXPECT_EQ(t.window().RichTextBox1->SelStart(), caret);
    }
    // Typing goes on at the end of the text.
    t.Keys("t lamp");
    // "ge" from before the paging and "t lamp" from after it must join into one command.
    t.Enter();
    EXPECT_EQ(t.st().ObjectLocation(0), CARRIED);
}

// Character-set mode: the echo is painted glyph by glyph after the prompt.
TEST(KeyboardInputWindow, CharacterSetEchoTypesRubsOutAndHoldsALongLine) {
    for (const QString& cursor : {QStringLiteral("-"), QString()}) {
        SCOPED_TRACE(cursor.toStdString());
        Typist t(true, cursor);
        Output& out = t.ctx().output;
        const double step = out.intTwipsX + out.intCharSize;
        // The pen position before any key is the first cell after the prompt. It is kept here
        // because the echo moves it.
        const double x0 = out.picOutput->CurrentX(), y0 = out.picOutput->CurrentY();
        const char shownCursor = cursor.isEmpty() ? ' ' : '-';

        t.Keys("ab");
        EXPECT_EQ(t.st().strCommands, "AB");
        EXPECT_EQ(t.Cell(x0, y0), 'A');
        EXPECT_EQ(t.Cell(x0 + step, y0), 'B');
        EXPECT_EQ(t.Cell(x0 + 2 * step, y0), shownCursor);

        t.Keys("\b");
        EXPECT_EQ(t.st().strCommands, "A");
        EXPECT_EQ(t.Cell(x0, y0), 'A');
        EXPECT_EQ(t.Cell(x0 + step, y0), shownCursor);
        // The cell that held the cursor before the Backspace must be blank again, or a trail of
        // cursors would remain.
        EXPECT_EQ(t.Cell(x0 + 2 * step, y0), ' ');
        t.Keys("b");
        EXPECT_EQ(t.Cell(x0 + step, y0), 'B');
        EXPECT_EQ(t.Cell(x0 + 2 * step, y0), shownCursor);
        // Four Backspaces for two letters: the surplus ones must stop at the prompt.
        t.Keys("\b\b\b\b");
        EXPECT_EQ(t.st().strCommands, "");
        EXPECT_EQ(t.Cell(x0, y0), shownCursor);

        // A line far wider than the print width wraps and never overflows.
        t.Keys(QString(600, u'b'));
        EXPECT_EQ(t.st().strCommands, QString(600, u'B'));
        EXPECT_GT(out.picOutput->CurrentY(), y0);
        EXPECT_FALSE(t.ProgramEndedWithAMessage());
        t.Enter();
        EXPECT_FALSE(t.ProgramEndedWithAMessage());
        EXPECT_TRUE(t.st().strCommands.isEmpty());
        EXPECT_TRUE(t.st().blnInputEnabled);
    }
}

} // namespace
} // namespace vostry
