// SPDX-License-Identifier: MIT
#include "interpreter/movement.h"

#include "condacts/engine_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::EngineHarness;

// Location 4: exits (10, 7), (12, 9), (10, 8); location 3: one exit stored
// with verb 0; location 2: none.
class MovementTest : public ::testing::Test {
  protected:
    MovementTest() : h(QStringLiteral("Vostry"), 4, 10, 8) {
        const int16_t four[] = {6, 10, 7, 12, 9, 10, 8};
        for (int i = 0; i < 7; ++i)
            st.intConnections(0, 4, 1 + i) = four[i];
        const int16_t three[] = {2, 0, 5};
        for (int i = 0; i < 3; ++i)
            st.intConnections(0, 3, 1 + i) = three[i];
    }

    // Searches from the live location with a stale description request.
    int16_t Search(int location, int verb) {
        st.SetFlagValue(flag::Location, location);
        st.SetFlagValue(flag::Verb, verb);
        st.DoSet(flag::DescriptionRequested);
        st.blnStopDoAll = false;
        done = 0;
        return SearchConnections(h.ca(), st.intFlags(0, flag::Location), done);
    }

    EngineHarness h;
    EngineState& st = h.state();
    int16_t done = 0;
};

TEST_F(MovementTest, ResultsOfTheSearch) {
    struct Case {
        int location;
        int verb;
        int result;
        int locationAfter;
    };
    const Case cases[] = {
        {4, 12, 0, 9}, {4, 10, 0, 7}, // the first of two exits of the verb wins
        {4, 13, 1, 4}, {4, 14, 2, 4}, {4, 255, 2, 4}, {4, 7, 1, 4}, // a destination is no verb
        {4, 0, 1, 4},  {3, 0, 0, 5}, // unlike MOVE, verb 0 finds an exit stored with 0
        {2, 13, 1, 2}, {2, 14, 2, 2}, {2, 255, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "location " << c.location << ", verb " << c.verb);
        EXPECT_EQ(Search(c.location, c.verb), c.result);
        EXPECT_EQ(st.Flag(flag::Location), c.locationAfter);
        const bool moved = c.result == 0;
        // The stale request is dropped; a move asks for a description anew.
        EXPECT_EQ(st.Flag(flag::DescriptionRequested), moved ? 255 : 0);
        EXPECT_EQ(done, moved ? -1 : 0);
        EXPECT_EQ(st.blnStopDoAll, moved);
    }
}

// An exit to a location that the engine has no row for would end the
// program at the description that follows; the error is raised at the exit,
// with the runtime's message and the place of the exit. The row past the
// last location (the default picture's) still describes nothing, as before.
TEST_F(MovementTest, AnExitToAMissingLocationSaysWhichExit) {
    struct Case {
        int destination;
        const char* message; // empty: the player moves
    } cases[] = {
        {12, "Subscript out of range (in Locations, location 5: the exit with verb 20 leads to "
             "location 12, which is not a location of the adventure)"},
        {-1, "Subscript out of range (in Locations, location 5: the exit with verb 20 leads to "
             "location -1, which is not a location of the adventure)"},
        {11, ""},
    };
    for (const Case& c : cases) {
        st.intConnections(0, 5, 1) = 4;
        st.intConnections(0, 5, 2) = 21;
        st.intConnections(0, 5, 3) = 0;
        st.intConnections(0, 5, 4) = 20;
        st.intConnections(0, 5, 5) = static_cast<int16_t>(c.destination);
        EXPECT_EQ(test::MessageOf([&] { Search(5, 20); }), c.message) << c.destination;
        EXPECT_EQ(st.Flag(flag::Location), *c.message ? 5 : c.destination);
    }
}

TEST_F(MovementTest, TraceOfAFailedSearch) {
    h.TraceOn();
    Search(4, 14);
    EXPECT_EQ(h.TraceLines(),
              (QStringList{
                  QStringLiteral("Searching Connections..."),
                  QStringLiteral("     Position: 2 Location: 4 Verb: 14 Connection: 10 7"),
                  QStringLiteral("     Position: 4 Location: 4 Verb: 14 Connection: 12 9"),
                  QStringLiteral("     Position: 6 Location: 4 Verb: 14 Connection: 10 8"),
                  QStringLiteral("     No valid connections"),
              }));
}

TEST_F(MovementTest, TraceStopsAtTheMatchingExit) {
    h.TraceOn();
    Search(4, 12);
    EXPECT_EQ(h.TraceLines(),
              (QStringList{
                  QStringLiteral("Searching Connections..."),
                  QStringLiteral("     Position: 2 Location: 4 Verb: 12 Connection: 10 7"),
                  QStringLiteral("     Position: 4 Location: 4 Verb: 12 Connection: 12 9"),
              }));
}

TEST_F(MovementTest, TraceOfALocationWithoutExits) {
    h.TraceOn();
    Search(2, 13);
    EXPECT_EQ(h.TraceLines(), (QStringList{QStringLiteral("Searching Connections..."),
                                           QStringLiteral("     No connections")}));
}

TEST_F(MovementTest, NoTraceWhileTracingIsOff) {
    Search(4, 14);
    EXPECT_TRUE(h.TraceLines().isEmpty());
}

} // namespace
} // namespace vostry
