// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (const auto& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

struct sqlite3;

namespace vostry::test {

// The whole content of a file (empty when it cannot be read).
QByteArray ReadAllBytes(const QString& path);
// Writes a file whole; a failure fails the test.
void WriteAllBytes(const QString& path, const QByteArray& bytes);
// A Jet 4 sample file of tests/fixtures/jet (read-only; copy before use).
QString JetSample(const QString& name);
// The page size of the adventure files the tests write.
constexpr int kPageSize = 4096;
// The first page of a table or an index of an SQLite file; a name the file
// does not hold fails the test.
int RootPage(const QString& path, const char* name);

// Runs f and returns the number of the run-time error it raised, or 0.
template <typename F> int32_t ErrorOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

// Runs f and returns the description of the run-time error it raised, or "".
template <typename F> QString MessageOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.Description();
    }
    return QString();
}

// Message boxes answered from a script; every call is recorded.
class ScriptedDialogs final : public DialogService {
  public:
    struct Shown {
        QString prompt;
        int style;
        QString title;
    };
    int MsgBox(const QString& prompt, int style, const QString& title) override {
        if (whileShown) whileShown();
        shown.push_back({prompt, style, title});
        if (answers.empty()) return mb::OK;
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override {
        fileDialogs.push_back(request);
        if (files.empty()) return std::nullopt;
        const bool chosen = files.front().has_value();
        const QString f = chosen ? *files.front() : QString();
        files.erase(files.begin());
        if (!chosen) return std::nullopt;
        return f;
    }
    std::vector<Shown> shown;
    std::vector<int> answers;
    std::vector<FileDialogRequest> fileDialogs;
    // Runs while a message box is up: the one place where window events
    // can come in the middle of a turn.
    std::function<void()> whileShown;
    // The answers of the file dialogs in turn; nothing means Cancel.
    std::vector<std::optional<QString>> files;
};

// A ProgramEnd whose End throws ProgramEnded instead of ending the tests.
inline void ThrowOnEnd(ProgramEnd& end) {
    end.SetTerminator([](int code) { throw ProgramEnded{code}; });
}

// The sample files of the repository, tests/fixtures (read-only; copy before use).
QString SampleFilesDir();
// Empty when the sample files are in place; otherwise the message
// that names the folder which is missing.
QString MissingSampleFiles();

// A fresh temporary folder for one test.
class TempFolder {
  public:
    TempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
};

// A modal window that no test answers would wait forever: once the same
// one has been up for the limit, the test fails naming its caption and the
// window is closed, so the run goes on. One lives in the test program's
// main.
class ModalWatchdog {
  public:
    explicit ModalWatchdog(int limitMs);
    ~ModalWatchdog();
    void SetLimit(int limitMs);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
// The test program's own watchdog (its main makes it).
ModalWatchdog& TheModalWatchdog();

// Waits until the file's last change lies behind the tick of the kernel's
// coarse clock it was made in (two seconds behind, where the file system
// keeps whole seconds): only then can a later change show in the file's
// identity, and only then does the record of checked files take the file.
void SettleChanges(const QString& path);

// Permissions do not bind the superuser, so a test of what read-only
// files and folders refuse a player must not run as the superuser. Where
// the tests do, this runs the running test again, whole, in a child process
// that first drops its supplementary groups, its group and its user to
// nobody's: every thread of it (the whole-file check's too) is then an
// ordinary user's, from the test's first file to its last. The child's
// verdict is the test's. Returns true where the test is to go on (as an
// ordinary user: the child, or a run that is not the superuser's), false in
// the superuser's process once the child has run. The first statement of
// such a test: if (!test::AsOrdinaryUser()) return;
bool AsOrdinaryUser();

// Runs the running test again, whole, in a fresh test program started by
// exec (nothing of this process's threads, locks or libraries' state comes
// with it), with `variable` set to `value` in its environment: the test
// tells by that variable that it runs there. The child's verdict is added
// to the test's.
void RunAgainInFreshProgram(const char* variable, const QString& value);

// A part a test program plays instead of running its tests, started by a
// test as a second program (an engine of its own): where `variable` is set
// in its environment, main runs `play` and ends with what it returns. Not a
// test, so no run reports it. Registered at start-up:
// static const bool registered = test::RegisterProgramRole("...", &play);
bool RegisterProgramRole(const char* variable, int (*play)());
// The role whose variable is set, run; nothing when none is.
std::optional<int> PlayProgramRole();

// Another program on a file: an SQLite connection of its own (on a thread
// of its own once it holds the file), which holds the file in a
// transaction begun as `begin` says ("BEGIN IMMEDIATE", "BEGIN EXCLUSIVE",
// "BEGIN" for a reader), from when Hold returns for the time given.
class OtherProgram {
  public:
    explicit OtherProgram(const QString& path);
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    void Hold(const char* begin, std::chrono::milliseconds howLong);
    // Waits until the hold has ended.
    void LetGo();

  private:
    sqlite3* db_ = nullptr;
    std::thread thread_;
};

} // namespace vostry::test

// The first statement of every test that reads the sample files:
// without them the test fails at once with one message naming the missing
// folder, instead of stumbling over empty reads further on.
#define REQUIRE_SAMPLE_FILES()                                                                     \
    do {                                                                                           \
        const QString missingFixtures = ::vostry::test::MissingSampleFiles();                      \
        if (!missingFixtures.isEmpty()) GTEST_FAIL() << missingFixtures.toStdString();             \
    } while (false)
