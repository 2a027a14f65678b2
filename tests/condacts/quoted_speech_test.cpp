// SPDX-License-Identifier: MIT
// PARSE: the quoted text of the pending input parsed one sentence at a
// time, the outer sentence's words kept in flags 1006 to 1011 and given
// back when the quoted text yields nothing.

#include "condacts/engine_harness.h"
#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
#include "output/output.h"

#include <gtest/gtest.h>
#include <map>

namespace vostry {
namespace {

using test::EngineHarness;
using test::EntryText;

constexpr int HELLO = 21, OPEN = 22, GO = 23, SAY = 30;
constexpr int THERE = 60, DOOR = 61, NORTH = 62;

// Stands in for the interpreter's parser, which sits above this library:
// the first sentence's words go into flag 33 (verbs) and 34 (nouns), a word
// that begins with a quote stops the sentence and stays, the sentence is
// removed. Every text it is given is recorded.
class StandInParser {
  public:
    explicit StandInParser(EngineHarness& h) : h_(h) {
        h.ca().parsePhrase = [this](QString& c) { return parse(c); };
    }
    QStringList given;

  private:
    bool parse(QString& command) {
        given << command;
        if (command.isEmpty()) return false;
        EngineState& st = h_.state();
        for (int f : {33, 34, 35, 36, 43, 44, 45}) {
            st.DoSet(f);
            st.strWordTexts(f) = "Null";
        }
        static const std::map<QString, std::pair<int, int>> vocabulary = {
            {"HELLO", {33, HELLO}}, {"OPEN", {33, OPEN}}, {"GO", {33, GO}},
            {"THERE", {34, THERE}}, {"DOOR", {34, DOOR}}, {"NORTH", {34, NORTH}}};
        QStringList sentences = command.split('\r');
        const QStringList words = sentences[0].simplified().split(' ', Qt::SkipEmptyParts);
        QStringList rest;
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (words[i].startsWith('"')) {
                rest = words.mid(i);
                break;
            }
            const auto it = vocabulary.find(words[i]);
            if (it == vocabulary.end()) continue;
            st.SetFlagValue(it->second.first, it->second.second);
            st.strWordTexts(it->second.first) = words[i];
        }
        sentences[0] = rest.join(' ');
        command = sentences.join('\r').trimmed();
        while (command.startsWith('\r'))
            command.remove(0, 1);
        return st.Flag(33) != 255 || st.Flag(34) != 255;
    }
    EngineHarness& h_;
};

// The outer sentence SAY (verb) with adverb 0, which is not saved.
void OuterSentence(EngineState& st) {
    for (int f : {33, 34, 35, 36, 43, 44, 45, 46, 47})
        st.SetFlagValue(f, 255);
    st.SetFlagValue(flag::Verb, SAY);
    st.SetFlagValue(flag::Adverb, 0);
    st.SetFlagValue(flag::PronounNoun, 70);
}

// Entry 1 runs only when PARSE did not end entry 0.
const std::vector<EntryText> kEntries = {{0, 255, 255, "PARSE LET 100 1"},
                                         {0, 255, 255, "PLUS 101 1"}};

TEST(QuotedSpeech, EachParseTakesTheNextQuotedSentenceAndSuccessEndsTheEntry) {
    EngineHarness h;
    StandInParser parser(h);
    h.SetEntries(kEntries);
    EngineState& st = h.state();
    OuterSentence(st);
    // SAY "OPEN DOOR. GO NORTH" after the parse of SAY and the split at ".".
    st.strCommands = "\"OPEN DOOR\r GO NORTH\"";

    h.Run(0);
    EXPECT_EQ(parser.given, QStringList{"OPEN DOOR\r GO NORTH"});
    EXPECT_TRUE(st.blnParseResult);
    EXPECT_EQ(st.Flag(100), 0); // the entry ended at PARSE
    EXPECT_EQ(st.Flag(101), 1);
    EXPECT_EQ(st.Flag(33), OPEN);
    EXPECT_EQ(st.Flag(34), DOOR);
    EXPECT_EQ(st.strCommands, "\"GO NORTH\"");
    // The outer sentence is saved while the slots are empty; a word flag
    // that held 0 leaves its slot empty.
    EXPECT_EQ(st.Flag(1006), SAY);
    EXPECT_EQ(st.Flag(1007), 0);
    EXPECT_EQ(st.Flag(1008), 255);
    EXPECT_EQ(st.Flag(1010), 70);

    h.Run(0);
    EXPECT_EQ(parser.given.last(), "GO NORTH");
    EXPECT_EQ(st.Flag(33), GO);
    EXPECT_EQ(st.Flag(34), NORTH);
    EXPECT_EQ(st.strCommands, "");
    EXPECT_EQ(st.Flag(100), 0);

    // Nothing quoted is left: a lone quote is parsed, nothing is understood,
    // and the entry goes on.
    h.Run(0);
    EXPECT_EQ(parser.given.last(), "\"");
    EXPECT_FALSE(st.blnParseResult);
    EXPECT_EQ(st.Flag(100), 1);
    EXPECT_EQ(st.strCommands, "");

    // Filled slots are not refreshed; the empty one takes the adverb the
    // quoted sentences left.
    EXPECT_EQ(st.Flag(1006), SAY);
    EXPECT_EQ(st.Flag(1007), 255);
}

TEST(QuotedSpeech, OnlyTheFirstQuotedSpanIsActedOn) {
    struct Case {
        const char* what;
        const char* before;
        const char* parsed;
        const char* after;
    };
    const Case cases[] = {
        {"SAY \"HELLO THERE\"", "\"HELLO THERE\"", "HELLO THERE", ""},
        {"the same words again later", "\"OPEN\"\rOPEN DOOR", "OPEN", "OPEN DOOR"},
        {"a later sentence with its own quotes", "\"HELLO\"\rSAY \"GO NORTH\"", "HELLO",
         "SAY \"GO NORTH\""},
        {"the rest of a quote stays in place", "\"HELLO\rOPEN DOOR\"\rOPEN DOOR",
         "HELLO\rOPEN DOOR", "\"OPEN DOOR\"\rOPEN DOOR"},
        {"no closing quote", "\"GO NORTH", "GO NORTH", ""},
        {"an empty quote", "\"\"\rSAY \"HI\"", "", "SAY \"HI\""},
        {"no quote at all", "OPEN DOOR", "\"", "OPEN DOOR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        StandInParser parser(h);
        OuterSentence(h.state());
        h.state().strCommands = c.before;
        int16_t p1 = 0, p2 = 0, done = 0;
        CondActArgs args{p1, p2, done};
        h.ca().Handler(ca::PARSE)(h.ca(), args);
        ASSERT_EQ(parser.given.size(), 1);
        EXPECT_EQ(parser.given[0], c.parsed);
        EXPECT_EQ(h.state().strCommands, c.after);
    }
}

TEST(QuotedSpeech, AQuoteThatYieldsNothingGivesTheOuterWordsBack) {
    for (const char* quoted : {"\"MUMBLE\"\rOPEN DOOR", "\"\"\rOPEN DOOR"}) {
        SCOPED_TRACE(quoted);
        EngineHarness h;
        StandInParser parser(h);
        h.SetEntries(kEntries);
        EngineState& st = h.state();
        OuterSentence(st);
        st.strCommands = quoted;

        h.Run(0);
        EXPECT_FALSE(st.blnParseResult);
        EXPECT_EQ(st.Flag(100), 1); // the entry went on
        EXPECT_EQ(st.strCommands, "OPEN DOOR");
        const int restored[][2] = {{33, SAY}, {34, 255}, {35, 255}, {46, 70}};
        for (const auto& [f, v] : restored)
            EXPECT_EQ(st.Flag(f), v) << "flag " << f;
        for (int slot = 1006; slot <= 1011; ++slot)
            EXPECT_EQ(st.Flag(slot), 0) << "slot " << slot;
        // The adverb held 0: it was neither saved nor given back.
        EXPECT_EQ(st.Flag(36), quoted[1] == '"' ? 0 : 255);
    }
}

TEST(QuotedSpeech, TheTraceShowsTheParsedWords) {
    test::TempFolder folder;
    fixtures::AdventureSpec story;
    story.word("HELLO", HELLO, fixtures::WordType::Verb);
    story.word("THERE", THERE, fixtures::WordType::Noun);
    const QString path = folder.file("speech.zvd");
    fixtures::WriteAdventure(path, story);
    Runtime runtime;
    test::ScriptedDialogs dialogs;
    ProgramEnd end;
    DatabaseLayer db(runtime, dialogs, end);
    db.strDBPath = path;
    db.strDBPassword = fixtures::DerivedPassword(path);

    EngineHarness h;
    Output out(h.state(), db);
    h.ca().AttachOutput(out, db);
    StandInParser parser(h);
    h.SetEntries({{0, 255, 255, "PARSE"}});
    OuterSentence(h.state());
    h.state().strCommands = "\"HELLO THERE\"";
    h.TraceOn();
    h.Run(0);

    const QStringList lines = h.TraceLines();
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith("Processing parse sentence"))
        ++at;
    ASSERT_LT(at + 3, lines.size());
    EXPECT_EQ(lines[at], "Processing parse sentence (abverb verb adjective noun prep adjective "
                         "noun pronoun-adj pronoun-noun)  255Null HELLO Null THERE Null Null "
                         "Null Null Null ");
    EXPECT_EQ(lines[at + 1], "(255 21 255 60 255 255 255 255 70 )");
    EXPECT_EQ(lines[at + 2], "HELLO THERE Flag(35) NF Flag(36) NF Flag(43) NF Flag(44) NF "
                             "Flag(45) NF Flag(46) NF Flag(47) NF ");
    EXPECT_TRUE(lines[at + 3].startsWith("Continuing:"));
}

} // namespace
} // namespace vostry
