// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/condacts.h"
#include "condacts/scripts.h"
#include "condacts/sound_actions.h"
#include "data/engine_state.h"
#include "data/midi_primitives.h"
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "data/trace_file.h"
#include "data/waits.h"
#include "output/output.h"
#include "platform/database/connection.h"
#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/runtime.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade/framework/upgrade_session.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vostry {

// The owners of the engine's state, reached from one place. The program
// makes one; every test makes a fresh one.
class AppContext {
  public:
    explicit AppContext(std::unique_ptr<DialogService> dialogs,
                        std::unique_ptr<Clock> clock = std::make_unique<SystemClock>());
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Runtime runtime;
    ProgramEnd programEnd;
    std::unique_ptr<DialogService> dialogs;
    DatabaseLayer db;
    EngineState state;
    TraceFile trace;
    Output output;
    CondActs condActs;
    // The transcript and the input script that SCRIPT opens.
    ScriptFiles scripts;
    // The settings read at start-up and the texts of the progress windows.
    StartUpState startUp;
    // Waits that keep the windows alive; the file search and sorted listing.
    Waits waits;
    FileSearch fileSearch;
    // The MIDI output (the system's: tests put a recording fake in its place
    // with midi.UseDevice) and the player of BEEP, SOUND and PAUSE.
    MidiStuff midi;
    SoundPlayer sound;
    // Whether an open's whole-file check or the open's own reading ends
    // first: as it comes, except where a test fixes it.
    upgrade::CheckOrder checkOrder = upgrade::CheckOrder::AsItComes;
    // How long an open's judge of the file's schema goes on before the
    // progress window shows: a moment, except where a test shows it at once.
    std::chrono::milliseconds judgeMoment = db::Connection::kJudgeMoment;
    // Called after the last statement of each stage of an open's upgrade,
    // with the stage's label, and of its load, with "load": where a test
    // makes that step fail at its very end. Empty in the program.
    std::function<void(const QString& step)> lastStatementOf;
    // Makes the windows an open's upgrade shows; empty: the program's own.
    // Tests put a player of their own in their place.
    std::function<std::unique_ptr<UpgradeWindows>()> upgradeWindows;
};

} // namespace vostry
