// SPDX-License-Identifier: MIT
#include "interpreter/engine.h"

#include "condacts/condacts.h"
#include "condacts/window_hooks.h"
#include "data/string_routines.h"
#include "interpreter/app_context.h"
#include "interpreter/auto_flags.h"
#include "interpreter/descriptions.h"
#include "interpreter/movement.h"
#include "interpreter/parser.h"
#include "interpreter/upgrade_windows.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "platform/database/connection.h"
#include "platform/database/working_copy.h"
#include "platform/quoted_extract.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade/framework/upgrade_session.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vostry {

namespace {
QString num(long long n) {
    return QString::number(n);
}

// A table 1 that asks for a description on every run would describe and run
// for ever; after this many rounds in one call the turn stops with an error
// instead of hanging the window.
constexpr int kMaxDescriptionRounds = 1000;
} // namespace

Engine::Engine(AppContext& context, WindowHooks& window) : ctx_(context), window_(window) {
    ctx_.condActs.AttachWindow(window);
    // A statement that waits for another program says so in the status row.
    ctx_.db.cnAdv.ShowBusyWait([this](bool waiting) {
        window_.SetWaitNote(
            waiting ? QStringLiteral("'%1' is in use by another program; waiting for it")
                          .arg(QFileInfo(ctx_.db.strDBPath).fileName())
                    : QString());
    });
    // PARSE (in the condacts, below the interpreter) parses with our parser.
    ctx_.condActs.parsePhrase = [this](QString& phrase) {
        return ParsePhrase(ctx_.condActs, phrase);
    };
}

int32_t Engine::turnNumber() const {
    return static_cast<int32_t>(ctx_.state.Flag(flag::TurnsHigh)) * 256 +
           ctx_.state.Flag(flag::TurnsLow);
}

// ---- opening ----

void Engine::UpgradeDB1To10(upgrade::OpenCheck* check) {
    std::unique_ptr<UpgradeWindows> windows = upgradeWindows();
    UpgradeSession session{ctx_.db, ctx_.startUp, *windows};
    RunUpgradeChain(session, check);
}

std::unique_ptr<UpgradeWindows> Engine::upgradeWindows() {
    if (ctx_.upgradeWindows) return ctx_.upgradeWindows();
    return std::make_unique<FrmUpdatingWindows>(ctx_.state, *ctx_.dialogs);
}

namespace {

// Whether a change could be written to the file: the file and its folder
// can be written. One that cannot is only ever read by an open, which
// refuses what it would have to change, as a change would fail.
bool mayBeWritten(const QString& path) {
    const QFileInfo file(path);
    return file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
}

} // namespace

void Engine::OpenAdventure(const QString& path) {
    BusyScope busy(*this);
    // A file that another program changed while this open brought a copy
    // of it up to date is opened again, once, as it is now.
    if (openOnce(path, false)) openOnce(path, true);
}

bool Engine::openOnce(const QString& path, bool lastTry) {
    DatabaseLayer& db = ctx_.db;
    if (db.cnAdv.State() == 1) db.CloseDatabase();
    db.strDBPath = path;
    db.UseWorkingCopy(QString());
    textModeSaid_ = false;
    const QString folderBefore = QDir::currentPath();
    const QString passwordBefore = db.strDBPassword;
    const auto refuse = [&](const QString& why) {
        db.CloseDatabase();
        db.UseWorkingCopy(QString());
        db.strDBPath.clear();
        if (loaded_ || loadBegun_) backToStart();
        loaded_ = false; // no adventure now, whatever was loaded before
        ctx_.dialogs->MsgBox(why, mb::Critical | mb::OKOnly, QStringLiteral("Error"));
    };
    loadBegun_ = false;
    // What an open that was killed left of its working copy goes now.
    db::WorkingCopy::RemoveLeftovers(db::WorkingCopy::DefaultFolder(false));
    upgrade::OpenCheck check(path, ctx_.startUp.strIniPath,
                             upgrade::CheckedStamps::DefaultStorePath(), ctx_.checkOrder);
    if (const QString refused = check.Start(); !refused.isEmpty()) {
        refuse(refused);
        return false;
    }
    // A judge of the file's schema that goes on for longer than a moment
    // shows the progress window, as the upgrade's stages do.
    JudgingWindow judging;
    struct Hold {
        db::Connection& cn;
        ~Hold() {
            cn.HoldWrites({});
            cn.ShowJudgeProgress({});
        }
    } hold{db.cnAdv};
    db.cnAdv.ShowJudgeProgress([&judging](bool going) { judging.Judging(going); },
                               ctx_.judgeMoment);
    // The trace file and pictures named without a folder live in the
    // adventure's folder.
    QDir::setCurrent(QFileInfo(path).absolutePath());
    db.SetDefaultOrders();
    std::unique_ptr<UpgradeWindows> windows = upgradeWindows();
    UpgradeSession session{db, ctx_.startUp, *windows};
    session.lastStatement = ctx_.lastStatementOf;
    // Where the open changes the file, it changes a private copy of it, and
    // the original only once, when the copy is finished and loaded.
    std::unique_ptr<db::WorkingCopy> copy;
    try {
        try {
            // First on the file itself, which is only read: nothing is
            // written to it before the check's verdict, and where the chain
            // would change anything or show a window, it stops there, and
            // runs again, whole, on a working copy. A file that cannot be
            // written is only read: what it would need changed is refused
            // as a change would be, or done without (a renamed copy is
            // played under the name it records).
            const bool writable = mayBeWritten(path);
            session.probing = writable;
            db.cnAdv.HoldWrites([&check, writable]() -> QString {
                if (writable) throw db::ChangeWanted{};
                return check.AwaitVerdict();
            });
            RunUpgradeChain(session, &check);
        } catch (const db::ChangeWanted&) {
            db.CloseDatabase();
            db.strDBPassword = passwordBefore;
            copy = std::make_unique<db::WorkingCopy>(path);
            db.UseWorkingCopy(copy->Path());
            // The copy is the open's own: its changes need wait for nothing.
            db.cnAdv.HoldWrites({});
            session.probing = false;
            RunUpgradeChain(session, &check);
        }
        // Nothing the open found to change is changed in place: the load
        // only reads, and a write it asked for would be refused.
        if (!copy)
            db.cnAdv.HoldWrites([&check, name = QFileInfo(path).fileName()]() -> QString {
                if (QString refused = check.AwaitVerdict(); !refused.isEmpty()) return refused;
                return QStringLiteral("'%1' is not changed: its open found nothing to change "
                                      "in it.")
                    .arg(name);
            });
        db.strDBPassword = db.DerivedPassword(path);
        CheckCondActs();
        // Nothing of the adventure is shown or played before the verdict.
        if (const QString refused = check.AwaitVerdict(); !refused.isEmpty())
            Raise(err::ProviderFailure, refused);
        window_.SetExitButtonVisible(false);
        loadBegun_ = true;
        {
            BusyScope loading(*this);
            load();
        }
        if (copy) {
            // The adventure loaded from the finished copy: the original
            // takes it, in one transaction, and is played from then on.
            db.CloseDatabase();
            copy->WriteBack();
            db.UseWorkingCopy(QString());
            copy.reset();
        }
    } catch (const RuntimeError& e) {
        // Whatever stopped the open, a file the check refuses is refused
        // with its reason, as if it had never been opened.
        copy.reset();
        const QString refused = check.AwaitVerdict();
        if (!refused.isEmpty()) QDir::setCurrent(folderBefore);
        if (refused.isEmpty() && !lastTry && e.Kind() == ErrorKind::ChangedByAnotherProgram) {
            db.CloseDatabase();
            db.UseWorkingCopy(QString());
            db.strDBPassword = passwordBefore;
            if (loadBegun_) backToStart();
            QDir::setCurrent(folderBefore);
            return true;
        }
        refuse(refused.isEmpty() ? e.Description() : refused);
        return false;
    }
    // The verdict is in: the turns pay nothing for the hold.
    db.cnAdv.HoldWrites({});
    db.cnAdv.ShowJudgeProgress({});
    try {
        BusyScope playing(*this);
        // The first turn reads one state of the file, as every turn does.
        if (db.cnAdv.State() != 1) db.OpenTable(0, QStringLiteral("def"));
        const db::ReadingTransaction turn(db.cnAdv, db::ReadingTransaction::Lock::Now);
        playFirstTurn();
    } catch (const RuntimeError& e) {
        refuse(e.Description());
        return false;
    }
    check.LoadSucceeded();
    return false;
}

void Engine::backToStart() {
    loaded_ = false;
    loadBegun_ = false;
    gameOver_ = false;
    ctx_.state.blnInputEnabled = false;
    window_.DisableTimeOut();
    window_.SetCaption(kProgramTitle);
    window_.SetExitButtonVisible(true);
    window_.SetLoadEnabled(true);
    if (RichTextBox* rtb = ctx_.output.rtbOutput) rtb->SetText(QString());
    if (PictureBox* pic = ctx_.output.picOutput) pic->Cls();
}

// ---- the turn loops ----

void Engine::startStage(int16_t s) {
    EngineState& st = ctx_.state;
    st.intResumeProcNum = s;
    st.intParentProcNum = s;
    st.intResumeEntryNo = -1;
    st.intResumeCANo = -1;
    st.intCallStack.ReDim({{{0, 199}, {0, 2}}});
    st.intStackPtr = -1;
}

void Engine::endOfGame() {
    EngineState& st = ctx_.state;
    st.DoClear(flag::GameEnded);
    if (st.blnRestart) {
        Initialize();
        return;
    }
    gameOver_ = true;
    window_.SetLoadEnabled(false);
    window_.SetExitButtonVisible(true);
}

void Engine::sentenceTrace(bool older) {
    CondActs& ca = ctx_.condActs;
    if (!ca.IsTraceOn()) return;
    EngineState& st = ctx_.state;
    auto text = [&](int f) { return st.strWordTexts(f); };
    auto val = [&](int f) { return num(st.Flag(f)); };
    ca.WriteTrace(QStringLiteral("Processing sentence (abverb verb adjective noun prep "), 1);
    QString second = QStringLiteral("adjective noun pronoun-adj pronoun-noun) ") + " ";
    if (older) second += val(36);
    ca.WriteTrace(second, 1);
    ca.WriteTrace(text(36) + " " + text(33), 1);
    ca.WriteTrace(" " + text(35) + " " + text(34) + " ", 1);
    ca.WriteTrace(text(43) + " " + text(45) + " ", 1);
    ca.WriteTrace(text(44) + " " + text(47) + " ", 1);
    ca.WriteTrace(text(46) + " ", 0);
    ca.WriteTrace("(" + val(36) + " " + val(33), 1);
    ca.WriteTrace(" " + val(35) + " " + val(34) + " ", 1);
    ca.WriteTrace(val(43) + " " + val(45) + " ", 1);
    ca.WriteTrace(val(44) + " " + val(47) + " ", 1);
    ca.WriteTrace(val(46) + " " + ")", 0);
    static const struct {
        int flag;
        const char* types;
    } kWords[] = {{33, "voctypen=0 or voctypen=2"},
                  {34, "voctypen = 2"},
                  {35, "voctypen = 3"},
                  {36, "voctypen = 1"},
                  {43, "voctypen = 4"},
                  {44, "voctypen = 2"},
                  {45, "voctypen = 3"},
                  {46, "voctypen = 2"},
                  {47, "voctypen = 3"}};
    QString line;
    for (const auto& w : kWords) {
        const int v = st.Flag(w.flag);
        if (v <= 0) continue;
        ctx_.db.OpenTable(tbl::Vocabulary, QStringLiteral("*"),
                          "vocnum=" + num(v) + " and (" + QLatin1String(w.types) + ")");
        if (ctx_.db.rsVocabulary.Eof())
            line += "Flag(" + num(w.flag) + ") NF";
        else
            line += ctx_.db.rsVocabulary.Fields(QStringLiteral("Word")).Value().CStr();
        line += " ";
    }
    ca.WriteTrace(line, 1);
    ca.WriteTrace(QString(), 0);
}

// Runs the table of a stage from the run position: stages 1 and 2 clear
// bit 7 of flag 58 when they start from the first entry, stage 0 clears the
// action-done flag. Returns false when the turn stops here: a condact waits
// for an answer (the answer prompt is shown) or the game has ended.
bool Engine::runStage(int16_t s) {
    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    if (s == 0) {
        if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("Process 0 from Proc0 label"), 0);
        st.DoClear(flag::ActionDone);
    } else {
        if (st.FlagBitIsSet(flag::MatchWordsInStages, 7) && st.intResumeEntryNo == -1 &&
            st.intResumeCANo == -1)
            st.DoMinus(flag::MatchWordsInStages, 128);
        if (ca.IsTraceOn())
            ca.WriteTrace("Process " + num(s) + " from Proc" + num(s) + " label", 0);
    }
    ca.RunProcessTable(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
    if (st.FlagIsNotZero(flag::WaitingForInput)) {
        AskForInput(ca, window_);
        return false;
    }
    if (st.FlagIsNotZero(flag::GameEnded)) {
        endOfGame();
        return false;
    }
    return true;
}

// The next sentence of the line: parsed into the word flags (true), or the
// line is over and the prompt shown (false). A line that played nothing says
// so (system message 6, or 35 after a time-out).
bool Engine::nextSentence(bool older) {
    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    const int16_t nothing = st.FlagBitIsSet(flag::TimeoutOptions, 7) ? 35 : 6;
    if (st.strCommands.isEmpty()) {
        if (st.lngSaveTurn == turnNumber()) ca.DoSysMess(nothing);
        ProvidePrompt(ca, window_);
        return false;
    }
    if (!ParsePhrase(ca, st.strCommands)) {
        ca.DoNewText();
        ca.DoSysMess(nothing);
        ProvidePrompt(ca, window_);
        return false;
    }
    sentenceTrace(older);
    return true;
}

namespace {

// Where the native dialects' turn goes next. A fresh line starts at
// DescribeIfAsked; an answer goes back to the stage that asked.
enum class ZunStep {
    // Describes the location when a description is asked for, then runs
    // table 1; else goes straight to table 2.
    DescribeIfAsked,
    // Table 1 runs after each description.
    RunAfterDescription,
    // Table 2 runs before each sentence is parsed.
    RunBeforeParse,
    // The automatic flags take their end-of-turn step.
    StepAutoFlags,
    // The next sentence of the line is parsed, or the prompt is shown.
    ParseSentence,
    // The turn counter goes up and the response table is set up.
    CountTurn,
    // Table 0 answers the sentence.
    RunResponses,
    // With no action done, the sentence is tried as an exit; then the next
    // round describes or runs table 2 again.
    TryExitIfNoAction,
};

// Where the older dialect's turn goes next. A fresh line starts at
// BeginLine; an answer goes back to the table that asked.
enum class TivekStep {
    // A fresh line: the word flags and the turn's mark are reset.
    BeginLine,
    // Describes the location when a description is asked for, then runs
    // table 1; else goes on to the automatic flags.
    DescribeIfAsked,
    // Table 1 runs after each description and after each sentence.
    RunAfterDescription,
    // Table 2 is set up (the older dialect never runs it) and, once a
    // turn has passed, the automatic flags take their end-of-turn step.
    StepAutoFlags,
    // The next sentence is parsed (or the prompt shown) and counted as a
    // turn; table 0 is set up.
    ParseAndCountTurn,
    // The sentence is tried as an exit; only a sentence that is none goes
    // to the response table.
    TryExit,
    // Table 0 answers the sentence.
    RunResponses,
    // Unless a description is due, says that nothing happened when no
    // action was done, then returns to table 1.
    AfterResponses,
};

} // namespace

void Engine::ZunProcessLoop(int16_t& SkipToProcNum, int16_t& EntryNo, int16_t& CANo) {
    BusyScope busy(*this);
    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    if (ca.IsTraceOn())
        ca.WriteTrace("Executing ZunProcessLoop " + num(SkipToProcNum) + "," + num(EntryNo) + "," +
                          num(CANo),
                      0);
    ZunStep step;
    if (SkipToProcNum >= 0) {
        st.intResumeProcNum = SkipToProcNum;
        st.intResumeEntryNo = EntryNo;
        st.intResumeCANo = CANo;
        st.intParentProcNum = st.intSavedParentProcNum;
        if (ca.IsTraceOn())
            ca.WriteTrace("Back to Process " + num(SkipToProcNum) + " after ending procedure", 0);
        // The stage that was playing decides how the turn goes on, not the
        // waiting table: a table that process table 1 or 2 called through
        // PROCESS must end as that stage ends. Going on as the response
        // table would replay stage 2 from its first entry after every
        // answer, and an unguarded question there would never end.
        step = st.intParentProcNum == 1   ? ZunStep::RunAfterDescription
               : st.intParentProcNum == 2 ? ZunStep::RunBeforeParse
                                          : ZunStep::RunResponses;
    } else {
        st.DoSet(flag::Verb);
        st.DoSet(flag::Adverb);
        st.lngSaveTurn = turnNumber();
        st.intResumeEntryNo = -1;
        st.intResumeCANo = -1;
        step = ZunStep::DescribeIfAsked;
    }
    int rounds = 0;
    for (;;) {
        switch (step) {
        case ZunStep::DescribeIfAsked:
            if (++rounds > kMaxDescriptionRounds) Raise(err::OutOfStackSpace);
            if (st.FlagIsNotZero(flag::DescriptionRequested)) {
                Describe(ca, window_);
                startStage(1);
                step = ZunStep::RunAfterDescription;
            } else {
                startStage(2);
                step = ZunStep::RunBeforeParse;
            }
            break;
        case ZunStep::RunAfterDescription:
        case ZunStep::RunBeforeParse: {
            const int16_t s = step == ZunStep::RunAfterDescription ? 1 : 2;
            if (!runStage(s)) return;
            if (st.FlagIsNotZero(flag::DescriptionRequested)) {
                step = ZunStep::DescribeIfAsked;
            } else if (s == 1) {
                startStage(2);
                step = ZunStep::RunBeforeParse;
            } else {
                step = ZunStep::StepAutoFlags;
            }
            break;
        }
        case ZunStep::StepAutoFlags:
            DoAutoFlags(st, false);
            step = ZunStep::ParseSentence;
            break;
        case ZunStep::ParseSentence:
            if (!nextSentence(false)) return;
            step = ZunStep::CountTurn;
            break;
        case ZunStep::CountTurn:
            st.DoPlus(flag::TurnsLow, 1);
            if (st.FlagEquals(flag::TurnsLow, 256)) {
                st.DoClear(flag::TurnsLow);
                st.DoPlus(flag::TurnsHigh, 1);
            }
            startStage(0);
            step = ZunStep::RunResponses;
            break;
        case ZunStep::RunResponses:
            if (!runStage(0)) return;
            step = ZunStep::TryExitIfNoAction;
            break;
        case ZunStep::TryExitIfNoAction:
            if (st.FlagIsNotZero(flag::ActionDone)) {
                if (ca.IsTraceOn())
                    ca.WriteTrace(QStringLiteral("Did an action. Back to Proc1"), 0);
            } else {
                int16_t done = 0;
                const int16_t r = SearchConnections(ca, st.intFlags(0, flag::Location), done);
                if (r == 0) {
                    if (ca.IsTraceOn())
                        ca.WriteTrace("connections goto " + num(st.Flag(flag::Location)), 0);
                } else {
                    ca.DoSysMess(r == 1 ? 6 : 7);
                }
            }
            step = ZunStep::DescribeIfAsked;
            break;
        }
    }
}

void Engine::TivekProcessLoop(int16_t& SkipToProcNum, int16_t& EntryNo, int16_t& CANo) {
    BusyScope busy(*this);
    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    if (ca.IsTraceOn())
        ca.WriteTrace("Executing TivekProcessLoop " + num(SkipToProcNum) + "," + num(EntryNo) +
                          "," + num(CANo),
                      0);
    TivekStep step = TivekStep::BeginLine;
    int16_t moved = 2;
    bool resumed = false;
    if (SkipToProcNum >= 0) {
        st.intResumeProcNum = SkipToProcNum;
        st.intResumeEntryNo = EntryNo;
        st.intResumeCANo = CANo;
        st.intParentProcNum = st.intSavedParentProcNum;
        if (ca.IsTraceOn())
            ca.WriteTrace("Back to Process " + num(SkipToProcNum) + " after ending procedure", 0);
        if (SkipToProcNum == 0) {
            step = TivekStep::TryExit;
            resumed = true;
        } else if (SkipToProcNum == 1) {
            step = TivekStep::RunAfterDescription;
        } else {
            window_.Message("Trying to skip to " + num(SkipToProcNum) + " in a Tivek game");
            // The waiting table is abandoned; its question must not stay
            // open, or every later table run would stop at once.
            st.DoClear(flag::WaitingForInput);
            st.DoClear(flag::WaitingForAnyKey);
            step = TivekStep::BeginLine;
        }
    }
    int rounds = 0;
    for (;;) {
        switch (step) {
        case TivekStep::BeginLine:
            st.DoSet(flag::Verb);
            st.DoSet(flag::Adverb);
            st.lngSaveTurn = turnNumber();
            st.intResumeEntryNo = -1;
            st.intResumeCANo = -1;
            step = TivekStep::DescribeIfAsked;
            break;
        case TivekStep::DescribeIfAsked:
            if (++rounds > kMaxDescriptionRounds) Raise(err::OutOfStackSpace);
            if (st.FlagIsNotZero(flag::DescriptionRequested)) {
                Describe(ca, window_);
                startStage(1);
                if (ca.IsTraceOn())
                    ca.WriteTrace(QStringLiteral("Drop into Proc1 after setting variables"), 0);
                step = TivekStep::RunAfterDescription;
            } else {
                step = TivekStep::StepAutoFlags;
            }
            break;
        case TivekStep::RunAfterDescription:
            if (!runStage(1)) return;
            step = st.FlagIsNotZero(flag::DescriptionRequested) ? TivekStep::DescribeIfAsked
                                                                : TivekStep::StepAutoFlags;
            break;
        case TivekStep::StepAutoFlags:
            startStage(2);
            if (turnNumber() != st.lngSaveTurn) {
                if (ca.IsTraceOn())
                    ca.WriteTrace(QStringLiteral("Autodec any flags (if necessary) to "), 1);
                if (st.FlagBitIsSet(flag::MatchWordsInStages, 7) && st.intResumeEntryNo == -1 &&
                    st.intResumeCANo == -1)
                    st.DoMinus(flag::MatchWordsInStages, 128);
                DoAutoFlags(st, false);
            }
            step = TivekStep::ParseAndCountTurn;
            break;
        case TivekStep::ParseAndCountTurn: {
            if (!nextSentence(true)) return;
            // The older dialect counts without PLUS's clamp.
            st.SetFlagValue(flag::TurnsLow, Add16(st.Flag(flag::TurnsLow), 1));
            if (st.FlagEquals(flag::TurnsLow, 256)) {
                st.DoClear(flag::TurnsLow);
                st.DoPlus(flag::TurnsHigh, 1);
            }
            if (ca.IsTraceOn()) {
                ca.WriteTrace("Incrementing turn to " + num(turnNumber()), 2);
                ca.WriteTrace("Current location is " + num(st.Flag(flag::Location)), 0);
            }
            startStage(0);
            if (ca.IsTraceOn())
                ca.WriteTrace(QStringLiteral("Drop into Proc0 after setting variables"), 0);
            step = TivekStep::TryExit;
            break;
        }
        case TivekStep::TryExit: {
            // The search before table 0 found no exit, or table 0 would not
            // have run and asked. When the table has moved the player since
            // (GOTO before its question) and the verb is an exit here, a
            // second search would move again and leave the question open
            // for good; the answer finishes the question instead, and the
            // search only chooses the message it would have printed.
            if (std::exchange(resumed, false) && verbIsAnExit()) {
                moved = st.FlagLess(flag::Verb, 14) ? 1 : 2;
                step = TivekStep::RunResponses;
                break;
            }
            if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("Searching Connections table"), 0);
            int16_t done = 0;
            moved = SearchConnections(ca, st.intFlags(0, flag::Location), done);
            if (moved == 0) {
                if (ca.IsTraceOn())
                    ca.WriteTrace("connections goto " + num(st.Flag(flag::Location)), 0);
                step = TivekStep::DescribeIfAsked;
            } else {
                step = TivekStep::RunResponses;
            }
            break;
        }
        case TivekStep::RunResponses:
            if (!runStage(0)) return;
            step = TivekStep::AfterResponses;
            break;
        case TivekStep::AfterResponses:
            if (st.FlagIsNotZero(flag::DescriptionRequested)) {
                step = TivekStep::DescribeIfAsked;
                break;
            }
            if (st.FlagIsNotZero(flag::ActionDone)) {
                if (ca.IsTraceOn())
                    ca.WriteTrace(QStringLiteral("Did an action. Back to Proc1"), 0);
            } else {
                ca.DoSysMess(moved == 1 ? 6 : 7);
            }
            startStage(1);
            if (ca.IsTraceOn())
                ca.WriteTrace(QStringLiteral("Drop into Proc1 after setting variables"), 0);
            step = TivekStep::RunAfterDescription;
            break;
        }
    }
}

bool Engine::verbIsAnExit() const {
    const EngineState& st = ctx_.state;
    const int16_t here = st.Flag(flag::Location);
    const int count = st.intConnections(0, here, 1);
    for (int i = 2; i <= count + 1; i += 2)
        if (st.Flag(flag::Verb) == st.intConnections(0, here, i)) return true;
    return false;
}

void Engine::ProcessLoop(int16_t SkipToProcNum, int16_t EntryNo, int16_t CANo) {
    if (ctx_.state.IsOlderDialect())
        TivekProcessLoop(SkipToProcNum, EntryNo, CANo);
    else
        ZunProcessLoop(SkipToProcNum, EntryNo, CANo);
}

void Engine::Resume() {
    EngineState& st = ctx_.state;
    ProcessLoop(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
}

// ---- keyboard input ----

QString Engine::InUseMessage(const QString& file, const QString& what, bool typed) {
    return QStringLiteral("'%1' is in use by another program, so %2 was not carried out, and the "
                          "game is as it was. %3 once that program has let go of the file (close "
                          "it, or let it finish what it is doing).")
        .arg(QFileInfo(file).fileName(), what,
             typed ? QStringLiteral("The line is still there: press Enter to carry it out")
                   : QStringLiteral("Try again"));
}

bool Engine::lockForCommand(std::optional<db::ReadingTransaction>& lock, const QString& what,
                            bool typed) {
    DatabaseLayer& db = ctx_.db;
    try {
        if (db.cnAdv.State() != 1) db.OpenTable(0, QStringLiteral("def"));
        lock.emplace(db.cnAdv, db::ReadingTransaction::Lock::Now);
        return true;
    } catch (const RuntimeError& e) {
        if (!db::IsHeldByAnotherProgram(e)) throw;
        ctx_.dialogs->MsgBox(InUseMessage(db.strDBPath, what, typed), mb::Exclamation | mb::OKOnly,
                             kProgramTitle);
        return false;
    }
}

bool Engine::AcceptsInput() const {
    return loaded_ && !gameOver_ && busy_ == 0;
}

void Engine::restartTimeOut() {
    if (window_.TimeOutEnabled()) {
        window_.DisableTimeOut();
        window_.EnableTimeOut();
    }
}

void Engine::stopTimeOutFor(int bit) {
    EngineState& st = ctx_.state;
    if (st.FlagBitIsSet(flag::TimeoutOptions, bit) && st.FlagIsNotZero(flag::TimeoutLength))
        window_.DisableTimeOut();
    if (st.FlagBitIsSet(flag::TimeoutOptions, 7)) st.DoMinus(flag::TimeoutOptions, 128);
}

namespace {
// A typed character as the echo shows it and the buffers keep it: letters
// become capitals as the runtime's UCase makes them.
QChar typedChar(int16_t KeyAscii) {
    return UCase(Chr(KeyAscii < 0 || KeyAscii > 255 ? 63 : KeyAscii));
}
} // namespace

QString Engine::commandNamed(const QString& typed) {
    return typed.trimmed().isEmpty() ? QStringLiteral("the empty line")
                                     : QStringLiteral("\"%1\"").arg(QuotedExtract(typed.trimmed()));
}

QString& Engine::typedBuffer() {
    EngineState& st = ctx_.state;
    return st.FlagIsZero(flag::WaitingForInput) ? st.strCommands : st.strAnswer;
}

int16_t Engine::RichTextBox1_KeyPress(int16_t KeyAscii) {
    // No key starts or feeds a turn before a load, during one, or after the
    // game has ended.
    if (!AcceptsInput()) return 0;
    EngineState& st = ctx_.state;
    restartTimeOut();
    // A key that starts a command holds the adventure's read lock until the
    // command has run; one that cannot have it changes nothing.
    std::optional<db::ReadingTransaction> lock;
    if (st.FlagIsNotZero(flag::WaitingForAnyKey)) {
        if (!lockForCommand(lock, QStringLiteral("the key"))) return 0;
        RichTextBox1_Validate();
        return 0;
    }
    if (KeyAscii == 13) {
        if (!lockForCommand(lock, commandNamed(typedBuffer()), true)) return 0;
        ctx_.output.PrintToRichText(QStringLiteral("\r\n"));
        RichTextBox1_Validate();
        return 0;
    }
    QString& typed = typedBuffer();
    if (KeyAscii == 8) {
        // Only the line being typed loses its last character (the sentences
        // still queued while an answer is typed stay whole), and the box
        // takes the Backspace to rub out its echo.
        if (typed.isEmpty()) return 0;
        typed.chop(1);
        return 8;
    }
    if (typed.size() >= kMaxLineLength) return 0;
    const QChar c = typedChar(KeyAscii);
    typed.append(c);
    return static_cast<int16_t>(AnsiCode(c));
}

void Engine::SplitSentences() {
    EngineState& st = ctx_.state;
    ctx_.db.OpenTable(tbl::Vocabulary, QStringLiteral("*"), QStringLiteral("voctypen=5"));
    for (db::Recordset& rs = ctx_.db.rsVocabulary; !rs.Eof(); rs.MoveNext()) {
        const Variant w = rs.Fields(QStringLiteral("Word")).Value();
        if (w.IsNull()) continue;
        st.strCommands.replace(" " + w.CStr() + " ", QStringLiteral("\r"), Qt::CaseSensitive);
    }
    for (QChar sep : {u',', u';', u'.', u'!', u'?'})
        st.strCommands.replace(sep, QLatin1Char('\r'));
    while (st.strCommands.endsWith(QLatin1Char('\r')))
        st.strCommands.chop(1);
}

void Engine::linesToBlanks(QString& line) {
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void Engine::RichTextBox1_Validate() {
    EngineState& st = ctx_.state;
    if (blnToolBarClick) {
        blnToolBarClick = false;
        return;
    }
    if (st.FlagIsNotZero(flag::WaitingForInput)) {
        stopTimeOutFor(2);
        if (ctx_.output.writeTranscript) ctx_.output.writeTranscript(st.strAnswer, false);
        Resume();
    } else if (!st.strCommands.isEmpty()) {
        st.strAnswer.clear();
        stopTimeOutFor(0);
        linesToBlanks(st.strCommands);
        if (ctx_.output.writeTranscript) ctx_.output.writeTranscript(st.strCommands, false);
        SplitSentences();
        ProcessLoop(-1, -1, -1);
    }
    // Enter on an empty line: its line break is all.
}

int16_t Engine::txtStatus_KeyPress(int16_t KeyAscii) {
    EngineState& st = ctx_.state;
    if (!AcceptsInput() || !st.blnInputEnabled) return 0;
    restartTimeOut();
    if (st.FlagIsNotZero(flag::WaitingForAnyKey) || KeyAscii == 13) {
        std::optional<db::ReadingTransaction> lock;
        const bool anyKey = st.FlagIsNotZero(flag::WaitingForAnyKey);
        if (!lockForCommand(lock, anyKey ? QStringLiteral("the key") : commandNamed(typedBuffer()),
                            !anyKey))
            return 0;
        ProcessInput();
        return 0;
    }
    Output& out = ctx_.output;
    PictureBox* pic = out.picOutput;
    QString& typed = typedBuffer();
    // The cells of the echo belong to the line being typed: a new line starts
    // with none.
    if (typed.isEmpty()) echoCells_.clear();
    const bool older = st.strAdvTypeLCase == QLatin1String("tivek");
    const std::optional<Output::CharsetRange> cursor = older ? std::nullopt : cursorOnBox();
    if (KeyAscii == 8) {
        if (typed.isEmpty()) return 0;
        typed.chop(1);
        if (!pic || echoCells_.empty()) return 0;
        // Rub out the cursor and the last echoed character; the cursor
        // moves back to where that character stood.
        const QPointF cell = echoCells_.back();
        echoCells_.pop_back();
        if (cursor) eraseRange(*cursor);
        out.EraseCharsetCells(cell.x(), cell.y(), 1);
        if (!older) ctx_.condActs.PrintSysMess(34);
        return 0;
    }
    if (typed.size() >= kMaxLineLength) return 0;
    if (pic && pic->Top() != out.lngOutBottom - pic->Height())
        pic->SetTop(out.lngOutBottom - pic->Height());
    const QChar c = typedChar(KeyAscii);
    typed.append(c);
    // The character takes the place of the cursor painted after the one
    // before, but only when a cursor is what was painted last: with an empty
    // cursor message, or after a command prompt, the picture stays as it is.
    if (cursor) {
        eraseRange(*cursor);
        out.MoveCharsetPosition(cursor->startX, cursor->startY);
    }
    out.PrintCharsetText(QString(c));
    if (pic)
        echoCells_.push_back(
            QPointF(pic->CurrentX() - out.intTwipsX - out.intCharSize, pic->CurrentY()));
    if (!older) ctx_.condActs.PrintSysMess(34);
    return 0;
}

std::optional<Output::CharsetRange> Engine::cursorOnBox() {
    const Output& out = ctx_.output;
    const PictureBox* pic = out.picOutput;
    const Output::CharsetRange& last = out.LastPrintedRange();
    // A command prompt paints no cursor; an answer's prompt ends with one,
    // and so does the echo of every key. It is still the last thing painted
    // when the drawing position is where it left it.
    if (!pic || (typedBuffer().isEmpty() && ctx_.state.FlagIsZero(flag::WaitingForInput)))
        return std::nullopt;
    if (pic->CurrentX() != last.endX || pic->CurrentY() != last.endY) return std::nullopt;
    if (last.startX == last.endX && last.startY == last.endY) return std::nullopt;
    return last;
}

void Engine::eraseRange(const Output::CharsetRange& range) {
    Output& out = ctx_.output;
    const double step = out.intTwipsX + out.intCharSize;
    auto cells = [step](double from, double to) {
        return static_cast<int>(std::max(0.0, std::ceil((to - from) / step)));
    };
    if (range.startY == range.endY) {
        out.EraseCharsetCells(range.startX, range.startY, cells(range.startX, range.endX));
    } else {
        // A cursor that went on to the next row: the rest of the first row,
        // and the second row up to where it ended.
        out.EraseCharsetCells(range.startX, range.startY,
                              cells(range.startX, static_cast<double>(out.lngPrintWidth)));
        out.EraseCharsetCells(0, range.endY, cells(0, range.endX));
    }
}

void Engine::ProcessInput() {
    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    if (blnToolBarClick) {
        blnToolBarClick = false;
        return;
    }
    if (st.FlagIsZero(flag::WaitingForInput) && st.strCommands.isEmpty()) return;
    st.blnInputEnabled = false;
    Output& out = ctx_.output;
    if (st.FlagIsNotZero(flag::WaitingForInput)) {
        stopTimeOutFor(2);
        if (ca.IsTraceOn()) ca.WriteTrace("Executing AskForInput Command: " + st.strAnswer, 0);
        out.PrintPiece(QStringLiteral("\r\n"));
        if (out.writeTranscript) out.writeTranscript(st.strAnswer, false);
        Resume();
        return;
    }
    st.strAnswer.clear();
    if (ca.IsTraceOn()) ca.WriteTrace("Executing Command: " + st.strCommands, 0);
    stopTimeOutFor(0);
    out.PrintPiece(QStringLiteral("\r\n"));
    linesToBlanks(st.strCommands);
    if (out.writeTranscript) out.writeTranscript(st.strCommands, false);
    SplitSentences();
    ProcessLoop(-1, -1, -1);
}

void Engine::TimerTimeOut_Timer() {
    window_.DisableTimeOut();
    if (!AcceptsInput()) return;
    std::optional<db::ReadingTransaction> lock;
    if (!lockForCommand(lock, QStringLiteral("the time-out"))) {
        // The wait for the player goes on as before it.
        window_.EnableTimeOut();
        return;
    }
    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    if (!st.FlagBitIsSet(flag::TimeoutOptions, 7)) {
        st.DoPlus(flag::TimeoutOptions, 128);
        if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("Timer TimeOut"), 0);
    }
    if (st.FlagIsNotZero(flag::WaitingForInput)) {
        // A question that times out is answered as an empty line would be;
        // a fresh line here would find the question still open and stop.
        // The sentences still queued on the line are kept, and the
        // transcript ends the answer's line, as after an empty answer.
        st.strAnswer.clear();
        if (ctx_.output.writeTranscript) ctx_.output.writeTranscript(st.strAnswer, false);
        Resume();
    } else {
        st.strCommands.clear();
        ProcessLoop(-1, -1, -1);
    }
    if (st.FlagBitIsSet(flag::TimeoutOptions, 7)) st.DoMinus(flag::TimeoutOptions, 128);
    // No re-arming here: the prompt that ended the turn armed the timer if
    // its own kind of input times out. Arming it for either kind would let
    // a time-out meant for questions only fire at the command prompt.
}

} // namespace vostry
