// SPDX-License-Identifier: MIT
#include "interpreter/descriptions.h"

#include "condacts/condacts.h"
#include "condacts/scripts.h"
#include "condacts/window_hooks.h"
#include "data/table_access.h"
#include "interpreter/auto_flags.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "platform/runtime.h"
#include "platform/widgets/rich_text_box.h"

namespace vostry {

namespace {
// Drops the selection and puts the caret after the last character, so that typing follows the
// prompt just printed. It does nothing without an output or text box, or while character sets are
// in use.
void caretToEnd(CondActs& ca) {
    Output* out = ca.output();
    if (!out || ca.state().blnCharSets || !out->rtbOutput) return;
    out->rtbOutput->SetSelLength(0);
    out->rtbOutput->SetSelStart(out->rtbOutput->TextLength());
}
} // namespace

void Describe(CondActs& ca, WindowHooks& window) {
    EngineState& st = ca.state();
    if (st.FlagIsZero(flag::DescriptionRequested)) return;
    if (ca.IsTraceOn())
        ca.WriteTrace(QStringLiteral("Decrementing any flags during Describe (if necessary) to "),
                      1);
    // This step comes before darkness is tested below, so it can change which description is
    // shown: a Darkness flag of 1 with code -4 steps to 0 here, and the location is described as
    // lit.
    DoAutoFlags(st, true);
    if (ca.IsTraceOn())
        ca.WriteTrace(QString::number(st.Flag(2)) + " " + QString::number(st.Flag(3)) + " " +
                          QString::number(st.Flag(4)),
                      0);
    if (st.FlagIsNotZero(flag::ClearBeforeDescription) && ca.output()) ca.output()->DoCls();
    const bool absent = TestAbsent(st, 0);
    const bool dark = st.FlagIsNotZero(flag::Darkness);
    // Both conditions are needed: darkness with object 0 present still takes the lit branch.
    if (absent && dark) {
        ca.DoSysMess(0);
        // The picture in the dark is chosen by the last connection row, not by the Location flag
        // as in the lit branch.
        int16_t defaultRow = static_cast<int16_t>(st.LastConnectionRow());
        window.ShowLocationPicture(defaultRow);
    } else {
        window.ShowLocationPicture(st.intFlags(0, flag::Location));
        DescribeLocation(ca, st.intFlags(0, flag::Location));
        if (st.IsOlderDialect()) ca.DoListObj();
    }
}

void DescribeLocation(CondActs& ca, int16_t& LocNo) {
    EngineState& st = ca.state();
    // One of the three conditions is enough for the long text. The short one needs bit 7 clear,
    // ShortDescriptions nonzero and a nonzero first cell in the location's connection row.
    const bool longText = st.FlagBitIsSet(flag::PictureControl, 7) ||
                          st.FlagIsZero(flag::ShortDescriptions) ||
                          st.intConnections(0, LocNo, 0) == 0;
    QString text;
    if (st.strAdvTypeLCase == QLatin1String("vostry")) {
        DatabaseLayer& db = *ca.db();
        db.OpenTable(tbl::Locations, QStringLiteral("*"),
                     QStringLiteral("locnum=") + QString::number(LocNo));
        const Variant v =
            db.rsLocations
                .Fields(longText ? QStringLiteral("locdesc") : QStringLiteral("locshortdesc"))
                .Value();
        // A null description becomes an empty text, which is still passed to PrintText.
        text = v.IsNull() ? QString() : v.CStr();
    } else {
        text = st.strLocTexts(LocNo, longText ? 1 : 2);
    }
    text.replace(kCurChr, QStringLiteral("\r\n"));
    if (ca.output()) ca.output()->PrintText(text, true, true);
}

void ProvidePrompt(CondActs& ca, WindowHooks& window) {
    EngineState& st = ca.state();
    if (st.FlagIsNotZero(flag::Prompt)) {
        ca.DoSysMess(st.Flag(flag::Prompt));
    } else {
        // A roll of 45 fails the first test and passes the second, so it gives message 3; rolls
        // above 90 give message 5.
        const int32_t r = ca.runtime().random().RandomInt(100);
        ca.DoSysMess(r <= 30 ? 2 : r <= 60 ? 3 : r <= 90 ? 4 : 5);
    }
    ca.DoNewline();
    if (st.strAdvTypeLCase != QLatin1String("tivek")) {
        ca.DoSysMess(33);
        if (!st.blnCharSets) ca.DoSysMess(34);
    }
    // Sentences left over from a line that failed to parse are dropped here, so the next keys
    // start an empty buffer.
    st.strCommands.clear();
    // Bit 0 arms the timer for command lines and bit 2 for answers; a zero length arms neither.
    if (st.FlagBitIsSet(flag::TimeoutOptions, 0) && st.FlagIsNotZero(flag::TimeoutLength))
        window.EnableTimeOut();
    caretToEnd(ca);
    st.blnInputEnabled = true;
}

void AskForInput(CondActs& ca, WindowHooks& window) {
    EngineState& st = ca.state();
    Output* out = ca.output();
    // In a transcript the marker stands for the prompt: it starts a line of
    // its own and the answer ends that line, so that playback finds the
    // answer as a command line and gives it back to the question.
    std::function<void(const QString&, bool)> writer = out ? out->writeTranscript : nullptr;
    if (writer) {
        const ScriptFiles* files = ca.scripts();
        if (files && !files->TranscriptAtLineStart()) writer(QString(), false);
        writer(QStringLiteral(">>"), true);
    }
    if (st.strAdvTypeLCase != QLatin1String("tivek")) {
        // Shown, not recorded: the marker already stands for it.
        struct Unrecorded {
            Output* out;
            std::function<void(const QString&, bool)> writer;
            ~Unrecorded() {
                // The destructor puts the writer back even if printing a message throws; otherwise
                // the transcript would stay off.
                if (out) out->writeTranscript = std::move(writer);
            }
        } unrecorded{out, std::move(writer)};
        if (out) out->writeTranscript = nullptr;
        ca.PrintSysMess(33);
        ca.PrintSysMess(34);
    }
    // Only the answer is emptied: sentences still queued in strCommands must outlast the question.
    st.strAnswer.clear();
    if (st.FlagBitIsSet(flag::TimeoutOptions, 2) && st.FlagIsNotZero(flag::TimeoutLength))
        window.EnableTimeOut();
    caretToEnd(ca);
    st.blnInputEnabled = true;
}

} // namespace vostry
