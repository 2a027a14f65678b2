// SPDX-License-Identifier: MIT
#include "interpreter/app_context.h"

namespace vostry {

AppContext::AppContext(std::unique_ptr<DialogService> dialogService, std::unique_ptr<Clock> clock)
    : runtime(std::move(clock)), dialogs(std::move(dialogService)),
      db(runtime, *dialogs, programEnd), trace(runtime.clock()), output(state, db),
      condActs(state, trace, runtime), waits(runtime.clock()),
      fileSearch(waits, startUp.strSearchFor), midi(state.sound, CreateSystemMidiOut()),
      sound(state, midi, waits) {
    // The trace is on while flags 1004 and 1005 are both set; before a load
    // there are no flags, and no trace.
    trace.SetFlagReader([this](int f) {
        return state.intFlags.IsDimensioned() && f < state.FlagCount() ? state.Flag(f) : 0;
    });
    RegisterAllCondActs(condActs);
    condActs.AttachOutput(output, db);
    // Whatever ends the program, the trace is on disk whole.
    programEnd.AddCleanup([this] { trace.Close(); });

    // Everything shown or typed reaches the transcript through one writer.
    condActs.AttachScripts(scripts);
    output.writeTranscript = [this](const QString& text, bool noNewline) {
        condActs.WriteTranscript(text, noNewline);
    };
    programEnd.AddCleanup([this] { scripts.CloseAll(); });

    // When the program ends, a sounding note is silenced and the device
    // closed; a wait it interrupts ends the program there, so nothing more
    // of that turn runs.
    condActs.AttachSound(sound);
    waits.whenAbandoned = [this] { programEnd.End(0); };
    programEnd.AddCleanup([this] {
        waits.Abandon();
        midi.CloseMidiOut();
    });
}

AppContext::~AppContext() = default;

} // namespace vostry
