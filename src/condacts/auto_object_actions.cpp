// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "data/table_access.h"

#include <functional>

namespace vostry {

namespace {

// The sentence's words name object j: its noun is the noun typed, and its
// adjective, if it has one, is the adjective typed. The older dialect looks
// at the noun alone.
bool wordsMatch(const EngineState& st, int j, bool older) {
    if (st.intObjects(0, j, 3) != st.Flag(flag::Noun)) return false;
    if (older) return true;
    const int16_t adjective = st.intObjects(0, j, 4);
    return adjective == st.Flag(flag::Adjective) || adjective == 255;
}

// Nothing within the action's reach has the sentence's words. The action's
// own refusal answers a sentence without a known noun and an object that
// exists elsewhere; message 8 answers words that no object has. Either way
// the rest of the typed line is dropped and the run ends.
void refuseUnfound(CondActs& c, int16_t& done, const std::function<void()>& refusal) {
    EngineState& st = c.state();
    bool knownNoun = false;
    // Without a database (the interpreter on its own) there is no vocabulary
    // to look in, so no noun is known.
    if (DatabaseLayer* db = c.db()) {
        db->OpenTable(tbl::Vocabulary, QStringLiteral("*"),
                      QStringLiteral("voctypen=2 and vocnum=") +
                          QString::number(st.Flag(flag::Noun)));
        knownNoun = !db->rsVocabulary.Eof();
    }
    // A known noun gets the refusal only when some object has exactly the
    // typed noun and adjective.
    bool refused = !knownNoun;
    for (int j = 0; j < st.ObjectCount() && !refused; ++j)
        refused = st.FlagEquals(flag::Noun, st.intObjects(0, j, 3)) &&
                  st.FlagEquals(flag::Adjective, st.intObjects(0, j, 4));
    if (refused)
        refusal();
    else
        c.DoSysMess(8);
    c.DoNewText();
    c.DoDone(done);
}

} // namespace

bool CondActs::FindPhraseObject(int16_t& ObjNum, int16_t Loc1, int16_t Loc2, int16_t Loc3,
                                int16_t Loc4) {
    const EngineState& st = state_;
    const bool older = st.strAdvTypeLCase == QLatin1String("tivek");
    const int16_t container = ObjNum;
    // A fourth pass only when it looks inside the container.
    const int passCount = Loc4 == -1 ? 4 : 3;
    const int16_t passes[4] = {Loc1, Loc2, Loc3, Loc4};
    for (int p = 0; p < passCount; ++p) {
        const int16_t v = passes[p];
        for (int j = 0; j < st.ObjectCount(); ++j) {
            const bool placed = v == -1 ? st.ObjectLocation(j) == container : st.ObjectIsAt(j, v);
            if (placed && wordsMatch(st, j, older)) {
                ObjNum = static_cast<int16_t>(j);
                return true;
            }
        }
    }
    ObjNum = 255;
    return false;
}

void CondActs::DoAutoG(int16_t& done) {
    int16_t obj = 0;
    if (FindPhraseObject(obj, HERE, CARRIED, WORN, -1))
        DoGet(obj, done);
    else
        refuseUnfound(*this, done, [this] { DoSysMess(26); });
}

void CondActs::DoAutoD(int16_t& done) {
    int16_t obj = 0;
    if (FindPhraseObject(obj, CARRIED, WORN, HERE, -1))
        DoDrop(obj, done);
    else
        refuseUnfound(*this, done, [this] { DoSysMess(28); });
}

void CondActs::DoAutoW(int16_t& done) {
    int16_t obj = 0;
    if (FindPhraseObject(obj, CARRIED, WORN, HERE, -1))
        DoWear(obj, done);
    else
        refuseUnfound(*this, done, [this] { DoSysMess(28); });
}

void CondActs::DoAutoR(int16_t& done) {
    int16_t obj = 0;
    if (FindPhraseObject(obj, WORN, CARRIED, HERE, -1))
        DoRemove(obj, done);
    else
        refuseUnfound(*this, done, [this] { DoSysMess(23); });
}

void CondActs::DoAutoP(int16_t cont, int16_t& done) {
    int16_t obj = 0;
    if (FindPhraseObject(obj, CARRIED, WORN, HERE, -1))
        DoPutIn(obj, cont, done);
    else
        refuseUnfound(*this, done, [this] { DoSysMess(28); });
}

void CondActs::DoAutoT(int16_t cont, int16_t& done) {
    int16_t obj = cont;
    // The last pass value is not -1, so it adds no pass.
    if (FindPhraseObject(obj, -1, CARRIED, WORN, HERE)) {
        DoTakeOut(obj, cont, done);
        return;
    }
    refuseUnfound(*this, done, [this, cont] {
        DoSysMess(52);
        PrintObjectName(cont, 0);
        DoSysMess(51);
    });
}

} // namespace vostry
