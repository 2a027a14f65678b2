// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"
#include "output/output_harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace vostry {
namespace {

using test::EngineHarness;

// The player stands here in both tests. An object stored at 3 is what search code 255, "here", has
// to find; 254 stands for carried and 253 for worn.
constexpr int16_t kHere = 3;
constexpr int16_t LAMP = 10, BALL = 11, BOX = 12, ROCK = 13;
constexpr int16_t RED = 20, GREEN = 21;
// In a word flag this means that no word was typed; in an object's adjective column, that the
// object has none.
constexpr int16_t NONE = 255;

// Writes the five cells of row n directly, over whatever the harness put there, so it has to run
// after the harness is built, with n below its object count. The tests pass attributes 1 for the
// box.
void SetObject(EngineState& st, int n, int16_t loc, int16_t noun, int16_t adjective,
               int16_t attributes = 0) {
    st.intObjects(0, n, 0) = loc;
    st.intObjects(0, n, 1) = 1;
    st.intObjects(0, n, 2) = attributes;
    st.intObjects(0, n, 3) = noun;
    st.intObjects(0, n, 4) = adjective;
}

// Objects: 0 a lamp carried, 1 a lamp here, 2 a red lamp worn, 3 a ball
// lying at location 0, 4 a box here, 5 a ball inside the box.
TEST(FindPhraseObject, PassesInOrderAndTheAdjectiveRule) {
    struct Case {
        const char* name;
        const char* type;
        int16_t noun, adjective;
        // A pass of -1 looks inside the object with this number: 4 finds the ball in the box.
        int16_t objNum; // on entry
        // Tried from left to right; the first pass with a match decides. A final 0 does not search
        // location 0: object 3 lies there, yet that case expects 255.
        std::array<int16_t, 4> passes;
        int16_t expected;
    };
    // In the GREEN case the worn pass meets object 2, whose RED differs from the typed word, and
    // goes on; the carried pass then accepts object 0, which has no adjective to contradict it.
    // With LAMP alone typed, ZUN rejects the red lamp and Tivek takes it.
    const Case cases[] = {
        {"here first", "Vostry", LAMP, NONE, 0, {255, 254, 253, -1}, 1},
        {"carried first", "Vostry", LAMP, NONE, 0, {254, 253, 255, -1}, 0},
        {"worn first", "Vostry", LAMP, RED, 0, {253, 254, 255, -1}, 2},
        {"no adjective matches any", "Vostry", LAMP, GREEN, 0, {253, 254, 255, -1}, 0},
        {"an adjective must be typed", "ZUN", LAMP, NONE, 0, {253, 253, 253, -1}, 255},
        {"older dialect ignores it", "Tivek", LAMP, NONE, 0, {253, 253, 253, -1}, 2},
        {"fourth pass inside 0", "Vostry", BALL, NONE, 0, {254, 253, 255, -1}, 3},
        {"no fourth pass but -1", "Vostry", BALL, NONE, 0, {254, 253, 255, 0}, 255},
        {"container pass", "Vostry", BALL, NONE, 4, {-1, 254, 253, 255}, 5},
        {"nothing", "Vostry", ROCK, NONE, 0, {254, 253, 255, -1}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h(QString::fromLatin1(c.type), 6);
        EngineState& st = h.state();
        st.SetFlagValue(flag::Location, kHere);
        SetObject(st, 0, 254, LAMP, NONE);
        SetObject(st, 1, kHere, LAMP, NONE);
        SetObject(st, 2, 253, LAMP, RED);
        SetObject(st, 3, 0, BALL, NONE);
        SetObject(st, 4, kHere, BOX, NONE, 1);
        SetObject(st, 5, 4, BALL, NONE);
        st.SetFlagValue(flag::Noun, c.noun);
        st.SetFlagValue(flag::Adjective, c.adjective);
        // A copy, because the call writes its result into this variable and the case table is
        // const.
        int16_t obj = c.objNum;
        const bool found =
            h.ca().FindPhraseObject(obj, c.passes[0], c.passes[1], c.passes[2], c.passes[3]);
        EXPECT_EQ(obj, c.expected);
        EXPECT_EQ(found, c.expected != 255);
    }
}

// DoWhatO takes the words from the noun and adjective flags and stores the number of the object
// found in one flag and its location in flag 54. That location is the real 3, not the code 255 for
// "here".
TEST(FindPhraseObject, WhatOSetsTheReferencedObject) {
    EngineHarness h(QStringLiteral("Vostry"), 6);
    EngineState& st = h.state();
    st.SetFlagValue(flag::Location, kHere);
    SetObject(st, 1, kHere, LAMP, NONE);
    st.SetFlagValue(flag::Noun, LAMP);
    st.SetFlagValue(flag::Adjective, NONE);
    h.ca().DoWhatO();
    EXPECT_EQ(st.Flag(flag::ReferencedObject), 1);
    EXPECT_EQ(st.Flag(54), kHere);

    // This runs on the same state, so the 1 and the 3 left by the first call must be overwritten,
    // with 255 and 0, when nothing matches.
    st.SetFlagValue(flag::Noun, ROCK);
    h.ca().DoWhatO();
    EXPECT_EQ(st.Flag(flag::ReferencedObject), 255);
    EXPECT_EQ(st.Flag(54), 0);
}

// The automatic actions against an adventure with a vocabulary. Objects:
// 0 a lamp, 1 a red ball, 2 the box (a container), 3 a rock; the rock's
// noun is no noun of the vocabulary.
TEST(AutoObjectActions, PerformOrRefuse) {
    using Action = std::function<void(CondActs&, int16_t&)>;
    const Action autoG = [](CondActs& c, int16_t& d) { c.DoAutoG(d); };
    const Action autoD = [](CondActs& c, int16_t& d) { c.DoAutoD(d); };
    const Action autoW = [](CondActs& c, int16_t& d) { c.DoAutoW(d); };
    const Action autoR = [](CondActs& c, int16_t& d) { c.DoAutoR(d); };
    // The box is object 2, so a ball whose location is 2 lies inside it.
    const Action autoP = [](CondActs& c, int16_t& d) { c.DoAutoP(2, d); };
    const Action autoT = [](CondActs& c, int16_t& d) { c.DoAutoT(2, d); };
    struct Case {
        const char* name;
        const char* type;
        Action action;
        int16_t noun, adjective;
        int16_t lampLoc, ballLoc;
        QString text;
        // A refusal shows in two ways: done becomes -1, and the commands still waiting are
        // dropped.
        bool refused;
    };
    // Typing RED with LAMP still works, since the lamp has no adjective of its own, but BALL
    // without RED is refused with 8, since the ball has one. ROCK gives 26 although an object with
    // that noun number exists at location 1.
    const Case cases[] = {
        {"typed adjective, object without one", "Vostry", autoG, LAMP, RED, kHere, 1, "[36]",
         false},
        {"the object's adjective not typed", "Vostry", autoG, BALL, NONE, 1, kHere, "[8]", true},
        {"out of reach", "Vostry", autoD, BALL, RED, 1, 1, "[28]", true},
        {"no noun", "Vostry", autoD, NONE, NONE, 254, 254, "[28]", true},
        {"no noun of the vocabulary", "ZUN", autoG, ROCK, NONE, 1, 1, "[26]", true},
        {"no such object", "Vostry", autoW, BALL, GREEN, 254, 254, "[8]", true},
        {"remove finds the worn one", "Vostry", autoR, LAMP, NONE, 253, 1, "[41]", true},
        {"remove, nothing within reach", "Vostry", autoR, LAMP, NONE, 1, 1, "[23]", true},
        {"inside 0 found, then absent", "Vostry", autoG, LAMP, NONE, 0, 1, "[26]", true},
        {"put in", "Vostry", autoP, LAMP, NONE, 254, 1, "[44]box[51]", false},
        {"take out", "Vostry", autoT, BALL, RED, 1, 2, "[36]", false},
        {"take out, carried", "Vostry", autoT, BALL, RED, 1, 254, "[25]", true},
        {"take out, no such object", "Vostry", autoT, BALL, GREEN, 1, 1, "[8]", true},
        {"take out, no noun", "Vostry", autoT, NONE, NONE, 1, 2, "[52]box[51]", true},
        // The older dialect's search ignores the adjective; the test for
        // message 8 does not.
        {"older, adjective ignored", "Tivek", autoG, BALL, GREEN, 1, kHere, "", false},
        {"older, out of reach, no such words", "Tivek", autoG, BALL, NONE, 1, 1, "[8]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::AdventureSpec story;
        story.type = QString::fromLatin1(c.type);
        // Message n prints as its own number in brackets, so the expected text shows exactly which
        // messages came out and in which order.
        for (int n = 0; n <= 60; ++n)
            story.sysmess(n, QStringLiteral("[%1]").arg(n));
        story.word(QStringLiteral("LAMP"), LAMP, fixtures::WordType::Noun)
            .word(QStringLiteral("BALL"), BALL, fixtures::WordType::Noun)
            .word(QStringLiteral("BOX"), BOX, fixtures::WordType::Noun)
            .word(QStringLiteral("ROCK"), ROCK, fixtures::WordType::Verb)
            .word(QStringLiteral("RED"), RED, fixtures::WordType::Adjective)
            .word(QStringLiteral("GREEN"), GREEN, fixtures::WordType::Adjective);
        story.object(QStringLiteral("A lamp."), {}, {}, 252);
        story.object(QStringLiteral("A red ball."), {}, {}, 252);
        story.object(QStringLiteral("The box."), {}, {}, 252).container();
        story.object(QStringLiteral("A rock."), {}, {}, 252);
        test::OutputHarness h(story);
        EngineState& st = h.state();
        st.SetFlagValue(flag::Location, kHere);
        st.SetFlagValue(flag::MaxCarried, 5);
        st.SetFlagValue(flag::MaxWeight, 100);
        // The rows are filled after the harness has taken in the story, so these places replace
        // the starting location 252.
        SetObject(st, 0, c.lampLoc, LAMP, NONE);
        SetObject(st, 1, c.ballLoc, BALL, RED);
        SetObject(st, 2, kHere, BOX, NONE, 1);
        SetObject(st, 3, 1, ROCK, NONE);
        st.SetFlagValue(flag::Noun, c.noun);
        st.SetFlagValue(flag::Adjective, c.adjective);
        // Something must be waiting here, or a refusal that left the commands alone could not be
        // told from one that cleared them.
        st.strCommands = QStringLiteral("look");
        int16_t done = 0;
        c.action(h.ca(), done);
        EXPECT_EQ(h.Text(), c.text);
        EXPECT_EQ(done, c.refused ? -1 : 0);
        EXPECT_EQ(st.strCommands.isEmpty(), c.refused);
    }
}

} // namespace
} // namespace vostry
