// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace vostry {

class CondActs;
class WindowHooks;

// The description of the current location, when one was requested.
void Describe(CondActs& ca, WindowHooks& window);
// The long or short text of one location, on a cleared output.
void DescribeLocation(CondActs& ca, int16_t& LocNo);
// The prompt for a new command line.
void ProvidePrompt(CondActs& ca, WindowHooks& window);
// The prompt for an answer that a waiting condact asked for.
void AskForInput(CondActs& ca, WindowHooks& window);

} // namespace vostry
