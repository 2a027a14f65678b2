// SPDX-License-Identifier: MIT
#include "process_guards.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vostry::jetimport {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

int savedStderr = -1;
bool reported = false;
bool succeeded = false;
// Prepared once: a signal handler may not allocate.
QByteArray targetFile;
QByteArray journalFile;

void onStop(int) {
    RemoveTarget();
    _exit(1);
}

} // namespace

void MuteLibraryOutput() {
    savedStderr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, STDERR_FILENO);
        close(devNull);
    }
}

int ReportDescriptor() {
    return savedStderr >= 0 ? savedStderr : STDERR_FILENO;
}

void Report(const QString& line) {
    reported = true;
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    [[maybe_unused]] auto n =
        write(ReportDescriptor(), bytes.constData(), static_cast<size_t>(bytes.size()));
}

void LimitResources(qint64 sourceBytes) {
    // A crash on a damaged file is expected and reported by the engine; it
    // must leave no core file behind in the engine's current folder.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // One table at a time is held, never more than a few times the file's
    // size. A sanitizer build reserves terabytes of address space for its
    // shadow memory and could not start under the cap; it runs without one.
    if (!kSanitizerBuild) {
        const rlim_t memory =
            (rlim_t(4) << 30) + rlim_t(4) * rlim_t(std::max<qint64>(sourceBytes, 0));
        const rlimit memoryLimit{memory, memory};
        setrlimit(RLIMIT_AS, &memoryLimit);
    }
}

void SetTarget(const QString& target) {
    targetFile = QFile::encodeName(target);
    journalFile = targetFile + "-journal";
}

void RemoveTarget() {
    unlink(targetFile.constData());
    unlink(journalFile.constData());
}

void RemoveTargetWhenStopped() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

void ReportAnUnexplainedExit() {
    std::atexit([] {
        if (succeeded || reported) return;
        Report(QStringLiteral("the reader library gave up on it; the file is damaged"));
        RemoveTarget();
        _exit(1);
    });
}

void Succeeded() {
    succeeded = true;
}

} // namespace vostry::jetimport
