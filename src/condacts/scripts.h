// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ansi_text_file.h"
#include "platform/regular_file.h"

#include <QString>
#include <optional>

namespace vostry {

// The two files SCRIPT opens: the transcript being recorded and the input
// script being played. Single-byte Windows-1252 text; the transcript's lines
// end with CR LF, an input script's with CR LF, CR or LF.
class ScriptFiles {
  public:
    ScriptFiles() = default;
    ScriptFiles(const ScriptFiles&) = delete;
    ScriptFiles& operator=(const ScriptFiles&) = delete;

    // ---- the transcript ----
    // Creates the file, or empties one that exists (closing a transcript
    // still open). Returns the reason of a failure, or an empty text.
    QString OpenTranscript(const QString& path);
    bool TranscriptOpen() const { return transcript_.IsOpen(); }
    // Writes the text, and CR LF after it when lineEnd, straight to the
    // system, so that what was written is on disk when the program ends.
    // Returns the reason of a failure (the system's), or an empty text.
    QString WriteTranscript(const QString& text, bool lineEnd);
    // True while nothing has been written on the transcript's current line.
    bool TranscriptAtLineStart() const { return atLineStart_; }
    void CloseTranscript();

    // ---- the input script ----
    QString OpenInput(const QString& path);
    bool InputOpen() const { return input_.isOpen(); }
    // The next line without its line end, or nothing at the end of the file
    // (the last line is a line even without a final line end).
    std::optional<QString> ReadInputLine();
    // Whether a command line (">>") is still ahead in the input script; the
    // position stays where it is.
    bool InputHasCommandLeft();
    void CloseInput();

    // Both; the program's end calls it.
    void CloseAll();

  private:
    AnsiTextFile transcript_;
    RegularFile input_{QString()};
    bool atLineStart_ = true;
};

} // namespace vostry
