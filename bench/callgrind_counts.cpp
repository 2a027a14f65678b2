// SPDX-License-Identifier: MIT
#include "callgrind_counts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <valgrind/callgrind.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vostry::bench::callgrind {
namespace {

// What a --callgrind run hands down to the processes callgrind counts: the
// run's folder, the options every counted process gets, and the name the
// process's dumps get (callgrind reads it from the environment the process
// starts with: "%q{...}" in the output file's name).
constexpr char kFolder[] = "VOSTRY_CALLGRIND_FOLDER";
constexpr char kOptions[] = "VOSTRY_CALLGRIND_OPTIONS";
constexpr char kDumpName[] = "VOSTRY_CALLGRIND_DUMP";

struct Run {
    QString folder; // empty: not counting
    QString name;   // this process's dumps are NAME.1, NAME.2, ...
    QStringList options;
};

Run& ThisRun() {
    static Run run;
    return run;
}

// The name the dump of the counted child gets.
QString& CountedChild() {
    static QString name;
    return name;
}

// callgrind's output file for every counted process of a run in `folder`.
QString OutFileOption(const QString& folder) {
    QString escaped = folder;
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QStringLiteral("--callgrind-out-file=") + escaped + QStringLiteral("/%q{") +
           QLatin1String(kDumpName) + QLatin1Char('}');
}

// The instructions of a dump (its "totals:" line, the cost since the last
// zeroing, which callgrind writes last), when the dump is the one that
// `trigger` asked for; the dump is removed.
double ReadDump(const QString& path, const QByteArray& trigger) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "callgrind's dump %s is not there\n", qPrintable(path));
        return NAN;
    }
    QByteArray seen;
    double totals = NAN;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("desc: Trigger: "))
            seen = line.mid(15);
        else if (line.startsWith("totals:"))
            totals = line.mid(7).trimmed().split(' ').value(0).toDouble();
    }
    file.close();
    QFile::remove(path);
    if (seen != trigger) {
        std::fprintf(stderr, "callgrind's dump %s was written for \"%s\", not for \"%s\"\n",
                     qPrintable(path), seen.constData(), trigger.constData());
        return NAN;
    }
    if (std::isnan(totals))
        std::fprintf(stderr, "callgrind's dump %s holds no totals\n", qPrintable(path));
    return totals;
}

} // namespace

bool UnderValgrind() {
    return RUNNING_ON_VALGRIND != 0;
}

void JoinRun() {
    if (!UnderValgrind()) return;
    Run& run = ThisRun();
    run.folder = qEnvironmentVariable(kFolder);
    if (run.folder.isEmpty()) {
        std::fprintf(stderr, "Under valgrind, but not started with --callgrind: no "
                             "instructions are counted. Run the program with --callgrind "
                             "(it starts callgrind itself) to count them.\n");
        return;
    }
    run.name = qEnvironmentVariable(kDumpName);
    run.options = qEnvironmentVariable(kOptions).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Children that callgrind follows write their dumps apart from this
    // process's own.
    qputenv(kDumpName, (run.name + QStringLiteral("-child")).toLocal8Bit());
}

int RunUnderCallgrind(const QStringList& options, const std::vector<std::string>& arguments) {
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty()) {
        std::fprintf(stderr, "--callgrind needs valgrind (package valgrind)\n");
        return 1;
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vostry-callgrind-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no folder for callgrind's output: %s\n",
                     qPrintable(folder.errorString()));
        return 1;
    }
    qputenv(kFolder, folder.path().toLocal8Bit());
    qputenv(kOptions, options.join(QLatin1Char('\n')).toLocal8Bit());
    qputenv(kDumpName, QFileInfo(QString::fromStdString(arguments.at(0))).fileName().toLocal8Bit());

    std::vector<std::string> words = {valgrind.toStdString(), "--tool=callgrind",
                                      OutFileOption(folder.path()).toStdString()};
    for (const QString& option : options)
        words.push_back(option.toStdString());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Ctrl+C ends the counted run; this one then removes the folder.
    struct sigaction ignore {
    }, interrupt{}, quit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &interrupt);
    sigaction(SIGQUIT, &ignore, &quit);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        sigaction(SIGINT, &interrupt, nullptr);
        sigaction(SIGQUIT, &quit, nullptr);
        execv(argv[0], argv.data());
        std::fprintf(stderr, "valgrind cannot be started: %s\n", std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGQUIT, &quit, nullptr);
    if (child < 0) {
        std::fprintf(stderr, "valgrind cannot be started: %s\n", std::strerror(errno));
        return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool Counting() {
    return !ThisRun().folder.isEmpty() && UnderValgrind();
}

namespace {

// The dump of this process that callgrind wrote last: callgrind numbers a
// process's dumps NAME.1, NAME.2, ... as it writes them, so the highest
// number is the one just written. Empty (said on stderr) when there is none.
QString NewestDump() {
    const Run& run = ThisRun();
    const QString prefix = run.name + QLatin1Char('.');
    QString newest;
    int newestPart = 0;
    for (const QString& file : QDir(run.folder).entryList(QDir::Files)) {
        if (!file.startsWith(prefix)) continue;
        bool numbered = false;
        const int part = file.mid(prefix.size()).toInt(&numbered);
        if (numbered && part > newestPart) {
            newestPart = part;
            newest = file;
        }
    }
    if (newest.isEmpty()) {
        std::fprintf(stderr, "callgrind wrote no dump %s* in %s\n", qPrintable(prefix),
                     qPrintable(run.folder));
        return QString();
    }
    return QDir(run.folder).filePath(newest);
}

} // namespace

void StartCounting() {
    if (!Counting()) return;
    // A dump resets what the next dump reports, the other threads' counts
    // included, which a zeroing does not reach.
    CALLGRIND_DUMP_STATS_AT("not measured");
    const QString dump = NewestDump();
    if (!dump.isEmpty()) QFile::remove(dump);
}

void Uncounted(const std::function<void()>& f) {
    if (!Counting()) return f();
    CALLGRIND_STOP_INSTRUMENTATION;
    f();
    CALLGRIND_START_INSTRUMENTATION;
}

double DumpedInstructions() {
    if (!Counting()) return NAN;
    static int dumps = 0;
    const QByteArray request = "vostry benchmark dump " + QByteArray::number(++dumps);
    CALLGRIND_DUMP_STATS_AT(request.constData());
    const QString dump = NewestDump();
    if (dump.isEmpty()) return NAN;
    return ReadDump(dump, "Client Request: " + request);
}

void CountNextChild() {
    if (!Counting()) return;
    static int children = 0;
    CountedChild() = ThisRun().name + QStringLiteral("-counted-") + QString::number(++children);
    qputenv(kDumpName, CountedChild().toLocal8Bit());
}

double ChildInstructions() {
    if (!Counting() || CountedChild().isEmpty()) return NAN;
    const QString name = std::exchange(CountedChild(), QString());
    qputenv(kDumpName, (ThisRun().name + QStringLiteral("-child")).toLocal8Bit());
    return ReadDump(QDir(ThisRun().folder).filePath(name), "Program termination");
}

QStringList CountedCommand(const QString& program, const QStringList& arguments,
                           const QString& name, QProcessEnvironment& environment) {
    if (!Counting()) return {};
    const Run& run = ThisRun();
    environment.insert(QLatin1String(kDumpName), name);
    return QStringList{QStandardPaths::findExecutable(QStringLiteral("valgrind")),
                       QStringLiteral("--tool=callgrind"), OutFileOption(run.folder)} +
           run.options + QStringList{program} + arguments;
}

} // namespace vostry::bench::callgrind
