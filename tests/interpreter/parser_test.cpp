// SPDX-License-Identifier: MIT
#include "interpreter/parser.h"

#include "output/output_harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <array>
#include <map>
#include <memory>

namespace vostry {
namespace {

using fixtures::AdventureSpec;
using fixtures::WordType;
using test::OutputHarness;

constexpr int N = 255; // no word

// One vocabulary for every dialect. EXAMI is a word only a five-character
// comparison reaches from EXAMINE; LANTERN only a long one; LIGHT is both a
// verb and a noun; ALL has a type without a native rule of its own.
AdventureSpec Vocabulary(const QString& type) {
    AdventureSpec story;
    story.type = type;
    story.word("GET", 20, WordType::Verb)
        .word("DROP", 21, WordType::Verb)
        .word("PUT", 22, WordType::Verb)
        .word("SAY", 23, WordType::Verb)
        .word("EXAMI", 24, WordType::Verb)
        .word("LIGHT", 25, WordType::Verb)
        .word("DON'T", 30, WordType::Verb)
        .word("NORTH", 2, WordType::Noun)
        .word("EAST", 3, WordType::Noun)
        .word("LAMP", 60, WordType::Noun)
        .word("COIN", 61, WordType::Noun)
        .word("BOX", 62, WordType::Noun)
        .word("LANTERN", 63, WordType::Noun)
        .word("LIGHT", 70, WordType::Noun)
        .word("ALL", 120, WordType::Any)
        .word("RED", 80, WordType::Adjective)
        .word("BIG", 81, WordType::Adjective)
        .word("IN", 90, WordType::Preposition)
        .word("IT", 100, WordType::Pronoun)
        .word("QUICKLY", 110, WordType::Adverb)
        .word("SLOWLY", 111, WordType::Adverb);
    return story;
}

// The word flags in the order the cases list them.
constexpr std::array<int, 9> kWordFlags = {33, 34, 35, 36, 43, 44, 45, 46, 47};

class ParserTest : public ::testing::Test {
  protected:
    OutputHarness& Harness(const QString& type) {
        auto& h = harnesses_[type];
        if (!h) h = std::make_unique<OutputHarness>(Vocabulary(type), 3);
        return *h;
    }

    // Stale values in every word flag, as a previous sentence might leave
    // them; 46 and 47 hold no remembered word.
    static void StaleWords(EngineState& st) {
        for (int f = 33; f <= 47; ++f) {
            st.SetFlagValue(f, 200);
            st.strWordTexts(f) = QStringLiteral("STALE");
        }
        st.SetFlagValue(33, 7);
        st.SetFlagValue(36, 9);
        for (int f : {46, 47}) {
            st.DoSet(f);
            st.strWordTexts(f) = QStringLiteral("Null");
        }
    }

    std::map<QString, std::unique_ptr<OutputHarness>> harnesses_;
};

TEST_F(ParserTest, SentencesInEachDialect) {
    struct Case {
        const char* type;
        const char* previous; // parsed first, when not null
        const char* command;
        bool result;
        std::array<int, 9> flags; // 33 34 35 36 43 44 45 46 47
        const char* texts;        // "flag=text" pairs separated by blanks
        const char* rest;         // Command afterwards
    };
    const Case cases[] = {
        // Adjectives: one per noun, before the first noun in 35, after it in 45.
        {"Vostry",
         nullptr,
         "GET RED LAMP",
         true,
         {20, 60, 80, N, N, N, N, 60, 80},
         "33=GET 34=LAMP 35=RED 36=Null 46=LAMP 47=RED",
         ""},
        {"Vostry",
         nullptr,
         "GET LAMP RED",
         true,
         {20, 60, N, N, N, N, 80, 60, N},
         "45=RED 47=Null",
         ""},
        {"Vostry", nullptr, "RED BIG LAMP", true, {N, 60, 80, N, N, N, N, 60, 80}, "35=RED", ""},
        // Two nouns: the first is the one pronouns refer to, with its own adjective.
        {"Vostry",
         nullptr,
         "PUT RED COIN IN BIG BOX",
         true,
         {22, 61, 80, N, 90, 62, 81, 61, 80},
         "43=IN 44=BOX 45=BIG 46=COIN 47=RED",
         ""},
        {"Vostry", nullptr, "PUT COIN IN BOX", true, {22, 61, N, N, 90, 62, N, 61, N}, "", ""},
        // After the second noun only prepositions and adverbs still count.
        {"Vostry",
         nullptr,
         "PUT COIN BOX IN RED LAMP QUICKLY",
         true,
         {22, 61, N, 110, 90, 62, N, 61, N},
         "36=QUICKLY",
         ""},
        // The same noun twice is a second noun only with two different adjectives.
        {"Vostry",
         nullptr,
         "GET RED LAMP BIG LAMP",
         true,
         {20, 60, 80, N, N, 60, 81, 60, 80},
         "44=LAMP",
         ""},
        {"Vostry",
         nullptr,
         "GET RED LAMP RED LAMP",
         true,
         {20, 60, 80, N, N, N, 80, 60, 80},
         "",
         ""},
        {"Vostry", nullptr, "GET LAMP LAMP", true, {20, 60, N, N, N, N, N, 60, N}, "", ""},
        // Pronouns stand for the remembered noun and adjective.
        {"Vostry",
         "GET RED LAMP",
         "DROP IT",
         true,
         {21, 60, 80, N, N, N, N, 60, 80},
         "34=LAMP 35=RED",
         ""},
        {"Vostry",
         "GET BIG BOX",
         "PUT COIN IN IT",
         true,
         {22, 61, N, N, 90, 62, 81, 61, N},
         "44=BOX 45=BIG",
         ""},
        {"Vostry", nullptr, "IT", false, {N, N, N, N, N, N, N, N, N}, "33=Null 34=Null", ""},
        // First adverb, first preposition, first verb.
        {"Vostry",
         nullptr,
         "GET LAMP QUICKLY SLOWLY",
         true,
         {20, 60, N, 110, N, N, N, 60, N},
         "36=QUICKLY",
         ""},
        {"Vostry", nullptr, "GET DROP LAMP", true, {20, 60, N, N, N, N, N, 60, N}, "33=GET", ""},
        // A verb-and-noun word after a verb is the noun; first, it is the verb.
        {"Vostry", nullptr, "GET LIGHT", true, {20, 70, N, N, N, N, N, 70, N}, "34=LIGHT", ""},
        {"Vostry", nullptr, "LIGHT LAMP", true, {25, 60, N, N, N, N, N, 60, N}, "33=LIGHT", ""},
        // A type without a rule of its own is a noun.
        {"Vostry", nullptr, "GET ALL", true, {20, 120, N, N, N, N, N, 120, N}, "34=ALL", ""},
        // A low noun without a verb acts as the verb.
        {"Vostry", nullptr, "NORTH", true, {2, 2, N, N, N, N, N, N, N}, "33=NORTH 34=NORTH", ""},
        {"Vostry", nullptr, "GET NORTH", true, {20, 2, N, N, N, N, N, N, N}, "", ""},
        // Texts come from the vocabulary, found without regard to case.
        {"Vostry",
         nullptr,
         "  get\tlamp  ",
         true,
         {20, 60, N, N, N, N, N, 60, N},
         "33=GET 34=LAMP",
         ""},
        {"Vostry",
         nullptr,
         "SAY \"HELLO THERE\"",
         true,
         {23, N, N, N, N, N, N, N, N},
         "",
         "\"HELLO THERE\""},
        {"Vostry",
         nullptr,
         "XYZZY \"HI\" GET LAMP",
         false,
         {N, N, N, N, N, N, N, N, N},
         "",
         "\"HI\" GET LAMP"},
        // Thirty characters count in the native dialect, five in ZUN.
        {"Vostry", nullptr, "EXAMINE LANTERN", true, {N, 63, N, N, N, N, N, 63, N}, "", ""},
        {"ZUN", nullptr, "EXAMINE LANTERN", true, {24, N, N, N, N, N, N, N, N}, "33=EXAMI", ""},
        {"ZUN", nullptr, "GET RED LAMP", true, {20, 60, 80, N, N, N, N, 60, 80}, "", ""},
        // Quotes and apostrophes in a typed word are only characters.
        {"Vostry",
         nullptr,
         "DON'T O'BRIEN LAMP",
         true,
         {30, 60, N, N, N, N, N, 60, N},
         "33=DON'T",
         ""},
        {"Vostry",
         nullptr,
         "GET X'OR'1'='1 LA\"MP 'LAMP",
         true,
         {20, N, N, N, N, N, N, N, N},
         "",
         ""},
        {"ZUN", nullptr, "DON'TS", true, {30, N, N, N, N, N, N, N, N}, "", ""},
        // Any other adventure type finds no word at all.
        {"Unknwn", nullptr, "GET LAMP", false, {N, N, N, N, N, N, N, N, N}, "", ""},
        // An empty first sentence resets the words and leaves the next one.
        {"Vostry",
         nullptr,
         "\rGET LAMP",
         false,
         {N, N, N, N, N, N, N, N, N},
         "33=Null",
         "GET LAMP"},
        // The older dialect: four characters; verbs, nouns and type 7 only;
        // the first word is the verb and the second the noun, with the typed
        // texts; the verb and adverb are not reset; the rest of the line goes.
        {"Tivek",
         nullptr,
         "get lamps red",
         true,
         {20, 60, N, 9, N, N, N, 60, N},
         "33=get 34=lamps 46=lamps 36=STALE",
         ""},
        {"Tivek", nullptr, "GET EAST", true, {20, 3, N, 9, N, N, N, N, N}, "34=EAST", ""},
        {"Tivek", nullptr, "RED LAMP BOX", true, {60, 62, N, 9, N, N, N, 62, N}, "33=LAMP", ""},
        {"Tivek", nullptr, "GET ALL", true, {20, 120, N, 9, N, N, N, 120, N}, "", ""},
        {"Tivek", nullptr, "EXAMINE LANTERN", true, {7, N, N, 9, N, N, N, N, N}, "33=STALE", ""},
        {"Tivek", nullptr, "GET O'BR LAMP", true, {20, 60, N, 9, N, N, N, 60, N}, "", ""},
        {"Tivek", nullptr, "SAY \"HELLO\"\rGET LAMP", true, {23, N, N, 9, N, N, N, N, N}, "", ""},
        // Stored in capitals, the type reads four characters and keeps the
        // older reset list, but classifies and keeps the line as the native
        // dialect does, without its closing rules.
        {"TIVEK",
         nullptr,
         "GET RED LAMP\rDROP IT",
         true,
         {20, 60, 80, 9, N, N, N, N, N},
         "",
         "DROP IT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << ": " << c.command);
        OutputHarness& h = Harness(QString::fromLatin1(c.type));
        EngineState& st = h.state();
        StaleWords(st);
        if (c.previous) {
            QString previous = QString::fromLatin1(c.previous);
            ParsePhrase(h.ca(), previous);
        }
        QString command = QString::fromLatin1(c.command);
        EXPECT_EQ(ParsePhrase(h.ca(), command), c.result);
        for (size_t i = 0; i < kWordFlags.size(); ++i)
            EXPECT_EQ(st.Flag(kWordFlags[i]), c.flags[i]) << "flag " << kWordFlags[i];
        for (const QString& pair : QString::fromLatin1(c.texts).split(u' ', Qt::SkipEmptyParts)) {
            const int f = pair.section(u'=', 0, 0).toInt();
            EXPECT_EQ(st.strWordTexts(f), pair.section(u'=', 1)) << "text of " << f;
        }
        EXPECT_EQ(command, QString::fromLatin1(c.rest));
    }
}

// Every cell of the three history arrays, read through their indexes.
struct History {
    std::vector<int16_t> flags, connections, objects;

    static History Of(const EngineState& st) {
        History h;
        for (int k = 0; k <= 10; ++k) {
            for (int f = 0; f < st.FlagCount(); ++f)
                h.flags.push_back(st.intFlags(k, f));
            for (int l = 0; l <= st.intConnections.UBound(2); ++l)
                for (int c = 0; c <= st.intConnections.UBound(3); ++c)
                    h.connections.push_back(st.intConnections(k, l, c));
            for (int o = 0; o < st.ObjectCount(); ++o)
                for (int c = 0; c <= 5; ++c)
                    h.objects.push_back(st.intObjects(k, o, c));
        }
        return h;
    }
};

// Column k after a shift must hold column k-1 of before; column 0 keeps the
// live state (the word flags aside).
void ExpectShifted(const std::vector<int16_t>& before, const std::vector<int16_t>& after,
                   const char* what, bool wordFlags = false) {
    ASSERT_EQ(before.size(), after.size());
    const size_t width = before.size() / 11;
    for (size_t k = 1; k <= 10; ++k)
        for (size_t i = 0; i < width; ++i)
            ASSERT_EQ(after[k * width + i], before[(k - 1) * width + i])
                << what << " column " << k << " cell " << i;
    for (size_t i = 0; i < width; ++i) {
        if (!wordFlags || i < 33 || i > 47) {
            ASSERT_EQ(after[i], before[i]) << what << " column 0 cell " << i;
        }
    }
}

TEST_F(ParserTest, EveryParseMovesTheHistoryOn) {
    OutputHarness& h = Harness(QStringLiteral("Vostry"));
    EngineState& st = h.state();
    ASSERT_EQ(st.ObjectCount(), 3);
    // A different value in every cell, so that a cell copied from the wrong
    // place shows.
    int16_t v = 1;
    for (int k = 0; k <= 10; ++k) {
        for (int f = 0; f < st.FlagCount(); ++f)
            st.intFlags(k, f) = static_cast<int16_t>(v++ % 30000);
        for (int l = 0; l <= st.intConnections.UBound(2); ++l)
            for (int c = 0; c <= st.intConnections.UBound(3); ++c)
                st.intConnections(k, l, c) = v++;
        for (int o = 0; o < st.ObjectCount(); ++o)
            for (int c = 0; c <= 5; ++c)
                st.intObjects(k, o, c) = v++;
    }
    // Known words, no known word, an empty first sentence: each moves it on.
    for (const char* text : {"GET LAMP", "XYZZY", "\rGET LAMP"}) {
        SCOPED_TRACE(text);
        const History before = History::Of(st);
        QString command = QString::fromLatin1(text);
        ParsePhrase(h.ca(), command);
        const History after = History::Of(st);
        ExpectShifted(before.flags, after.flags, "flags", true);
        ExpectShifted(before.connections, after.connections, "connections");
        ExpectShifted(before.objects, after.objects, "objects");
    }
    // An empty command changes nothing at all.
    const History before = History::Of(st);
    QString empty;
    EXPECT_FALSE(ParsePhrase(h.ca(), empty));
    const History after = History::Of(st);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.connections, before.connections);
    EXPECT_EQ(after.objects, before.objects);
}

TEST_F(ParserTest, EachParseTakesTheFirstSentence) {
    OutputHarness& h = Harness(QStringLiteral("Vostry"));
    EngineState& st = h.state();
    QString command =
        QStringLiteral("GET LAMP\r\r\rDROP RED COIN\rSAY \"HI THERE\" NOW\r  PUT BOX  ");
    struct Step {
        bool result;
        int verb, noun;
        const char* rest;
    };
    const Step steps[] = {
        {true, 20, 60, "DROP RED COIN\rSAY \"HI THERE\" NOW\r  PUT BOX"},
        {true, 21, 61, "SAY \"HI THERE\" NOW\r  PUT BOX"},
        {true, 23, N, "\"HI THERE\" NOW\r  PUT BOX"},
        // Nothing takes the quoted part off: it stays where it is.
        {false, N, N, "\"HI THERE\" NOW\r  PUT BOX"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.rest);
        EXPECT_EQ(ParsePhrase(h.ca(), command), s.result);
        EXPECT_EQ(st.Flag(33), s.verb);
        EXPECT_EQ(st.Flag(34), s.noun);
        EXPECT_EQ(command, QString::fromLatin1(s.rest));
    }
    command = QStringLiteral("  PUT BOX");
    EXPECT_TRUE(ParsePhrase(h.ca(), command));
    EXPECT_EQ(st.Flag(34), 62);
    EXPECT_EQ(command, QString());
}

TEST_F(ParserTest, TraceShowsTheCommandAsGiven) {
    OutputHarness& h = Harness(QStringLiteral("Vostry"));
    test::TempFolder folder;
    h.ca().trace().SetFolder(folder.path());
    h.ca().trace().SetFlagReader([&h](int f) { return h.state().Flag(f); });
    h.state().SetFlagValue(flag::Trace1, 1);
    h.state().SetFlagValue(flag::Trace2, 1);
    for (const char* text : {"GET LAMP\rDROP LAMP", ""}) {
        QString command = QString::fromLatin1(text);
        ParsePhrase(h.ca(), command);
    }
    h.ca().trace().Close();
    const QStringList files = QDir(folder.path()).entryList({QStringLiteral("TRC*.trc")});
    ASSERT_EQ(files.size(), 1);
    QFile f(QDir(folder.path()).filePath(files.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Command: GET LAMP\rDROP LAMP")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Command: ")));
}

} // namespace
} // namespace vostry
