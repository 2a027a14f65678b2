// SPDX-License-Identifier: MIT
#include "platform/program_end.h"

#include <cstdlib>
#include <exception>

namespace vostry {

int ProgramEnd::AddCleanup(Cleanup c) {
    int key = nextKey_++;
    cleanups_.emplace(key, std::move(c));
    return key;
}

void ProgramEnd::RemoveCleanup(int key) {
    cleanups_.erase(key);
}

void ProgramEnd::RunCleanups() {
    // Clean-ups run once, latest first; one that fails must not stop the others.
    auto pending = std::move(cleanups_);
    cleanups_.clear();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        try {
            it->second();
        } catch (...) {
        }
    }
}

void ProgramEnd::End(int exitCode) {
    RunCleanups();
    if (terminator_) terminator_(exitCode);
    std::exit(exitCode);
}

} // namespace vostry
