// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"
#include "condacts/saved_state.h"
#include "data/table_access.h"
#include "output/output.h"

namespace vostry {

void CondActs::DoRamSave() {
    PutMemorySlot(state_, TakeColumn(state_, 0));
}

// The slot goes back as it was taken; flag 1 (objects carried) is one of the
// flags restored, not counted again. A last flag above the highest restores
// every flag, a negative one none. The script flag stays as the open files
// have it.
void CondActs::DoRamLoad(int16_t lastFlag) {
    const OpenFileFlags files(state_);
    PutColumn(state_, 0, TakeMemorySlot(state_), lastFlag);
    files.PutBack(state_);
}

// Undo: the state as it was before the column-th most recent sentence, all
// but the score, the low part of the turn counter and the script flag (the
// files stay open or closed as they are). A column outside the history does
// nothing.
void CondActs::DoOops(int16_t column) {
    if (column < 0 || column > kHistoryDepth) return;
    EngineState& st = state_;
    const int16_t score = st.Flag(flag::Score);
    const int16_t turns = st.Flag(flag::TurnsLow);
    const OpenFileFlags files(st);
    CopyHistoryColumn(st, column, 0);
    files.PutBack(st);
    st.SetFlagValue(flag::Score, score);
    st.SetFlagValue(flag::TurnsLow, turns);
    if (output_)
        output_->PrintText(QStringLiteral("OOPS restored from previous turn ") +
                               QString::number(column) + QStringLiteral("\r\n"),
                           false, false);
}

// Repeat: the words (and the object they referred to) of the sentence before
// this one, for the rest of the table; the words are echoed.
void CondActs::DoAgain() {
    EngineState& st = state_;
    static constexpr int kRestored[] = {33, 34, 35, 36, 43, 44, 45, 46, 47, 51, 54, 55, 56, 57};
    for (int f : kRestored)
        st.CopyFlag(f, f, 1, 0);

    static const struct {
        int flag;
        const char* type;
    } kEchoed[] = {{36, "Adverb"},      {33, "Verb"},      {35, "Adjective"}, {34, "Noun"},
                   {43, "Preposition"}, {45, "Adjective"}, {44, "Noun"}};
    QString echo = QStringLiteral("Re-executing ");
    for (const auto& w : kEchoed) {
        const int16_t v = st.Flag(w.flag);
        if (v == 255 || !db_) continue;
        db_->OpenTable(tbl::Vocabulary, QStringLiteral("*"),
                       QStringLiteral("voctype = '") + QLatin1String(w.type) +
                           QStringLiteral("' and vocnum = ") + QString::number(v));
        if (db_->rsVocabulary.Eof()) continue;
        const Variant word = db_->rsVocabulary.Fields(QStringLiteral("Word")).Value();
        echo += (word.IsNull() ? QString() : word.CStr()) + QLatin1Char(' ');
    }
    echo += QStringLiteral("\r\n");
    if (output_) output_->PrintText(echo, false, false);
}

void RegisterMemoryUndo(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    ca.Register(270, [](C& c, A&) -> int16_t { return c.DoRamSave(), 0; });
    ca.Register(271, [](C& c, A& a) -> int16_t { return c.DoRamLoad(a.p1), 0; });
    ca.Register(288, [](C& c, A&) -> int16_t { return c.DoAgain(), 0; });
    ca.Register(289, [](C& c, A& a) -> int16_t { return c.DoOops(a.p1), 0; });
}

} // namespace vostry
