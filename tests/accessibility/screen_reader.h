// SPDX-License-Identifier: MIT
#pragma once

// A real screen reader listening to this test program: Orca, started on the
// display and buses that accessibility_main.cpp starts, with settings,
// speech and a runtime folder of its own, and its debug log read as it is
// written. What Orca decided to speak is in that log ("SPEECH OUTPUT: '...'"
// lines); its speech goes to a speech-dispatcher module of ours that writes
// each utterance to a file, so that no sound device is needed.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vostry::test {

class ScreenReader {
  public:
    // Starts Orca and waits until it listens (a minute at most). Where it
    // cannot be started at all (no orca program), unavailable() says why;
    // where it is there but does not come up, error() does.
    ScreenReader();
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    const QString& unavailable() const;
    const QString& error() const;

    // Forgets what was spoken so far: waitFor looks at what comes after.
    void mark();
    // Runs the event loop (the program answers the reader's questions)
    // until an utterance spoken since the mark matches, and returns it; or
    // nothing once the time is up.
    std::optional<QString> waitFor(const std::function<bool(const QString&)>& match,
                                   int ms = 60000);
    // How many utterances since the mark match.
    int countSinceMark(const std::function<bool(const QString&)>& match) const;
    // The utterances since the mark, one a line, for a failure's message.
    std::string spokenSinceMark() const;
    // Where Orca's debug log is kept (for a failure's message).
    QString logPath() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vostry::test
