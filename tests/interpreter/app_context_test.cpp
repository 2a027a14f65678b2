// SPDX-License-Identifier: MIT
#include "data/condact_catalog.h"
#include "interpreter/app_context.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace vostry;

TEST(AppContextTest, EveryCondactHasAnEntryInTheDispatchTable) {
    AppContext ctx(std::make_unique<test::ScriptedDialogs>());
    for (const auto& def : AllCondActs())
        EXPECT_NE(ctx.condActs.Handler(def.number), nullptr) << def.number;
    for (int n : {129, 149, 151, 199, 200})
        EXPECT_EQ(ctx.condActs.Handler(n), nullptr) << n;
    // Before an adventure is loaded there are no flags, and no trace.
    EXPECT_FALSE(ctx.trace.IsTraceOn());
}
