// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"
#include "output/output_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::EngineHarness;

constexpr int16_t kHere = 3; // the current location in these tests

// The members follow the order of fields 0 to 4 of intObjects, so {kHere, 60} is an object of
// weight 60 at the current location. In the attributes, 1 marks a container and 2 something
// wearable. The defaults give a light, plain object without words.
struct Obj {
    int16_t loc;
    int16_t weight = 1;
    int16_t attributes = 0;
    int16_t noun = 255;
    int16_t adjective = 255;
};

// Writes the live column 0 and leaves field 5 alone.
void SetObject(EngineState& st, int n, const Obj& o) {
    st.intObjects(0, n, 0) = o.loc;
    st.intObjects(0, n, 1) = o.weight;
    st.intObjects(0, n, 2) = o.attributes;
    st.intObjects(0, n, 3) = o.noun;
    st.intObjects(0, n, 4) = o.adjective;
}

// The limits are 4 objects and a weight of 100. The carried count is simply set, not derived from
// the objects, so a test can reach the count limit without four objects at 254.
void SetWorld(EngineState& st, int16_t carried) {
    st.SetFlagValue(flag::Location, kHere);
    st.SetFlagValue(flag::MaxCarried, 4);
    st.SetFlagValue(flag::MaxWeight, 100);
    st.SetFlagValue(flag::ObjectsCarried, carried);
}

enum class Act { Get, Drop, Wear, Remove };

// GET, DROP, WEAR and REMOVE on object 2, with object 1 carried as the load
// when it has a weight.
TEST(ObjectActions, PlayerActions) {
    // An empty message list means that the action says nothing. Only GET at the count limit
    // expects blnStopDoAll, hence the default for the last member.
    struct Case {
        const char* name;
        const char* type;
        Act act;
        Obj obj;
        int16_t carried; // flag 1 before
        int16_t load;    // weight of the carried object 1, 0 = none
        std::vector<int16_t> messages;
        bool refused;
        int16_t expectLoc;
        int16_t expectCarried;
        bool stopDoAll = false;
    };
    // Weight is load plus object: 50 + 60 = 110 exceeds 100 and GET answers 43, while "Tivek"
    // takes the same object without a word. Worn objects are not in the count: WEAR lowers it,
    // REMOVE raises it, and dropping a worn object in "Tivek" leaves it at 1. There REMOVE also
    // ignores the count limit (4 becomes 5) and accepts an object that merely lies here.
    const Case cases[] = {
        {"get here", "Vostry", Act::Get, {kHere}, 1, 0, {36}, false, 254, 2},
        {"get carried", "Vostry", Act::Get, {254}, 1, 0, {25}, true, 254, 1},
        {"get worn", "ZUN", Act::Get, {253}, 1, 0, {25}, true, 253, 1},
        {"get absent", "Vostry", Act::Get, {2}, 1, 0, {26}, true, 2, 1},
        {"get too heavy", "Vostry", Act::Get, {kHere, 60}, 1, 50, {43}, true, kHere, 1},
        {"get at the count limit", "Vostry", Act::Get, {kHere}, 4, 0, {27}, true, kHere, 4, true},
        {"get heavy, older dialect", "Tivek", Act::Get, {kHere, 60}, 1, 50, {}, false, 254, 2},
        {"drop worn", "Vostry", Act::Drop, {253}, 1, 0, {24}, true, 253, 1},
        {"drop worn, older, below limit", "Tivek", Act::Drop, {253}, 1, 0, {}, false, kHere, 1},
        {"drop worn, older, at limit", "Tivek", Act::Drop, {253}, 4, 0, {24}, true, 253, 4},
        // Lower-case "tivek" is the older dialect everywhere but the worn test.
        {"drop worn, lower-case type", "tivek", Act::Drop, {253}, 1, 0, {24}, true, 253, 1},
        {"drop here", "Vostry", Act::Drop, {kHere}, 1, 0, {49}, true, kHere, 1},
        {"drop here, older", "Tivek", Act::Drop, {kHere}, 1, 0, {28}, true, kHere, 1},
        {"drop absent", "ZUN", Act::Drop, {2}, 1, 0, {28}, true, 2, 1},
        {"drop carried", "Vostry", Act::Drop, {254}, 1, 0, {39}, false, kHere, 0},
        {"drop carried, older", "Tivek", Act::Drop, {254}, 1, 0, {}, false, kHere, 0},
        {"wear here", "Vostry", Act::Wear, {kHere, 1, 2}, 1, 0, {49}, true, kHere, 1},
        {"wear worn", "Vostry", Act::Wear, {253, 1, 2}, 1, 0, {29}, true, 253, 1},
        {"wear absent", "Vostry", Act::Wear, {2, 1, 2}, 1, 0, {28}, true, 2, 1},
        {"wear not wearable", "Vostry", Act::Wear, {254}, 1, 0, {40}, true, 254, 1},
        {"wear wearable", "Vostry", Act::Wear, {254, 1, 2}, 1, 0, {37}, false, 253, 0},
        {"wear here, older", "Tivek", Act::Wear, {kHere}, 1, 0, {28}, true, kHere, 1},
        {"wear anything, older", "Tivek", Act::Wear, {254}, 1, 0, {}, false, 253, 0},
        {"remove here", "Vostry", Act::Remove, {kHere, 1, 2}, 1, 0, {50}, true, kHere, 1},
        {"remove carried", "Vostry", Act::Remove, {254, 1, 2}, 1, 0, {50}, true, 254, 1},
        {"remove absent", "Vostry", Act::Remove, {2, 1, 2}, 1, 0, {23}, true, 2, 1},
        {"remove not wearable", "Vostry", Act::Remove, {253}, 1, 0, {41}, true, 253, 1},
        {"remove wearable", "Vostry", Act::Remove, {253, 1, 2}, 1, 0, {38}, false, 254, 2},
        {"remove at the count limit", "Vostry", Act::Remove, {253, 1, 2}, 4, 0, {42}, true, 253, 4},
        {"remove here, older", "Tivek", Act::Remove, {kHere}, 4, 0, {}, false, 254, 5},
        {"remove absent, older", "Tivek", Act::Remove, {2}, 1, 0, {23}, true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h(QString::fromLatin1(c.type));
        EngineState& st = h.state();
        SetWorld(st, c.carried);
        // Without a load, object 1 goes to location 0, so that it adds nothing to the carried
        // weight.
        SetObject(st, 1, {static_cast<int16_t>(c.load ? 254 : 0), c.load});
        SetObject(st, 2, c.obj);
        // Pending input shows the second effect of a refusal: the remaining commands are thrown
        // away, whereas a successful action leaves them to be run.
        st.strCommands = QStringLiteral("look\rinventory");
        int16_t done = 0;
        switch (c.act) {
        case Act::Get:
            h.ca().DoGet(2, done);
            break;
        case Act::Drop:
            h.ca().DoDrop(2, done);
            break;
        case Act::Wear:
            h.ca().DoWear(2, done);
            break;
        case Act::Remove:
            h.ca().DoRemove(2, done);
            break;
        }
        EXPECT_EQ(h.sysMessages, c.messages);
        // A refusal sets done to -1; success leaves the 0 it started with.
        EXPECT_EQ(done, c.refused ? -1 : 0);
        EXPECT_EQ(st.strCommands.isEmpty(), c.refused);
        EXPECT_EQ(st.ObjectLocation(2), c.expectLoc);
        EXPECT_EQ(st.Flag(flag::ObjectsCarried), c.expectCarried);
        EXPECT_EQ(st.blnStopDoAll, c.stopDoAll);
        // The referenced object is set before the move: 54 is where it was.
        EXPECT_EQ(st.Flag(flag::ReferencedObject), 2);
        EXPECT_EQ(st.Flag(54), c.obj.loc);
    }
}

// GET and TAKEOUT compare sums of flags that the adventure's data can put
// at their limits: the sums are formed wide, so the limits refuse the
// object and never end the game.
TEST(ObjectActions, CarryingLimitsAtTheEdgesOfAFlag) {
    struct Case {
        const char* name;
        bool takeOut;
        int16_t carried, maxCarried;
        int16_t weight, load, maxWeight;
        std::vector<int16_t> messages;
        int16_t expectCarried;
    };
    // 32767 + 200 = 32967 does not fit a flag; wrapped to 16 bits it would be negative and slip
    // under the limit. A sum equal to the limit is allowed, so 32767 + 0 passes. After the
    // successful GET at 32766 the count reads 999, not 32767.
    const Case cases[] = {
        {"get, count at the top", false, 32767, 32767, 1, 0, 100, {27}, 32767},
        {"get, count below the top", false, 32766, 32767, 1, 0, 100, {36}, 999},
        {"get, weight at the top", false, 1, 4, 32767, 200, 32767, {43}, 1},
        {"get, weight exactly the limit", false, 1, 4, 32767, 0, 32767, {36}, 2},
        {"take out, weight at the top", true, 1, 4, 32767, 200, 32767, {43}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        EngineState& st = h.state();
        SetWorld(st, c.carried);
        st.SetFlagValue(flag::MaxCarried, c.maxCarried);
        st.SetFlagValue(flag::MaxWeight, c.maxWeight);
        SetObject(st, 1, {static_cast<int16_t>(c.load ? 254 : 0), c.load});
        SetObject(st, 0, {kHere, 1, 1}); // a box lying here
        // For TAKEOUT the object starts at location 0, which means inside object 0; for GET it
        // lies in the room.
        SetObject(st, 2, {static_cast<int16_t>(c.takeOut ? 0 : kHere), c.weight});
        int16_t done = 0;
        // Zero means that no run-time error came out of the action, which an overflow check on a
        // 16-bit sum would have raised.
        EXPECT_EQ(test::ErrorOf([&] {
                      if (c.takeOut)
                          h.ca().DoTakeOut(2, 0, done);
                      else
                          h.ca().DoGet(2, done);
                  }),
                  0);
        EXPECT_EQ(h.sysMessages, c.messages);
        EXPECT_EQ(st.Flag(flag::ObjectsCarried), c.expectCarried);
    }
}

TEST(ObjectActions, RefusalEndsTheRunSuccessDoesNot) {
    EngineHarness h;
    SetWorld(h.state(), 0);
    SetObject(h.state(), 2, {2});
    // The first entry tests whether the condacts after GET still run, the second whether later
    // entries do.
    h.SetEntries(
        {{0, 255, 255, QStringLiteral("GET 2 SET 100")}, {0, 255, 255, QStringLiteral("SET 101")}});
    // Object 2 is elsewhere, so GET answers 26 and neither SET is reached: both flags stay 0.
    h.Run(0);
    EXPECT_EQ(h.sysMessages, std::vector<int16_t>{26});
    EXPECT_EQ(h.state().Flag(100), 0);
    EXPECT_EQ(h.state().Flag(101), 0);

    // With the object within reach the same table runs through, and both flags become 255.
    SetObject(h.state(), 2, {kHere});
    h.Run(0);
    EXPECT_EQ(h.state().Flag(100), 255);
    EXPECT_EQ(h.state().Flag(101), 255);
}

// Placement actions run from a table; objects 0 to 3 start at the given
// locations with flag 1 = 2, the player at location 7 and object 3
// referenced.
TEST(ObjectActions, Placement) {
    constexpr int16_t H = 7;
    // The referenced object stays 3 unless a case says otherwise; SWAP and COPYOO are the ones
    // that change it, to their second object.
    struct Case {
        const char* condacts;
        std::array<int16_t, 4> before;
        std::array<int16_t, 4> after;
        int16_t carried;
        int16_t referenced = 3;
    };
    // The count follows moves to and from 254: PLACE 0 255 takes it from 2 to 1, and placing an
    // object already at 254 changes nothing. Leaving 253 does not count, as DESTROY 3 and PUTO 4
    // show. COPYFO writes the flag's value as it is: 254 leaves the count at 2, and 255 is stored
    // as 255 rather than as the player's location, unlike in PLACE.
    const Case cases[] = {
        {"PLACE 0 255", {254, 254, H, 253}, {H, 254, H, 253}, 1},
        {"PLACE 2 5", {254, 254, H, 253}, {254, 254, 5, 253}, 2},
        {"PLACE 0 254", {254, 254, H, 253}, {254, 254, H, 253}, 2},
        {"PLACE 2 254", {254, 254, H, 253}, {254, 254, 254, 253}, 3},
        {"CREATE 0", {254, 254, 252, 253}, {H, 254, 252, 253}, 1},
        {"DESTROY 3", {254, 254, 252, 253}, {254, 254, 252, 252}, 2},
        {"COPYFO 100 2", {254, 254, H, 253}, {254, 254, 254, 253}, 2},
        {"COPYFO 101 2", {254, 254, H, 253}, {254, 254, 255, 253}, 2},
        {"SWAP 0 2", {254, 254, H, 253}, {H, 254, 254, 253}, 2, 2},
        {"COPYOO 0 2", {254, 254, H, 253}, {254, 254, 254, 253}, 3, 2},
        {"COPYOO 2 1", {254, 254, H, 253}, {254, H, H, 253}, 1, 1},
        {"PUTO 4", {254, 254, H, 253}, {254, 254, H, 4}, 2},
        {"DROPALL", {254, 254, H, 253}, {H, H, H, H}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condacts);
        EngineHarness h;
        EngineState& st = h.state();
        SetWorld(st, 2);
        // Has to follow SetWorld, which puts the player at location 3.
        st.SetFlagValue(flag::Location, H);
        st.SetFlagValue(flag::ReferencedObject, 3);
        // Source flags for the two COPYFO cases: one holds the carried location, the other 255.
        st.SetFlagValue(100, 254);
        st.SetFlagValue(101, 255);
        for (int i = 0; i < 4; ++i)
            st.intObjects(0, i, 0) = c.before[i];
        h.SetEntries({{0, 255, 255, QString::fromLatin1(c.condacts)}});
        h.Run(0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(st.ObjectLocation(i), c.after[i]) << "object " << i;
        EXPECT_EQ(st.Flag(flag::ObjectsCarried), c.carried);
        EXPECT_EQ(st.Flag(flag::ReferencedObject), c.referenced);
        // Placement works silently, in contrast to GET and DROP, which report through system
        // messages.
        EXPECT_TRUE(h.sysMessages.empty());
    }
}

TEST(ObjectActions, CopyOFReadsTheLocation) {
    EngineHarness h;
    h.state().intObjects(0, 1, 0) = 253;
    h.SetEntries({{0, 255, 255, QStringLiteral("COPYOF 1 100")}});
    h.Run(0);
    EXPECT_EQ(h.state().Flag(100), 253);
}

TEST(ObjectActions, ReferencedObject) {
    // f56 and f57 are the expected values of flags 56 and 57, each either 0 or 128.
    struct Case {
        const char* type;
        int16_t attributes;
        int16_t noun;
        int16_t f56, f57;
    };
    // Flag 56 follows attribute 1 in every type. Flag 57 follows attribute 2, except in "Tivek",
    // where the noun decides: 199 gives 0 despite the attribute, and 200 gives 128 without it.
    const Case cases[] = {
        {"Vostry", 1, 250, 128, 0},  {"ZUN", 2, 10, 0, 128},   {"Tivek", 2, 199, 0, 0},
        {"Tivek", 1, 200, 128, 128}, {"tivek", 2, 10, 0, 128}, // the noun rule needs the exact type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.noun));
        EngineHarness h(QString::fromLatin1(c.type));
        SetObject(h.state(), 1, {5, 7, c.attributes, c.noun});
        h.ca().SetReferencedObject(1);
        EXPECT_EQ(h.state().Flag(51), 1);
        EXPECT_EQ(h.state().Flag(54), 5);
        EXPECT_EQ(h.state().Flag(55), 7);
        EXPECT_EQ(h.state().Flag(56), c.f56);
        EXPECT_EQ(h.state().Flag(57), c.f57);
    }

    EngineHarness h;
    // Filled with 9 first, so that the zeros below can only come from the call.
    for (int f : {54, 55, 56, 57})
        h.state().SetFlagValue(f, 9);
    // 255 stands for no object: flag 51 keeps the 255 itself, and the flags describing an object
    // are cleared.
    h.ca().SetReferencedObject(255);
    EXPECT_EQ(h.state().Flag(51), 255);
    for (int f : {54, 55, 56, 57})
        EXPECT_EQ(h.state().Flag(f), 0) << f;
}

// Object 0: a container of weight 2 holding object 1 (weight 3) and the
// container 2 (weight 1), which holds object 3 (weight 4).
TEST(ObjectActions, Weigh) {
    EngineHarness h(QStringLiteral("Vostry"), 5);
    EngineState& st = h.state();
    SetObject(st, 0, {254, 2, 1});
    SetObject(st, 1, {0, 3});
    SetObject(st, 2, {0, 1, 1});
    SetObject(st, 3, {2, 4});
    SetObject(st, 4, {kHere, 9});
    st.SetFlagValue(flag::Location, kHere);
    // The contents are followed through both containers: 2 + 3 + 1 + 4 = 10.
    h.ca().DoWeigh(0, 100);
    EXPECT_EQ(st.Flag(100), 10);
    // The result must also be right when the target is the scratch flag, so weighing may not leave
    // an intermediate value there.
    h.ca().DoWeigh(0, flag::Scratch); // the scratch flag as the target
    EXPECT_EQ(st.Flag(flag::Scratch), 10);

    // Object 3 drops out although it still has weight 4: 2 + 3 + 0 = 5.
    st.intObjects(0, 2, 1) = 0; // an inner container of weight 0 hides its contents
    h.ca().DoWeigh(0, 100);
    EXPECT_EQ(st.Flag(100), 5);
    // The same rule at the outermost level: a container of weight 0 weighs nothing, whatever it
    // holds.
    st.intObjects(0, 0, 1) = 0;
    h.ca().DoWeigh(0, 100);
    EXPECT_EQ(st.Flag(100), 0);

    h.ca().DoWeigh(4, 100); // not a container: its own weight
    EXPECT_EQ(st.Flag(100), 9);

    // Contents heavier than a flag holds weigh as much as a flag holds.
    st.intObjects(0, 0, 1) = 2;
    // Together with the two containers this makes 2 + 30000 + 1 + 30000 = 60003, which has to end
    // at 32767 without a run-time error.
    st.intObjects(0, 1, 1) = 30000;
    st.intObjects(0, 3, 1) = 30000;
    // The inner container needs a weight again, or object 3 would be left out of the sum.
    st.intObjects(0, 2, 1) = 1;
    EXPECT_EQ(test::ErrorOf([&] { h.ca().DoWeigh(0, 100); }), 0);
    EXPECT_EQ(st.Flag(100), 32767);
}

TEST(ObjectActions, Weight) {
    struct Case {
        const char* type;
        int16_t carriedWeight, wornWeight;
        int16_t expected;
    };
    // Carried and worn weights are added and capped at 255: 200 + 100 = 300 and 20000 + 20000 =
    // 40000 both give 255.
    const Case cases[] = {
        {"Vostry", 20, 5, 25},
        {"ZUN", 200, 100, 255},        // capped
        {"Tivek", 20, 5, 0},           // WEIGH yields 0 there
        {"Vostry", 20000, 20000, 255}, // a total beyond 16 bits is still capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EngineHarness h(QString::fromLatin1(c.type));
        SetObject(h.state(), 0, {254, c.carriedWeight});
        SetObject(h.state(), 1, {253, c.wornWeight});
        // Lies in the room and must not count, otherwise the first total would be 75 instead of
        // 25.
        SetObject(h.state(), 2, {kHere, 50});
        // The scratch flag is the target here, so the total must not be disturbed by the weighing
        // of the single objects.
        h.ca().DoWeight(flag::Scratch);
        EXPECT_EQ(h.state().Flag(flag::Scratch), c.expected);
    }
}

TEST(ObjectActions, WeighingAContainmentCycleIsARunTimeError) {
    EngineHarness h;
    // Objects 0 and 1 are containers and each lies inside the other, so following the contents
    // would never end.
    SetObject(h.state(), 0, {1, 1, 1});
    SetObject(h.state(), 1, {0, 1, 1});
    // The endless descent has to surface as a RuntimeError with the stack-space number, which a
    // caller can catch, and not bring the process down.
    try {
        h.ca().DoWeigh(0, 100);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Number(), err::OutOfStackSpace);
    }
}

TEST(ObjectActions, PlaceTracesTheCarriedCount) {
    EngineHarness h(QStringLiteral("ZUN"));
    // The trace lines name the object by its description, so it needs one before the run.
    h.state().strObjDescs(1) = QStringLiteral("A lamp");
    SetObject(h.state(), 1, {254});
    h.state().SetFlagValue(flag::ObjectsCarried, 1);
    h.TraceOn();
    // The first PLACE takes the object out of 254 and the count from 1 to 0, the second brings
    // both back. Each change of the count has its own trace line.
    h.SetEntries({{0, 255, 255, QStringLiteral("PLACE 1 2 PLACE 1 254")}});
    h.Run(0);
    // The lines are joined and searched, so the test does not depend on what else is traced or on
    // the line numbers.
    const QString all = h.TraceLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("A lamp removed from carried. Value now 0 ")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("A lamp added to carried. Value now 1 ")))
        << all.toStdString();
}

// PUTIN and TAKEOUT print the container's name between two messages.
TEST(ObjectActions, PutInAndTakeOut) {
    // The lamp's location decides most outcomes: 1 means inside the box, 254 carried, 253 worn and
    // 3 lying here. The text holds the system messages as bracketed numbers, with the container's
    // name where it is printed.
    struct Case {
        const char* name;
        bool putIn;
        int16_t lampLoc, boxLoc;
        int16_t lampWeight;
        int16_t carried;
        QString text;
        int16_t expectLoc;
        bool refused;
    };
    // The box is object 1; a load of weight 50 is carried (object 2).
    const Case cases[] = {
        {"put in", true, 254, kHere, 1, 2, "[44]box[51]", 1, false},
        {"put in worn", true, 253, kHere, 1, 2, "[24]", 253, true},
        {"put in here", true, kHere, kHere, 1, 2, "[49]", kHere, true},
        {"put in absent", true, 2, kHere, 1, 2, "[28]", 2, true},
        {"take out", false, 1, kHere, 1, 2, "[36]", 254, false},
        {"take out carried", false, 254, kHere, 1, 2, "[25]", 254, true},
        {"take out here", false, kHere, kHere, 1, 2, "[45]box[51]", kHere, true},
        {"take out not inside", false, 2, kHere, 1, 2, "[52]box[51]", 2, true},
        {"take out too heavy", false, 1, kHere, 60, 2, "[43]", 1, true},
        {"take out of a carried box", false, 1, 254, 60, 2, "[36]", 254, false},
        {"take out at the count limit", false, 1, kHere, 1, 4, "[27]", 1, true},
    };
    // Built once for all cases. The objects start at 252, and SetObject gives them their real
    // places in each case.
    fixtures::AdventureSpec story;
    for (int n = 0; n <= 60; ++n)
        story.sysmess(n, QStringLiteral("[%1]").arg(n));
    story.object(QStringLiteral("A brass lamp."), {}, {}, 252);
    // The article and the full stop are there to be removed: the expected texts contain just
    // "box".
    story.object(QStringLiteral("The box."), {}, {}, 252).container();
    story.object(QStringLiteral("A rock."), {}, {}, 252);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::OutputHarness h(story);
        EngineState& st = h.state();
        SetWorld(st, c.carried);
        // With the rock's 50, a lamp of 60 makes 110 and passes the limit of 100, so taking it out
        // of a box on the ground is refused with 43. From a carried box the same lamp comes out,
        // since it was part of the load already.
        SetObject(st, 0, {c.lampLoc, c.lampWeight});
        SetObject(st, 1, {c.boxLoc, 1, 1});
        SetObject(st, 2, {254, 50});
        st.strCommands = QStringLiteral("look");
        int16_t done = 0;
        if (c.putIn)
            h.ca().DoPutIn(0, 1, done);
        else
            h.ca().DoTakeOut(0, 1, done);
        EXPECT_EQ(h.Text(), c.text);
        EXPECT_EQ(st.ObjectLocation(0), c.expectLoc);
        EXPECT_EQ(done, c.refused ? -1 : 0);
        EXPECT_EQ(st.strCommands.isEmpty(), c.refused);
        // Only the count limit, message 27, also stops a running DOALL; being too heavy refuses
        // just this object.
        EXPECT_EQ(st.blnStopDoAll, c.text == "[27]");
    }
}

} // namespace
} // namespace vostry
