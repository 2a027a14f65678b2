// SPDX-License-Identifier: MIT
#include "watchdog.h"

#include "jet_reader.h"
#include "process_guards.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/time.h>
#include <unistd.h>

namespace vostry::jetimport {

namespace {

// The watchdog is a timer signal, which needs no thread of its own. Its
// tick may land on any thread (the writer's or the reader's), and a tick
// on one thread may overlap one on another: what it keeps between ticks is
// atomic. The rest is set before the first tick and only read.
struct Watchdog {
    int stallTicks = 0; // ticks of 100 ms
    std::atomic<int> idleTicks{0};
    std::atomic<uint64_t> seen{0};
    QByteArray message; // prepared: the handler may not allocate
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "a signal handler may use only lock-free atomics");
Watchdog watchdog;

void onTick(int) {
    const int savedErrno = errno;
    const uint64_t now = ProgressCount();
    if (watchdog.seen.exchange(now, std::memory_order_relaxed) != now) {
        watchdog.idleTicks.store(0, std::memory_order_relaxed);
    } else if (watchdog.idleTicks.fetch_add(1, std::memory_order_relaxed) + 1 >=
               watchdog.stallTicks) {
        [[maybe_unused]] auto n = write(ReportDescriptor(), watchdog.message.constData(),
                                        static_cast<size_t>(watchdog.message.size()));
        RemoveTarget();
        _exit(1);
    }
    errno = savedErrno;
}

} // namespace

void StartWatchdog(int stallSeconds) {
    watchdog.stallTicks = stallSeconds * 10;
    watchdog.message =
        QStringLiteral("reading it made no progress for %1 seconds; the file is damaged\n")
            .arg(stallSeconds)
            .toUtf8();
    struct sigaction action {};
    action.sa_handler = onTick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every100ms{{0, 100000}, {0, 100000}};
    setitimer(ITIMER_REAL, &every100ms, nullptr);
}

} // namespace vostry::jetimport
