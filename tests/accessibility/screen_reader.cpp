// SPDX-License-Identifier: MIT
#include "screen_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vostry::test {

namespace {

// Orca starts once no other Orca of the same user runs (it refuses to start
// beside one, and this machine may be running another test program's).
constexpr int kStartMs = 120000;

// speech-dispatcher with one output module of ours: the generic module,
// which runs a command for each utterance, here one that appends it to a
// file. Its sound goes to ALSA's null device: the module must open one.
void WriteSpeechSettings(const QString& config, const QString& spoken) {
    QDir(config).mkpath(QStringLiteral("speech-dispatcher/modules"));
    QFile conf(config + QStringLiteral("/speech-dispatcher/speechd.conf"));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("AddModule \"vostry\" \"sd_generic\" \"vostry-generic.conf\"\n"
                   "DefaultModule vostry\n"
                   "AudioOutputMethod \"alsa\"\n"
                   "AudioALSADevice \"null\"\n"
                   // Ends a minute after its last client has gone.
                   "Timeout 60\n");
    QFile module(config + QStringLiteral("/speech-dispatcher/modules/vostry-generic.conf"));
    if (module.open(QIODevice::WriteOnly))
        module.write(("GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " + spoken +
                      "\"\n"
                      "AddVoice \"en\" \"MALE1\" \"test\"\n"
                      "GenericLanguage \"en\" \"en\" \"utf-8\"\n")
                         .toUtf8());
}

// One utterance of the debug log: "SPEECH OUTPUT: 'text'" followed by the
// voice ({...} or [{...}]); a text with line breaks runs on over lines that
// are indented by the width of the time stamp.
const QRegularExpression kUtteranceEnd(QStringLiteral("'( voice=\\S+)? ?(\\{.*\\}|\\[.*\\])\\s*$"));
const QString kIndent(18, u' ');

} // namespace

struct ScreenReader::Impl {
    QString unavailable, error;
    QString folder;
    QProcess orca;
    int master = -1, slave = -1;
    std::thread drain;
    std::atomic<bool> stop = false;

    mutable std::mutex lock;
    std::vector<QString> lines;  // the log so far, line by line
    std::vector<QString> spoken; // its utterances
    QString pendingUtterance;    // one whose end has not come yet
    bool inUtterance = false;
    size_t markAt = 0;

    void take(const QString& line) {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(line);
        static const QString kStart = QStringLiteral("SPEECH OUTPUT: '");
        if (inUtterance && !line.startsWith(kIndent)) {
            // Not a line of it: what came is all there is.
            spoken.push_back(pendingUtterance);
            inUtterance = false;
        }
        if (inUtterance) {
            pendingUtterance += QStringLiteral("\n") + line.mid(kIndent.size());
        } else if (const qsizetype at = line.indexOf(kStart); at >= 0) {
            pendingUtterance = line.mid(at + kStart.size());
            inUtterance = true;
        } else {
            return;
        }
        const QRegularExpressionMatch end = kUtteranceEnd.match(pendingUtterance);
        if (end.hasMatch()) {
            spoken.push_back(pendingUtterance.left(end.capturedStart()));
            inUtterance = false;
        }
    }

    void readLog() {
        QFile copy(folder + QStringLiteral("/orca-debug.log"));
        (void)copy.open(QIODevice::WriteOnly);
        QByteArray pending;
        char buffer[65536];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                // The writer has closed it for now (EIO): it may open it again.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            copy.write(buffer, n);
            copy.flush();
            pending.append(buffer, n);
            for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
                take(QString::fromUtf8(pending.left(nl)).remove(u'\r'));
                pending.remove(0, nl + 1);
            }
        }
    }

    bool sawLine(const QString& text) {
        std::lock_guard<std::mutex> g(lock);
        for (const QString& l : lines)
            if (l.contains(text)) return true;
        return false;
    }

    bool start(const QString& program);
};

bool ScreenReader::Impl::start(const QString& program) {
    // The debug log goes to a terminal of ours: Python writes a file line
    // by line only when it is a terminal, and in pieces of 8 KiB else.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = QStringLiteral("no pseudo-terminal for Orca's debug log");
        return false;
    }
    const QString terminal = QString::fromLocal8Bit(ptsname(master));
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        error = QStringLiteral("cannot open the pseudo-terminal ") + terminal;
        return false;
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    drain = std::thread([this] { readLog(); });

    for (const char* sub : {"home", "config", "data", "cache", "run"})
        QDir(folder).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(folder + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteSpeechSettings(folder + QStringLiteral("/config"), folder + QStringLiteral("/spoken.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/run"));
    // Orca's own settings (the desktop's accessibility switch) in memory.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    orca.setProcessEnvironment(env);
    orca.setWorkingDirectory(folder + QStringLiteral("/home"));
    orca.setProcessChannelMode(QProcess::MergedChannels);

    const QDeadlineTimer deadline(kStartMs);
    QString said;
    while (!deadline.hasExpired()) {
        orca.start(program, {QStringLiteral("--debug-file=") + terminal});
        if (!orca.waitForStarted(30000)) {
            error = QStringLiteral("orca did not start: ") + orca.errorString();
            return false;
        }
        // Listening once its registry's loop runs.
        while (!deadline.hasExpired() && orca.state() == QProcess::Running &&
               !sawLine(QStringLiteral("ORCA: Starting ATSPI registry.")))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (orca.state() == QProcess::Running) break;
        said = QString::fromLocal8Bit(orca.readAll()).trimmed();
        // Another Orca of this user runs: its test program ends it.
        if (!said.contains(QStringLiteral("already running"))) break;
        QThread::msleep(1000);
    }
    if (orca.state() != QProcess::Running) {
        error = QStringLiteral("Orca ended as it started, saying: ") + said;
        return false;
    }
    if (!sawLine(QStringLiteral("ORCA: Starting ATSPI registry."))) {
        error = QStringLiteral("Orca did not start listening within %1 s").arg(kStartMs / 1000);
        return false;
    }
    return true;
}

ScreenReader::ScreenReader() : impl_(std::make_unique<Impl>()) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("orca"));
    if (program.isEmpty()) {
        impl_->unavailable =
            QStringLiteral("listening to a screen reader needs orca (package orca)");
        return;
    }
    char folder[] = "/tmp/vostry-reader-XXXXXX";
    if (!mkdtemp(folder)) {
        impl_->error = QStringLiteral("no temporary folder for Orca");
        return;
    }
    impl_->folder = QString::fromLocal8Bit(folder);
    impl_->start(program);
}

ScreenReader::~ScreenReader() {
    Impl& d = *impl_;
    if (d.orca.state() != QProcess::NotRunning) {
        d.orca.terminate();
        // Orca answers the signal by shutting down, which asks this program
        // questions: the loop runs meanwhile.
        const QDeadlineTimer deadline(10000);
        while (d.orca.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            d.orca.waitForFinished(50);
        }
        if (d.orca.state() != QProcess::NotRunning) {
            d.orca.kill();
            d.orca.waitForFinished(10000);
        }
    }
    // The speech server Orca started for itself.
    if (!d.folder.isEmpty()) {
        QFile pid(d.folder + QStringLiteral("/run/speech-dispatcher/pid"));
        if (pid.open(QIODevice::ReadOnly))
            if (const int n = QString::fromLatin1(pid.readAll()).trimmed().toInt(); n > 1)
                kill(n, SIGTERM);
    }
    d.stop = true;
    if (d.drain.joinable()) d.drain.join();
    if (d.slave >= 0) close(d.slave);
    if (d.master >= 0) close(d.master);
    if (!d.folder.isEmpty() && qEnvironmentVariableIsEmpty("VOSTRY_KEEP_READER_LOG"))
        QDir(d.folder).removeRecursively();
}

const QString& ScreenReader::unavailable() const {
    return impl_->unavailable;
}

const QString& ScreenReader::error() const {
    return impl_->error;
}

void ScreenReader::mark() {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->markAt = impl_->spoken.size();
}

std::optional<QString> ScreenReader::waitFor(const std::function<bool(const QString&)>& match,
                                             int ms) {
    size_t checked = 0;
    for (QDeadlineTimer deadline(ms);;) {
        {
            std::lock_guard<std::mutex> g(impl_->lock);
            checked = std::max(checked, impl_->markAt);
            for (; checked < impl_->spoken.size(); ++checked)
                if (match(impl_->spoken[checked])) return impl_->spoken[checked];
        }
        if (deadline.hasExpired()) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

int ScreenReader::countSinceMark(const std::function<bool(const QString&)>& match) const {
    std::lock_guard<std::mutex> g(impl_->lock);
    int n = 0;
    for (size_t i = impl_->markAt; i < impl_->spoken.size(); ++i)
        n += match(impl_->spoken[i]) ? 1 : 0;
    return n;
}

std::string ScreenReader::spokenSinceMark() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    std::string out;
    for (size_t i = impl_->markAt; i < impl_->spoken.size(); ++i)
        out += "  \"" + impl_->spoken[i].toStdString() + "\"\n";
    return out.empty() ? std::string("  (nothing)\n") : out;
}

QString ScreenReader::logPath() const {
    return impl_->folder + QStringLiteral("/orca-debug.log");
}

} // namespace vostry::test
