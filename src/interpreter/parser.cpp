// SPDX-License-Identifier: MIT
#include "interpreter/parser.h"

#include "condacts/condacts.h"
#include "data/string_routines.h"
#include "data/table_access.h"

#include <QStringList>
#include <algorithm>
#include <span>

namespace vostry {

namespace {

constexpr int16_t kNoWord = 255;
constexpr QChar kCR = u'\r';

// Word types of the vocabulary.
constexpr int16_t kVerb = 0;
constexpr int16_t kAdverb = 1;
constexpr int16_t kNoun = 2;
constexpr int16_t kAdjective = 3;
constexpr int16_t kPreposition = 4;
constexpr int16_t kPronoun = 6;

// Moves the turn history of one array on by a step: column k takes column
// k-1, from 10 down to 1, and column 0 stays the live state.
template <std::size_t N> void shiftHistory(BoundedArray<int16_t, N>& a) {
    if (a.LBound(1) != 0 || a.UBound(1) != 10) Raise(err::SubscriptOutOfRange);
    a.ShiftFirst();
}

// How many characters of a typed word the dialect compares; 0 for a type
// the engine does not know, which then finds no word at all.
int significantLength(const QString& advTypeLCase) {
    if (advTypeLCase == QLatin1String("tivek")) return 4;
    if (advTypeLCase == QLatin1String("zun")) return 5;
    if (advTypeLCase == QLatin1String("vostry")) return 30;
    return 0;
}

void setWord(EngineState& st, int f, int16_t value, const QString& text) {
    st.SetFlagValue(f, value);
    st.strWordTexts(f) = text;
}

void copyWord(EngineState& st, int src, int dst) {
    st.CopyFlag(src, dst);
    st.strWordTexts(dst) = st.strWordTexts(src);
}

// What the native classification remembers within one sentence.
struct Markers {
    bool verb = false;
    bool adverb = false;
    bool adjective = false; // since the last noun
    bool nounSeen = false;
    bool noun2 = false;
};

// One recognised word of the native dialect; the recordset is on the word's
// first row.
void classifyNative(EngineState& st, db::Recordset& rs, Markers& m) {
    int16_t type = rs.Fields(QStringLiteral("voctypen")).Value().CInt();
    int16_t number = rs.Fields(QStringLiteral("vocnum")).Value().CInt();
    QString text = rs.Fields(QStringLiteral("word")).Value().CStr();

    if (type == kVerb) {
        if (!m.verb) {
            setWord(st, flag::Verb, number, text);
            m.verb = true;
            return;
        }
        // A word that is both verb and noun, after the verb: the noun. Only
        // exactly two rows qualify, the verb's row coming first.
        if (rs.RecordCount() != 2) return;
        rs.MoveNext();
        type = rs.Fields(QStringLiteral("voctypen")).Value().CInt();
        if (type != kNoun) return;
        number = rs.Fields(QStringLiteral("vocnum")).Value().CInt();
        text = rs.Fields(QStringLiteral("word")).Value().CStr();
    }
    if (type == kAdverb) {
        if (!m.adverb) {
            setWord(st, flag::Adverb, number, text);
            m.adverb = true;
        }
        return;
    }
    if (type == kPreposition) {
        if (st.FlagEquals(flag::Preposition, kNoWord)) setWord(st, flag::Preposition, number, text);
        return;
    }
    if (m.noun2) return;
    if (type == kAdjective) {
        if (m.adjective) return;
        setWord(st, m.nounSeen ? flag::Adjective2 : flag::Adjective, number, text);
        m.adjective = true;
        return;
    }
    if (type == kPronoun) {
        if (st.FlagEquals(flag::PronounNoun, kNoWord)) return;
        number = st.Flag(flag::PronounNoun);
        text = st.strWordTexts(flag::PronounNoun);
        copyWord(st, flag::PronounAdjective, m.nounSeen ? flag::Adjective2 : flag::Adjective);
    }
    // A noun: type 2, a pronoun, or any type without a rule of its own.
    if (!m.nounSeen) {
        setWord(st, flag::Noun, number, text);
        m.nounSeen = true;
    } else if (st.FlagNotEquals(flag::Noun, number)) {
        setWord(st, flag::Noun2, number, text);
        m.noun2 = true;
    } else if (st.FlagNotEquals(flag::Adjective2, st.Flag(flag::Adjective)) &&
               st.FlagNotEquals(flag::Adjective2, kNoWord) &&
               st.FlagNotEquals(flag::Adjective, kNoWord)) {
        // The same noun twice counts as two objects only with two different
        // adjectives.
        setWord(st, flag::Noun2, number, text);
        m.noun2 = true;
    }
    m.adjective = false;
}

} // namespace

bool ParsePhrase(CondActs& ca, QString& Command) {
    EngineState& st = ca.state();
    if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("Command: ") + Command, 0);
    if (Command.isEmpty()) return false;

    const bool olderDialect = st.strAdvType == QLatin1String("Tivek");
    const bool tivekLCase = st.strAdvTypeLCase == QLatin1String("tivek");

    // The older dialect's turn loop resets the verb and the adverb itself.
    static constexpr int kWordFlags[] = {33, 34, 35, 36, 43, 44, 45};
    static constexpr int kOlderWordFlags[] = {34, 35, 43, 44, 45};

    shiftHistory(st.intFlags);
    shiftHistory(st.intConnections);
    shiftHistory(st.intObjects);

    for (const int f :
         tivekLCase ? std::span<const int>(kOlderWordFlags) : std::span<const int>(kWordFlags)) {
        st.DoSet(f);
        st.strWordTexts(f) = QStringLiteral("Null");
    }

    QStringList sentences = Command.split(kCR);
    const QString sentence =
        ApplyStrOps(ca.runtime(), sentences.first(), QStringLiteral("compress,trim"));
    QStringList words = sentence.split(u' ');

    const int length = significantLength(st.strAdvTypeLCase);
    // The typed word is a bound parameter: quotes and apostrophes in it are
    // only characters to compare.
    const QString where =
        olderDialect ? QStringLiteral("(word = ? and (voctypen=0 or voctypen=2 or voctypen=7))")
                     : QStringLiteral("word = ?");
    Markers markers;
    int recognised = 0;
    for (QString& word : words) {
        if (word.startsWith(u'"')) break;
        const QString key = word.left(length);
        bool found = false;
        if (!key.isEmpty()) {
            DatabaseLayer* db = ca.db();
            if (!db) Raise(err::ConnectionClosed);
            db->OpenTable(tbl::Vocabulary, QStringLiteral("*"), where, std::nullopt,
                          {Variant(key)});
            found = !db->rsVocabulary.Eof();
            if (found && !olderDialect) classifyNative(st, db->rsVocabulary, markers);
            if (found && olderDialect) {
                const int16_t number =
                    db->rsVocabulary.Fields(QStringLiteral("vocnum")).Value().CInt();
                ++recognised;
                if (recognised == 1) {
                    setWord(st, flag::Verb, number, word);
                } else {
                    if (number < 20 && st.FlagEquals(flag::Verb, kNoWord)) {
                        setWord(st, flag::Verb, number, word);
                    } else {
                        setWord(st, flag::Noun, number, word);
                        if (number > 50) setWord(st, flag::PronounNoun, number, word);
                    }
                    // The older dialect looks at two words only.
                    break;
                }
            }
        }
        word = QStringLiteral(" ");
    }

    if (!tivekLCase) {
        if (!markers.adverb) {
            st.DoSet(flag::Adverb);
            st.strWordTexts(flag::Adverb) = QStringLiteral("Null");
        }
        if (st.FlagGreater(flag::Noun2, 49) && st.FlagNotEquals(flag::Noun2, kNoWord)) {
            copyWord(st, flag::Noun2, flag::PronounNoun);
            copyWord(st, flag::Adjective2, flag::PronounAdjective);
        }
        // After the second noun, so that the first noun is the one remembered.
        if (st.FlagGreater(flag::Noun, 49) && st.FlagNotEquals(flag::Noun, kNoWord)) {
            copyWord(st, flag::Noun, flag::PronounNoun);
            copyWord(st, flag::Adjective, flag::PronounAdjective);
        }
        // A low noun typed without a verb (a direction) acts as the verb.
        if (st.FlagLess(flag::Noun, 20) && !markers.verb) copyWord(st, flag::Noun, flag::Verb);
    }

    if (olderDialect) {
        // The older dialect drops the rest of the line.
        Command.clear();
    } else {
        sentences.first() = ApplyStrOps(ca.runtime(), words.join(u' '), QStringLiteral("trim"));
        Command = ApplyStrOps(ca.runtime(), sentences.join(kCR), QStringLiteral("trim"));
        while (Command.startsWith(kCR))
            Command.remove(0, 1);
    }

    return !(st.FlagEquals(flag::Verb, kNoWord) && st.FlagEquals(flag::Noun, kNoWord));
}

} // namespace vostry
