// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// What the tests make the converter do, to show that the engine copes with
// a converter that dies or never ends while the target is half written,
// and that a stalled conversion is given up. These exist only in the
// converter the tests run (built with VOSTRY_JET_IMPORT_TEST_HOOKS); the
// installed converter has none of them and reads none of their variables.
namespace vostry::jetimport {

// The fault a test asks for once the first table is written: "crash",
// "hang", or nothing.
QByteArray RequestedFault();
// Writes the process's id where the test waits for it, then crashes or
// hangs as asked.
void CauseFault(const QByteArray& fault);
// The watchdog's limit a test asks for, in seconds; 0 for the usual one.
int RequestedStallSeconds();

} // namespace vostry::jetimport
