// SPDX-License-Identifier: MIT
// Script playback: each click on "Next" plays the next command line of the
// input script that SCRIPT 2 opened. A command line is a line that begins
// with ">>"; every other line (the recorded output of a transcript) is
// skipped.

#include "interpreter/engine.h"

#include "condacts/condacts.h"
#include "condacts/scripts.h"
#include "condacts/window_hooks.h"
#include "data/string_routines.h"
#include "interpreter/app_context.h"
#include "output/output.h"
#include "platform/database/connection.h"

namespace vostry {

void Engine::DoNextScript() {
    // Like a typed line, a played one starts nothing while a turn or a
    // yielded wait runs, before a load or after the end of the game.
    if (!AcceptsInput()) return;
    ScriptFiles& files = ctx_.scripts;
    if (!files.InputOpen()) return;
    // The line is read only once the adventure's read lock is had.
    std::optional<db::ReadingTransaction> lock;
    if (!lockForCommand(lock, QStringLiteral("the next script command"))) return;
    // The echo may yield (the glyph printer): no second click may start a
    // line meanwhile.
    BusyScope busy(*this);

    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    Output& out = ctx_.output;
    QString command;
    for (;;) {
        std::optional<QString> line = files.ReadInputLine();
        while (line && !line->startsWith(QLatin1String(">>")))
            line = files.ReadInputLine();
        // The end is reported only when no command line is left, so the last
        // line of a script is played like every other.
        if (!line) {
            window_.Message(QStringLiteral("End-of-file reached."));
            files.CloseInput();
            window_.SetNextButtonVisible(false);
            return;
        }
        command = line->mid(2, kMaxLineLength);
        // A line of only ">>" is the empty answer to a question that waits
        // (a key for ANYKEY, Enter for END); otherwise there is nothing to
        // play on it.
        if (!command.isEmpty() || st.FlagIsNotZero(flag::WaitingForInput)) break;
    }

    ca.WriteTranscript(QStringLiteral(">>Read:>>") + command, false);
    const QString echo = QStringLiteral("\r\n>>Read:>>") + command + QStringLiteral("\r\n");
    if (st.blnCharSets)
        out.PrintCharsetText(echo);
    else
        out.PrintToRichText(echo);
    // The echo ends with a line end, but as one piece with the command the
    // printers do not see it as one: the next line starts at column 0.
    out.intColumn = 0;
    linesToBlanks(command);
    ca.WriteTranscript(command, false);

    // A table waiting for an answer takes the played line as its answer: a
    // fresh line would find the question still open, ask it again, and the
    // game could never go on.
    if (st.FlagIsNotZero(flag::WaitingForInput)) {
        st.strAnswer = command;
        Resume();
        return;
    }
    st.strCommands = command;
    SplitSentences();
    ProcessLoop(-1, -1, -1);
}

} // namespace vostry
