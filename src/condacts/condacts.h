// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/window_hooks.h"
#include "data/engine_state.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace vostry {

class DatabaseLayer;
class Output;
class Runtime;
class ScriptFiles;
class SoundPlayer;
class TraceFile;

// What a condact handler receives: its parameters and the run's done flag,
// all by reference as the interpreter holds them.
struct CondActArgs {
    int16_t& p1;
    int16_t& p2;
    int16_t& done;
};

class CondActs;
// A handler: conditions return their truth value (-1 true, 0 false), MOVE
// its success; every other action returns 0 and the value is ignored.
using CondActHandler = int16_t (*)(CondActs& ca, CondActArgs& args);

// The process-table interpreter and the condacts it dispatches: one table
// from condact number to handler, filled at start-up by each group of
// condacts. Everything it changes is in the engine state.
class CondActs {
  public:
    CondActs(EngineState& state, TraceFile& trace, Runtime& runtime);

    // Runs process table Table from its first entry and first slot.
    void RunProcessTable(int16_t& Table);
    // Runs from StartEntry at StartSlot; -1 in either is replaced by 0 (or 4)
    // in the caller's variable. StartSlot is re-read at every matched entry:
    // the waiting condacts write it.
    void RunProcessTable(int16_t& Table, int16_t& StartEntry, int16_t& StartSlot);

    // Entry word matching; label receives the trace label of the last rule
    // that held.
    static bool MatchEntryWordsOld(int W1, int W2, int Verb, int Noun, QString* label = nullptr);
    static bool MatchEntryWordsNative(int W1, int W2, int Verb, int Noun, QString* label = nullptr);

    // The handler table: every condact of the catalog has its own handler
    // once RegisterAllCondActs has run; a number without one behaves as the
    // interpreter says for unknown condacts.
    void Register(int number, CondActHandler handler);
    CondActHandler Handler(int number) const {
        return number >= 0 && number < static_cast<int>(handlers_.size()) ? handlers_[number]
                                                                          : nullptr;
    }

    // ---- services for the handlers ----
    EngineState& state() { return state_; }
    TraceFile& trace() { return trace_; }
    Runtime& runtime() { return runtime_; }
    bool IsTraceOn() const;
    void WriteTrace(const QString& text, int mode);

    // The text output and the database the messages come from. Without
    // them (the interpreter on its own, in tests) system messages go to
    // sysMessOutput instead of being printed.
    void AttachOutput(Output& output, DatabaseLayer& db);
    Output* output() { return output_; }
    // The main window (a do-nothing one until a window attaches itself).
    void AttachWindow(WindowHooks& window) { window_ = &window; }
    WindowHooks& window() { return *window_; }
    DatabaseLayer* db() { return db_; }
    std::function<void(int16_t)> sysMessOutput;
    // The parser of the interpreter, for PARSE: parses the first sentence of
    // its argument into the word flags and removes it from there. Without
    // one PARSE understands nothing.
    std::function<bool(QString&)> parsePhrase;

    // ---- messages, listings and object names ----
    QString MessageText(int16_t n);
    QString SystemMessageText(int16_t n);
    QString ObjectDescription(int16_t obj);
    void DoMes(int16_t n);
    void DoMessage(int16_t n);
    void DoSysMess(int16_t n);
    void PrintSysMess(int16_t n) { DoSysMess(n); }
    void DoNewline();
    void DoPrint(int16_t flagNumber);
    void DoScore();
    void DoTurns();
    void DoInven();
    void DoListAt(int16_t loc);
    void DoListObj();
    QString GetObjectText(int16_t obj, int16_t mode);
    void PrintObjectName(int16_t obj, int16_t mode);

    // ---- turn control shared with the turn loops and movement ----
    void DoDone(int16_t& done) { done = -1; }
    void DoNotDone(int16_t& done);
    void DoOK(int16_t& done);
    void DoDesc(int16_t& done);
    void DoGoto(int16_t loc);
    bool DoMove(int16_t flagNumber);
    void DoNewText() { state_.strCommands.clear(); }
    void DoDoAll(int16_t loc);
    void DoReset(int16_t loc, int16_t& done);
    void DoPrompt(int16_t n) { state_.SetFlagValue(flag::Prompt, n); }
    void DoAbility(int16_t n, int16_t w);
    void DoRandom(int16_t flagNumber);

    // ---- object actions ----
    // The one placement that keeps flag 1 (objects carried) right; 255 is
    // the current location.
    void DoPlace(int16_t obj, int16_t loc);
    // Flags 51 and 54 to 57 describe obj (255: no object).
    void SetReferencedObject(int16_t obj);
    void DoGet(int16_t obj, int16_t& done);
    void DoDrop(int16_t obj, int16_t& done);
    void DoWear(int16_t obj, int16_t& done);
    void DoRemove(int16_t obj, int16_t& done);
    void DoCreate(int16_t obj) { DoPlace(obj, HERE); }
    void DoDestroy(int16_t obj) { DoPlace(obj, NOTCR); }
    void DoSwap(int16_t obj1, int16_t obj2);
    void DoPutO(int16_t loc);
    void DoPutIn(int16_t obj, int16_t cont, int16_t& done);
    void DoTakeOut(int16_t obj, int16_t cont, int16_t& done);
    void DoDropAll();
    void DoCopyOO(int16_t obj1, int16_t obj2);
    void DoCopyOF(int16_t obj, int16_t flagNumber);
    void DoCopyFO(int16_t flagNumber, int16_t obj);
    void DoWhatO();
    void DoWeigh(int16_t obj, int16_t flagNumber);
    void DoWeight(int16_t flagNumber);

    // ---- automatic object actions ----
    // Looks for the object the sentence names (flags 34 and 35) in the
    // passes Loc1, Loc2, Loc3 and, when Loc4 is -1, a fourth; a pass of -1
    // looks inside the container ObjNum holds on entry. ObjNum receives the
    // object found, or 255.
    bool FindPhraseObject(int16_t& ObjNum, int16_t Loc1, int16_t Loc2, int16_t Loc3, int16_t Loc4);
    void DoAutoG(int16_t& done);
    void DoAutoD(int16_t& done);
    void DoAutoW(int16_t& done);
    void DoAutoR(int16_t& done);
    void DoAutoP(int16_t cont, int16_t& done);
    void DoAutoT(int16_t cont, int16_t& done);

    // ---- save files, memory save, undo and repeat ----
    void DoSave(int16_t& done);
    void DoLoad(int16_t& done);
    void DoRamSave();
    void DoRamLoad(int16_t lastFlag);
    void DoOops(int16_t column);
    void DoAgain();

    // ---- scripts and the transcript ----
    // The files SCRIPT opens (none attached: SCRIPT and the transcript do
    // nothing).
    void AttachScripts(ScriptFiles& scripts) { scripts_ = &scripts; }
    ScriptFiles* scripts() { return scripts_; }
    void DoScript(int16_t n, int16_t& done);
    // True while bit 0 of flag 1001 is set.
    bool IsScriptWriting() const;
    // The one writer of the transcript: tags removed and entities decoded,
    // written only while recording is on and a transcript file is open.
    void WriteTranscript(const QString& Text, bool NoNewline);

    // ---- sound and pauses ----
    // The MIDI device, waits and timers of BEEP, SOUND and PAUSE (none
    // attached: they make no sound and do not wait).
    void AttachSound(SoundPlayer& sound) { sound_ = &sound; }
    SoundPlayer* sound() { return sound_; }

    // How deep runs may nest (PROCESS, DOALL) before the run is stopped with
    // "Out of stack space" rather than exhausting the machine's stack.
    static constexpr int kMaxNesting = 400;

  private:
    void printStored(QString text);
    void listObjects(int16_t loc, bool heading);
    void run(int16_t& Table, int16_t* StartEntry, int16_t* StartSlot);
    QString tracePiece(int n, int16_t p1, int16_t p2) const;

    EngineState& state_;
    TraceFile& trace_;
    Runtime& runtime_;
    Output* output_ = nullptr;
    WindowHooks noWindow_;
    WindowHooks* window_ = &noWindow_;
    DatabaseLayer* db_ = nullptr;
    ScriptFiles* scripts_ = nullptr;
    SoundPlayer* sound_ = nullptr;
    std::array<CondActHandler, 295> handlers_{};
    int nesting_ = 0;
    // Where the innermost run is (table, entry, condact number; -1 before
    // the first), for the message of an error that ends the program.
    struct RunPlace {
        int16_t table = 0, entry = -1, condact = -1;
    } place_;
};

// Object tests shared by the conditions and the actions.
bool TestWorn(const EngineState& st, int obj);
bool TestCarried(const EngineState& st, int obj);
bool TestPresent(const EngineState& st, int obj); // worn, carried or here
bool TestAbsent(const EngineState& st, int obj);

// The handler groups; each registers its condacts.
void RegisterConditions(CondActs& ca);
void RegisterFlagActions(CondActs& ca);
void RegisterTurnControl(CondActs& ca);
void RegisterMessages(CondActs& ca);
void RegisterScreenActions(CondActs& ca);
void RegisterObjectActions(CondActs& ca);
void RegisterWaitingActions(CondActs& ca);
void RegisterSaveFiles(CondActs& ca);
void RegisterMemoryUndo(CondActs& ca);
void RegisterScripts(CondActs& ca);
void RegisterSoundActions(CondActs& ca);
// PARSE and PICTURE.
void RegisterQuotedSpeech(CondActs& ca);
// All of the above.
void RegisterAllCondActs(CondActs& ca);

// Condact numbers the interpreter treats specially.
namespace ca {
constexpr int YESNO = 128;
constexpr int QUIT = 150;
constexpr int MOVE = 233;
constexpr int DESC = 263;
constexpr int END = 264;
constexpr int NOTDONE = 266;
constexpr int OK = 267;
constexpr int SAVE = 268;
constexpr int LOAD = 269;
constexpr int ANYKEY = 272;
constexpr int PARSE = 274;
constexpr int PROCESS = 277;
constexpr int DOALL = 278;
constexpr int RESET = 279;
constexpr int EXTERN = 280;
constexpr int SCRIPT = 281;
} // namespace ca

} // namespace vostry
