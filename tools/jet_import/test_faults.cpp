// SPDX-License-Identifier: MIT
#include "test_faults.h"

#ifdef VOSTRY_JET_IMPORT_TEST_HOOKS
#include <QFile>
#include <QString>
#include <cstdlib>
#include <unistd.h>
#endif

namespace vostry::jetimport {

#ifdef VOSTRY_JET_IMPORT_TEST_HOOKS

QByteArray RequestedFault() {
    return qgetenv("VOSTRY_JET_IMPORT_TEST_FAULT");
}

void CauseFault(const QByteArray& fault) {
    const QByteArray pidFile = qgetenv("VOSTRY_JET_IMPORT_TEST_PIDFILE");
    if (!pidFile.isEmpty()) {
        // The id goes to a side file first, so a test waiting for the final name never reads a
        // partial one.
        QFile f(QString::fromLocal8Bit(pidFile) + QStringLiteral(".tmp"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QByteArray::number(static_cast<qint64>(getpid())));
            f.close();
            // QFile::rename does not overwrite: an older file of that name would stay.
            f.rename(QString::fromLocal8Bit(pidFile));
        }
    }
    // abort() skips the atexit handlers, so the half-written target stays behind.
    if (fault == "crash") std::abort();
    // pause() returns after a handled signal, such as a watchdog tick, hence the loop.
    if (fault == "hang")
        for (;;)
            pause();
}

int RequestedStallSeconds() {
    // Unset or not a number also gives 0.
    return qEnvironmentVariableIntValue("VOSTRY_JET_IMPORT_STALL_SECONDS");
}

#else

QByteArray RequestedFault() {
    return QByteArray();
}

void CauseFault(const QByteArray&) {}

int RequestedStallSeconds() {
    return 0;
}

#endif

} // namespace vostry::jetimport
