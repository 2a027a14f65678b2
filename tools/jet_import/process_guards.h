// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The converter's guards around a conversion: its one line of report, which
// the reader library's own output must not bury; the limits of what a
// damaged file can make it take; and the removal of the half-written target
// however the process ends.
namespace vostry::jetimport {

// Sends the reader library's output (standard error) to /dev/null; Report
// still reaches the real standard error.
void MuteLibraryOutput();
// Writes the one line that says why the conversion failed.
void Report(const QString& line);
// The real standard error, for a signal handler's own write.
int ReportDescriptor();

// A crash on a damaged file leaves no core file, and a damaged length
// cannot make the converter take the machine's memory.
void LimitResources(qint64 sourceBytes);

// The target that the guards remove (with its journal). Set once, before
// the guards below are started.
void SetTarget(const QString& target);
// Removes the target and its journal; safe in a signal handler.
void RemoveTarget();
// SIGTERM (the engine's end), SIGHUP and SIGINT (Ctrl-C) remove the target
// and end the process with status 1.
void RemoveTargetWhenStopped();
// The reader library ends the process itself on some damaged files: an
// exit before Succeeded() that was not reported says so and removes the
// target.
void ReportAnUnexplainedExit();
void Succeeded();

} // namespace vostry::jetimport
