// SPDX-License-Identifier: MIT
#pragma once

namespace vostry::jetimport {

// A damaged file can send the reader library into a loop that never ends
// (or ends after hours). Every step of the conversion takes milliseconds,
// so a long time without progress (NoteProgress) means the file is
// damaged: the watchdog reports it, removes the half-written target
// (SetTarget) and ends the process with status 1.
constexpr int kDefaultStallSeconds = 15;

// Starts the watchdog, which gives up after stallSeconds without progress.
void StartWatchdog(int stallSeconds);

} // namespace vostry::jetimport
