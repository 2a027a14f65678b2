// SPDX-License-Identifier: MIT
#include "large_adventure.h"

#include <array>
#include <random>
#include <set>

namespace vostry::bench {
namespace {

using fixtures::AdventureSpec;
using fixtures::WordType;

// Distinct five-letter words (consonant, vowel, ...), spread over the whole
// range so that neighbours do not look alike.
QString PseudoWord(int index) {
    // The indexing in the loop below relies on these lengths: 18 consonants and 5 vowels, matching
    // the bases and kRange.
    static const char consonants[] = "BCDFGHJKLMNPRSTVWZ"; // 18
    static const char vowels[] = "AEIOU";                  // 5
    // kRange is 145800, the number of consonant-vowel patterns. It shares no factor with 7919, so
    // indexes 0 to 145799 each give a different n and so a different word; from 145800 on the
    // words repeat.
    constexpr int kRange = 18 * 5 * 18 * 5 * 18;
    // The product is taken in long long because an index above about 271000 would overflow int.
    // The index must not be negative, or n could be negative and read before the letter arrays.
    int n = static_cast<int>((static_cast<long long>(index) * 7919 + 13) % kRange);
    QString w(5, QLatin1Char(' '));
    // Peels n as a mixed-radix number from the last letter to the first. Index 0 gives n = 13, so
    // the last letter is consonants[13] = S and the rest take digit 0: BABAS. Index 1 gives 7932,
    // which becomes BUWAR.
    for (int i = 4; i >= 0; --i) {
        const bool vowel = i % 2 == 1;
        const int base = vowel ? 5 : 18;
        w[i] = QLatin1Char(vowel ? vowels[n % base] : consonants[n % base]);
        n /= base;
    }
    return w;
}

// A sentence-like text of about `length` characters.
QString Prose(std::mt19937& rng, int length) {
    // The loop stops at the first word that reaches the length, so the result runs from one
    // character short of it to five over. A length of zero gives just a full stop.
    QString text;
    bool capital = true;
    while (text.size() < length) {
        QString w = PseudoWord(static_cast<int>(rng() % 100000)).toLower();
        // Cutting to 3, 4 or 5 letters varies the word length; different words may become equal
        // here, which does no harm in prose.
        w.truncate(3 + static_cast<int>(rng() % 3));
        if (capital) w[0] = w[0].toUpper();
        capital = false;
        text += w;
        if (rng() % 9 == 0) {
            text += QStringLiteral(". ");
            capital = true;
        } else {
            text += QLatin1Char(' ');
        }
    }
    // Each word leaves a trailing space. It has to go before the test for a full stop, or a text
    // that ended a sentence would get a second one.
    text = text.trimmed();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

// The position in this array is the system message number passed to sysmess, so entries can't be
// inserted, removed or reordered without renumbering those after them: 15 is "OK." and 53 is
// "Nothing.".
const std::array<const char*, 54> kSystemMessages = {
    "Everything is dark. I can't see.",
    "I can also see:",
    "What shall I do now?",
    "What next?",
    "What do you want to do?",
    "Tell me what to do.",
    "Sorry, I don't understand that. Try some different words.",
    "I can't go in that direction.",
    "I can't do that.",
    "I have with me:",
    " (worn)",
    "Nothing at all.",
    "Are you sure? ",
    "Would you like to play again? ",
    "Goodbye...",
    "OK.",
    "Press any key to continue.",
    "You have taken ",
    " turn",
    "s",
    ".",
    "You have scored ",
    "%",
    "I'm not wearing the _.",
    "I can't. I'm wearing the _.",
    "I already have the _.",
    "There isn't one of those here.",
    "I can't carry any more things.",
    "I don't have the _.",
    "I'm already wearing the _.",
    "Y",
    "N",
    "More...",
    "&gt;",
    "",
    "Time passes...",
    "I now have the _.",
    "I'm now wearing the _.",
    "I've removed the _.",
    "I've dropped the _.",
    "I can't wear the _.",
    "I can't remove the _.",
    "I can't remove the _. My hands are full.",
    "The _ weighs too much for me.",
    "The _ is in a ",
    "The _ isn't in the ",
    ", ",
    " and ",
    ".",
    "I don't have the _.",
    "I'm not wearing the _.",
    ".",
    "There isn't one of those in the ",
    "Nothing.",
};

} // namespace

// Words are built first because objects and table 0 take theirs from the generated lists. All
// random choices share one generator, so an added, removed or moved draw changes everything
// produced after it, even in unrelated sections.
AdventureSpec LargeAdventure(const QString& type, int entryScale, const AdventureSize& size) {
    AdventureSpec story;
    story.type = type;
    story.name = QStringLiteral("The Large Cave");
    story.author = QStringLiteral("Benchmark");
    story.maxObjects = 20;
    story.maxWeight = 200;
    // The fixed seed makes repeated runs of one build produce the same story for the same
    // arguments, which keeps timings comparable.
    std::mt19937 rng(20261212);
    // Both ends are included: pick(1, 5) can return 1 or 5. `to` must not be below `from`; at from
    // - 1 the modulus would be zero. Hence size.messages must be at least 1 and size.locations
    // above 100.
    auto pick = [&](int from, int to) { return from + static_cast<int>(rng() % (to - from + 1)); };

    // Vocabulary: real words the benchmark types, the rest generated with
    // the mix of types an authored adventure has (many synonyms per number).
    std::set<QString> used;
    // Returns false and adds nothing if the text is already taken, even under another type, so a
    // word has a single meaning.
    auto word = [&](const QString& w, int n, WordType t) {
        if (!used.insert(w).second) return false;
        story.word(w, n, t);
        return true;
    };
    // Synonyms share a number. Movement verbs 2 to 11 are the same numbers the location exits use
    // below, so the two must change together.
    const struct {
        const char* text;
        int number;
        WordType type;
    } real[] = {
        {"N", 2, WordType::Verb},          {"NORTH", 2, WordType::Verb},
        {"S", 3, WordType::Verb},          {"SOUTH", 3, WordType::Verb},
        {"E", 4, WordType::Verb},          {"EAST", 4, WordType::Verb},
        {"W", 5, WordType::Verb},          {"WEST", 5, WordType::Verb},
        {"NE", 6, WordType::Verb},         {"NW", 7, WordType::Verb},
        {"SE", 8, WordType::Verb},         {"SW", 9, WordType::Verb},
        {"U", 10, WordType::Verb},         {"UP", 10, WordType::Verb},
        {"D", 11, WordType::Verb},         {"DOWN", 11, WordType::Verb},
        {"GET", 20, WordType::Verb},       {"TAKE", 20, WordType::Verb},
        {"DROP", 21, WordType::Verb},      {"LOOK", 22, WordType::Verb},
        {"L", 22, WordType::Verb},         {"I", 23, WordType::Verb},
        {"INVEN", 23, WordType::Verb},     {"EXAM", 24, WordType::Verb},
        {"X", 24, WordType::Verb},         {"OPEN", 25, WordType::Verb},
        {"CLOSE", 26, WordType::Verb},     {"READ", 27, WordType::Verb},
        {"LAMP", 60, WordType::Noun},      {"BRASS", 2, WordType::Adjective},
        {"AND", 5, WordType::Conjunction}, {"THEN", 5, WordType::Conjunction},
        {"IT", 1, WordType::Pronoun},      {"QUICK", 2, WordType::Adverb},
        {"IN", 2, WordType::Preposition},  {"ON", 3, WordType::Preposition},
    };
    for (const auto& r : real)
        word(QString::fromLatin1(r.text), r.number, r.type);
    // Objects index nouns and adjectives by object number, so both lists need at least
    // size.objects entries. Adjectives are the tighter limit, with 17 per hundred generated words.
    std::vector<QString> verbs, nouns, adjectives;
    // i counts candidates and k accepted words. Only k chooses the type, so a rejected duplicate
    // doesn't disturb the mix. The loop can end only if size.words is no more than the real words
    // plus the 145800 distinct generated ones.
    for (int i = 0, k = 0; static_cast<int>(story.words.size()) < size.words; ++i) {
        const QString w = PseudoWord(i);
        const int slot = k % 100; // 30 % verbs, 45 % nouns, 17 % adjectives, ...
        const int round = k / 100;
        bool added;
        if (slot < 30) {
            // Generated verbs cycle through 30 to 199, clear of the real verbs, which stop at 27.
            // In round 5, slot 20 gives 170 % 170 = 0, so that word gets 30 again and becomes a
            // synonym of the first one.
            added = word(w, 30 + (round * 30 + slot) % 170, WordType::Verb);
            if (added) verbs.push_back(w);
        } else if (slot < 75) {
            // Nouns cycle through 63 to 254, clear of LAMP at 60. Slots start at 30 here, so the
            // first noun gets 93.
            added = word(w, 63 + (round * 45 + slot) % 192, WordType::Noun);
            if (added) nouns.push_back(w);
        } else if (slot < 92) {
            // The offsets here and in the next two branches likewise start just above the real
            // words of each type: BRASS is 2, QUICK is 2 and ON is 3.
            added = word(w, 3 + (round * 17 + slot) % 252, WordType::Adjective);
            if (added) adjectives.push_back(w);
        } else if (slot < 97) {
            added = word(w, 3 + (round * 5 + slot) % 97, WordType::Adverb);
        } else {
            added = word(w, 4 + (round * 3 + slot) % 56, WordType::Preposition);
        }
        if (added) ++k;
    }

    // Locations on a grid, each exit a movement verb; some have diagonals
    // and stairs.
    for (int loc = 0; loc < size.locations; ++loc) {
        auto& l = story.location(loc, Prose(rng, pick(150, 400)), Prose(rng, pick(15, 40)));
        const int r = loc / kGridWidth, c = loc % kGridWidth;
        // Integer division drops a partial last row, and the east exit checks only the column, so
        // size.locations should be a multiple of kGridWidth for all grid exits to lead to existing
        // locations.
        const int rows = size.locations / kGridWidth;
        if (r > 0) l.exit(2, loc - kGridWidth);
        if (r < rows - 1) l.exit(3, loc + kGridWidth);
        if (c < kGridWidth - 1) l.exit(4, loc + 1);
        if (c > 0) l.exit(5, loc - 1);
        // The neighbour test comes first, so border locations draw no number. North-east and
        // south-west are decided separately, so a diagonal may work in one direction only.
        if (r > 0 && c < kGridWidth - 1 && rng() % 5 == 0) l.exit(6, loc - kGridWidth + 1);
        if (r < rows - 1 && c > 0 && rng() % 5 == 0) l.exit(9, loc + kGridWidth - 1);
        // One location in ten gets an upward exit to any location, possibly itself, with no
        // matching way down.
        if (rng() % 10 == 0) l.exit(10, pick(0, size.locations - 1));
    }

    // Objects: the lamp where play begins, two more things there and two
    // south of it, the rest all over the map or not yet created.
    for (int o = 0; o < size.objects; ++o) {
        // The draw is made even for objects placed by the next two lines or, for the lamp, in the
        // object call, so changing those fixed places leaves the later random sequence alone.
        int where = rng() % 10 == 0 ? 252 : pick(100, size.locations - 1);
        if (o == 3 || o == 4) where = kStart;
        if (o == 6 || o == 7) where = kSouth;
        const QString noun = o == kLamp ? QStringLiteral("LAMP") : nouns[o];
        const QString adjective = o == kLamp ? QStringLiteral("BRASS") : adjectives[o];
        const QString description =
            o == kLamp ? QStringLiteral("a brass lamp")
                       : QStringLiteral("a %1 %2").arg(adjective.toLower(), noun.toLower());
        story.object(description, noun, adjective, o == kLamp ? kStart : where).weighs(pick(1, 5));
    }

    for (int m = 0; m < size.messages; ++m)
        story.message(Prose(rng, pick(40, 200)));
    for (int n = 0; n < static_cast<int>(kSystemMessages.size()); ++n)
        story.sysmess(n, QString::fromLatin1(kSystemMessages[n]));

    // Table 0: for every object GET, DROP and EXAM, then responses of many
    // verbs and nouns in the shapes authors write, some movement overrides
    // elsewhere on the map, in no particular order; the catch-alls last.
    struct Entry {
        // Entries are held here as text instead of going straight into the story, so that they can
        // be shuffled first.
        QString w1, w2, condActs;
    };
    std::vector<Entry> table0;
    auto loc = [&] { return pick(100, 251); }; // never where the benchmark plays
    // Redraws until the result isn't the lamp, which keeps random entries from moving or testing
    // it. It needs at least one other object, or the loop would never end.
    auto obj = [&] {
        int o;
        do
            o = pick(0, size.objects - 1);
        while (o == kLamp);
        return o;
    };
    auto msg = [&] { return pick(0, size.messages - 1); };
    for (int o = 0; o < size.objects; ++o) {
        const QString noun = o == kLamp ? QStringLiteral("LAMP") : nouns[o];
        // A single arg call fills both %1 places, so object 3 gives "PRESENT 3 GET 3 OK".
        table0.push_back({"GET", noun, QStringLiteral("PRESENT %1 GET %1 OK").arg(o)});
        table0.push_back({"DROP", noun, QStringLiteral("CARRIED %1 DROP %1 OK").arg(o)});
        table0.push_back(
            {"EXAM", noun, QStringLiteral("PRESENT %1 MES %2 DONE").arg(o).arg(msg())});
    }
    for (int i = 0; i < 40; ++i) {
        static const char* const dirs[] = {"N", "S", "E", "W", "U", "D"};
        table0.push_back({dirs[i % 6], "_",
                          QStringLiteral("AT %1 ZERO %2 MES %3 DONE")
                              .arg(loc())
                              .arg(pick(100, 199))
                              .arg(msg())});
    }
    table0.push_back({"LOOK", "_", "DESC"});
    table0.push_back({"I", "_", "INVEN"});
    // The 2 leaves room for the catch-alls, so the table ends at exactly the scaled size. If that
    // is below the fixed entries, three per object plus 44, the loop adds nothing and the table is
    // larger.
    while (static_cast<int>(table0.size()) < size.table0Entries * entryScale - 2) {
        const QString verb = verbs[rng() % verbs.size()];
        const QString noun = rng() % 4 == 0 ? QStringLiteral("_") : nouns[rng() % nouns.size()];
        QString ca;
        switch (rng() % 7) {
        case 0:
            ca = QStringLiteral("AT %1 MES %2 DONE").arg(loc()).arg(msg());
            break;
        case 1:
            ca = QStringLiteral("PRESENT %1 MES %2 DONE").arg(obj()).arg(msg());
            break;
        case 2:
            ca = QStringLiteral("AT %1 PRESENT %2 NOTZERO %3 MES %4 DONE")
                     .arg(loc())
                     .arg(obj())
                     .arg(pick(100, 199))
                     .arg(msg());
            break;
        case 3:
            // The two object draws are independent, so the object destroyed and the one created
            // can be the same.
            ca = QStringLiteral("CARRIED %1 AT %2 DESTROY %1 CREATE %3 MES %4 DONE")
                     .arg(obj())
                     .arg(loc())
                     .arg(obj())
                     .arg(msg());
            break;
        case 4: {
            const int f = pick(100, 199);
            // The flag must be zero to match and is then set, so the entry blocks itself after its
            // first use.
            ca = QStringLiteral("AT %1 ZERO %2 SET %2 MES %3 DONE").arg(loc()).arg(f).arg(msg());
            break;
        }
        case 5:
            ca = QStringLiteral("NOTCARR %1 MES %2 DONE").arg(obj()).arg(msg());
            break;
        default: {
            const int f = pick(100, 199);
            // Works as one step of a sequence: the flag goes from 3 to 4, so the EQ test no longer
            // holds afterwards.
            ca = QStringLiteral("AT %1 EQ %2 3 LET %2 4 PLUS 30 5 MES %3 DONE")
                     .arg(loc())
                     .arg(f)
                     .arg(msg());
            break;
        }
        }
        table0.push_back({verb, noun, ca});
    }
    // The catch-alls are added after the shuffle; mixed in, GET _ could come before the entry for
    // a particular noun.
    std::shuffle(table0.begin(), table0.end(), rng);
    table0.push_back({"GET", "_", "AUTOG DONE"});
    table0.push_back({"DROP", "_", "AUTOD DONE"});
    for (const auto& e : table0)
        story.entry(0, e.w1, e.w2, e.condActs);

    // Table 1 (after a description): list the objects, then messages for
    // places and things.
    story.entry(1, "_", "_", "LISTOBJ");
    story.entry(1, "_", "_", QStringLiteral("AT %1 MES %2").arg(kStart).arg(msg()));
    story.entry(1, "_", "_", QStringLiteral("AT %1 MES %2").arg(kSouth).arg(msg()));
    // Starts at 3 because three entries are already in the table, so the total matches the scaled
    // size when that is at least 3.
    for (int i = 3; i < size.table1Entries * entryScale; ++i) {
        if (i % 4 == 0)
            story.entry(1, "_", "_",
                        QStringLiteral("AT %1 PRESENT %2 MES %3").arg(loc()).arg(obj()).arg(msg()));
        else
            story.entry(1, "_", "_", QStringLiteral("AT %1 MES %2").arg(loc()).arg(msg()));
    }

    // Table 2 (every turn): a turn counter, the lamp's battery, and
    // conditions that hold elsewhere or later.
    story.entry(2, "_", "_", "PLUS 250 1");
    // Flags 250 and 251 lie outside the 100 to 199 range drawn for random entries, so those can't
    // disturb either counter.
    story.entry(2, "_", "_", QStringLiteral("CARRIED %1 PLUS 251 1").arg(kLamp));
    for (int i = 2; i < size.table2Entries * entryScale; ++i) {
        switch (i % 4) {
        case 0:
            story.entry(2, "_", "_",
                        QStringLiteral("AT %1 CHANCE 30 MES %2").arg(loc()).arg(msg()));
            break;
        case 1: {
            const int f = pick(100, 199);
            // NOTZERO comes before MINUS so the countdown stops at zero.
            story.entry(2, "_", "_", QStringLiteral("NOTZERO %1 MINUS %1 1").arg(f));
            break;
        }
        case 2: {
            const int f = pick(100, 199);
            // Clearing the flag after the message keeps it from repeating every turn.
            story.entry(2, "_", "_", QStringLiteral("EQ %1 5 MES %2 CLEAR %1").arg(f).arg(msg()));
            break;
        }
        default:
            story.entry(
                2, "_", "_",
                QStringLiteral("CARRIED %1 PRESENT %2 MES %3").arg(obj()).arg(obj()).arg(msg()));
            break;
        }
    }
    return story;
}

} // namespace vostry::bench
