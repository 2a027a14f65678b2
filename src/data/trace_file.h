// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ansi_text_file.h"

#include <QString>
#include <functional>

namespace vostry {

class Clock;

// The author's trace: lines assembled from pieces and written to a
// Windows-1252 file named after the moment of the first write of the run.
// Callers ask IsTraceOn before every write; WriteTrace itself does not look
// at the flags.
class TraceFile {
  public:
    // Reads the live value of a flag; set by the owner of the engine state.
    using FlagReader = std::function<int(int flagNumber)>;

    explicit TraceFile(const Clock& clock) : clock_(clock) {}

    void SetFlagReader(FlagReader reader) { flagReader_ = std::move(reader); }
    // The folder the file is created in; empty (the default) means the
    // current folder at the moment of the first write.
    void SetFolder(const QString& folder) { folder_ = folder; }

    // True exactly when flags 1004 and 1005 are both non-zero; false while no
    // flag reader is set.
    bool IsTraceOn() const;

    // Mode 0 appends Text and writes the line; 1 appends Text and keeps the
    // line open; 2 appends Text and 1 to 8 spaces and keeps the line open;
    // other modes write nothing. Whatever the mode, the first call of the
    // run creates the file; a failure to create it is raised to the caller.
    void WriteTrace(const QString& Text, int Mode);

    // Closes the file (the program's exit path). A line still open is not
    // written; a later write that ends a line raises 52.
    void Close() noexcept;

    // What the main window does when it loads: the next write starts a new
    // file and an empty line.
    void Reset() noexcept;

    bool IsOpen() const noexcept { return blnTraceOpen; }
    // The path of the file of this run; empty before the first write.
    QString FilePath() const { return blnTraceOpen ? tsTrace.Path() : QString(); }

  private:
    void open();

    const Clock& clock_;
    FlagReader flagReader_;
    QString folder_;

    bool blnTraceOpen = false;
    AnsiTextFile tsTrace;
    QString strTraceLine;
};

} // namespace vostry
