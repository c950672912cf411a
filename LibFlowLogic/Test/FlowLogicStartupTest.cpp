/*
 * Checks, for both system models, what building a FlowLogicHarness produces at start-up: the
 * observer and handler calls in the transcript, the controller's session state and mode, and the
 * order of state entries in the log.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;

// Start enters the outer, normal-mode, flow and router states in order and
// settles in idle, in both models.
TEST(FlowLogicStartupTest, StartReachesIdleThroughTheOuterStates)
{
    for (const char* model : {"ZK", "QB"})
    {
        HarnessOptions options;
        options.systemType = model;
        FlowLogicHarness h(options);
        // The QB model also sends an "exit run" call between the mode and the session state; ZK
        // has no exit line.
        const Lines expectedQB = {"observer reportMode SCO", "exit run", "observer reportSessionState CLOSED",
                                  "handler notifySessionStateTransition CLOSED"};
        const Lines expectedZK = {"observer reportMode SCO", "observer reportSessionState CLOSED",
                                  "handler notifySessionStateTransition CLOSED"};
        Lines seen = h.transcript.take();
        // Lines starting with "factory" are dropped, so the comparison covers only observer,
        // handler and exit calls.
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const std::string& l) { return l.find("factory") == 0; }),
                   seen.end());
        EXPECT_EQ(std::string(model) == "QB" ? expectedQB : expectedZK, seen) << model;
        EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
        EXPECT_EQ(ModeType::SCO, h.controller->getMode());
        const Lines log = ScopedLogDirectory::splitLines(h.log());
        int at = 0;
        for (const char* entry : {"Enter Outer state", "Enter Normal/SCO Mode state", "Enter Flow state with startup=1",
                                  "Enter Router Normal state", "EndSessionEvent, transition to Idle state",
                                  "Enter Idle state"})
        {
            // Each search starts at the previous match, so the entries must appear in this order;
            // a missing or out-of-order entry gives a negative index.
            at = ScopedLogDirectory::find(log, entry, at);
            EXPECT_GE(at, 0) << model << ": " << entry;
        }
        EXPECT_TRUE(takeRecords().empty());
    }
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
