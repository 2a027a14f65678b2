// SPDX-License-Identifier: MIT
#pragma once

#include "output/output.h"

#include <QPointF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vostry {

class AppContext;
class UpgradeWindows;
class WindowHooks;
namespace upgrade {
class OpenCheck;
}
namespace db {
class ReadingTransaction;
}

// The part of the main window that plays: loading an adventure, the turn
// loops of both dialect families, the keyboard input and the time-out. It
// runs headless against a WindowHooks; the window forwards its events here.
class Engine {
  public:
    Engine(AppContext& context, WindowHooks& window);

    AppContext& context() { return ctx_; }
    WindowHooks& window() { return window_; }

    // ---- opening and loading ----
    // Opens the adventure database at path (everything after the file
    // dialog): closes an open one, moves the current folder, prepares table
    // access, brings the schema up to date, derives the password and loads.
    // Unless the record of checked files vouches for the file as it is now,
    // every page of it is read and checked on a thread of its own while the
    // schema's tests only read; nothing is written to the file, no window of
    // the upgrade is shown and nothing of the adventure is shown or played
    // before the check's verdict, and a file the check does not find sound
    // (damaged, cut short, without an adventure, or not checkable now) is
    // refused with the check's message, as if it had never been opened. A
    // file that cannot be made ready (it needs a change and cannot be
    // written, or its condacts are damaged) is refused with a message box
    // titled "Error", and the engine goes on without an adventure. A file
    // this open checked, whose chain found nothing to do and whose load
    // succeeded, is recorded as checked.
    void OpenAdventure(const QString& path);
    // The first stage of the schema upgrade chain, for the open's check
    // where there is one (see RunUpgradeChain).
    void UpgradeDB1To10(upgrade::OpenCheck* check = nullptr);
    // Refuses a condacts table that gives a condact a parameter count other
    // than 0, 1 or 2 (a damaged database), naming the condact.
    void CheckCondActs();
    // Reads the open adventure into the engine state and plays the first turn.
    void Initialize();
    bool Loaded() const { return loaded_; }

    // ---- the turn loops ----
    void ZunProcessLoop(int16_t& SkipToProcNum, int16_t& EntryNo, int16_t& CANo);
    void TivekProcessLoop(int16_t& SkipToProcNum, int16_t& EntryNo, int16_t& CANo);
    // The loop of the adventure's dialect.
    void ProcessLoop(int16_t SkipToProcNum, int16_t EntryNo, int16_t CANo);
    void Resume();

    // ---- keyboard input ----
    // A key typed into the output (text mode); returns the key to show, or
    // 0 when it is swallowed.
    int16_t RichTextBox1_KeyPress(int16_t KeyAscii);
    void RichTextBox1_Validate();
    // A key typed in character-set mode.
    int16_t txtStatus_KeyPress(int16_t KeyAscii);
    void ProcessInput();
    void TimerTimeOut_Timer();
    // Splits strCommands into sentences at conjunctions and separators.
    void SplitSentences();
    // What the player is told when another program's hold on the adventure
    // file kept `what` ("the time-out", a command in quotes) from running;
    // a typed line stays typed, for Enter to carry it out.
    static QString InUseMessage(const QString& file, const QString& what, bool typed = false);

    // ---- script playback ----
    // The toolbar's "Next": plays the next command line of the input script.
    void DoNextScript();

    bool blnToolBarClick = false;
    // True while a turn (or a load) runs.
    bool Busy() const { return busy_ > 0; }
    // Input may start or feed a turn: an adventure is loaded, no turn runs,
    // and the game has not ended.
    bool AcceptsInput() const;
    bool GameOver() const { return gameOver_; }

  private:
    // Marks the engine busy while a turn, a load or a played line runs, so
    // that input arriving meanwhile (a yielded wait lets events in) starts
    // no second turn.
    class BusyScope {
      public:
        explicit BusyScope(Engine& e) : e_(e) { ++e_.busy_; }
        ~BusyScope() { --e_.busy_; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

      private:
        Engine& e_;
    };

    // The buffer keys go to: the answer while a table waits for one, else
    // the command line.
    QString& typedBuffer();
    // A typed line as a message names it.
    static QString commandNamed(const QString& typed);
    // Takes the adventure's read lock for a command before the command
    // changes anything, waiting for another program that holds the file
    // for the busy time-out: the lock is held, and the whole command reads
    // one state of the file, until `lock` goes. Where the wait runs out,
    // the player is told that `what` was not carried out and false comes
    // back: nothing of the game has changed.
    bool lockForCommand(std::optional<db::ReadingTransaction>& lock, const QString& what,
                        bool typed = false);
    // Where the cursor lies when it is the last thing painted on the picture
    // box (character-set mode); nothing otherwise.
    std::optional<Output::CharsetRange> cursorOnBox();
    // Paints blank cells over a range of the picture box.
    void eraseRange(const Output::CharsetRange& range);
    // A line break inside a typed or played line of input is a blank
    // between its words.
    static void linesToBlanks(QString& line);
    void restartTimeOut();
    void stopTimeOutFor(int bit);
    void startStage(int16_t s);
    bool runStage(int16_t s);
    bool nextSentence(bool older);
    void endOfGame();
    // Reads the open adventure into the engine state and readies the window
    // for it: everything of Initialize but the first turn.
    void load();
    // Describes the first location and runs the first turn's tables, up to
    // the first prompt or question.
    void playFirstTurn();
    // Puts the engine and its window back as they are at the start, with no
    // adventure, after an open that failed once the load had begun.
    void backToStart();
    void sentenceTrace(bool older);
    bool verbIsAnExit() const;
    int32_t turnNumber() const;

    // One open of OpenAdventure; true where the file should be opened
    // again (another program changed it meanwhile, and this was not the
    // last try), with nothing said and the engine at its start.
    bool openOnce(const QString& path, bool lastTry);
    // The windows an open's upgrade shows: the program's, or a test's.
    std::unique_ptr<UpgradeWindows> upgradeWindows();

    AppContext& ctx_;
    WindowHooks& window_;
    bool loaded_ = false;
    // The open's load has begun changing the window: a refusal puts it back.
    bool loadBegun_ = false;
    bool gameOver_ = false;
    // An adventure that is played in text mode for want of glyphs says so
    // at its first load only, not at every restart.
    bool textModeSaid_ = false;
    bool hasGlyphSet(int16_t font);
    int busy_ = 0;
    // Where each character of the line being typed was echoed (character-set
    // mode), so that Backspace rubs out the right cell.
    std::vector<QPointF> echoCells_;
};

} // namespace vostry
