// SPDX-License-Identifier: MIT
#include "platform/jet/jet_import.h"

#include "platform/database/connection.h"
#include "platform/installation.h"
#include "platform/jet/jet_format.h"
#include "platform/quoted_extract.h"
#include "platform/regular_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostry::jet {
namespace {

QString quotedName(const QString& path) {
    return QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
}

// Everything that names a file beside `path` that the import may leave
// behind: the database and the journal files SQLite may make for it.
void removeWithCompanions(const QString& file) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

// A name in the same folder that nothing uses yet, for the converted file
// while it is written (same folder: the final rename stays on one disk).
QString temporaryName(const QString& path) {
    for (;;) {
        const QString candidate =
            path + QStringLiteral(".importing-%1")
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (!QFileInfo::exists(candidate) && !QFileInfo::exists(candidate + "-journal"))
            return candidate;
    }
}

// A conversion of this file that was cut short (the machine went down, the
// converter was killed) may have left its temporary file behind: it is of
// no use to anyone, and goes before the next conversion. That runs under
// the conversion's lock, so no other conversion of the file is writing.
void removeLeftovers(const QString& path) {
    const QFileInfo info(path);
    static const QRegularExpression pattern(
        QStringLiteral("^\\.importing-[0-9a-f]{8}(-journal|-wal|-shm)?$"));
    const QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".importing-");
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(prefix) && pattern.match(name.mid(info.fileName().size())).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

// Whether path names the very file open as f (and not one put in its
// place since).
bool namesFile(const QString& path, const QFile& f) {
    struct stat named {};
    struct stat held {};
    return ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           ::fstat(f.handle(), &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

// Keeps the original (held open as `jet`) under path + ".jet4" (or
// .jet4.1, .jet4.2, ...), never replacing a file that is there. A hard link
// keeps the very bytes without copying and fails rather than replace; where
// the file system has no hard links, a copy (which also never replaces)
// stands in.
QString keepOriginal(const QString& path, const QFile& jet, QString* why) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < 1000; ++n) {
        const QString backup =
            path + QStringLiteral(".jet4") + (n == 0 ? QString() : QStringLiteral(".%1").arg(n));
        if (QFileInfo::exists(backup)) continue;
        const QByteArray to = QFile::encodeName(backup);
        if (::link(from.constData(), to.constData()) == 0) {
            if (namesFile(backup, jet)) return backup;
            // The name led to another file meanwhile: that one is not ours.
            ::unlink(to.constData());
            *why = QStringLiteral("another program put a file in its place meanwhile");
            return QString();
        }
        if (errno == EEXIST) continue;
        QFile original(path);
        if (original.copy(backup)) return backup;
        if (QFileInfo::exists(backup)) continue; // taken meanwhile
        *why = QStringLiteral("the original could not be kept as '%1': %2")
                   .arg(QFileInfo(backup).fileName(), original.errorString());
        return QString();
    }
    *why = QStringLiteral("no free name was found to keep the original under");
    return QString();
}

QString lastLine(const QByteArray& output) {
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        // The converter's own words, which quote the file's names short;
        // bounded all the same, as anything a message shows of a file.
        const QString line = it->trimmed();
        if (!line.isEmpty()) return QuotedExtract(line, 400);
    }
    return QString();
}

} // namespace

namespace {

// What the file open as `f` is, from its first bytes; `f` stays open.
FileKind detectOpen(const QString& path, RegularFile& f) {
    QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return FileKind::Missing;
    if (info.isDir()) return FileKind::Folder;
    if (!f.OpenForReading()) {
        if (!f.NotAFile().isEmpty()) return FileKind::NotAFile;
        return f.PermissionDenied() ? FileKind::Forbidden : FileKind::Unreadable;
    }
    const QByteArray head = f.read(100);
    if (head.isEmpty())
        return f.error() == QFileDevice::NoError ? FileKind::Empty : FileKind::Unreadable;
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return db::Connection::IsOurFormat(path) ? FileKind::Ours : FileKind::ForeignSqlite;
    if (head.size() > 0x14) {
        const QByteArray magic = head.mid(4, 16);
        if (magic == QByteArray("Standard ACE DB\0", 16)) return FileKind::Ace;
        if (magic == QByteArray("Standard Jet DB\0", 16)) {
            switch (static_cast<unsigned char>(head[0x14])) {
            case 0:
                return FileKind::Jet3;
            case 1:
                return FileKind::Jet4;
            default:
                return FileKind::OtherJet;
            }
        }
    }
    return FileKind::Unknown;
}

} // namespace

FileKind DetectFileKind(const QString& path) {
    RegularFile f(path);
    return detectOpen(path, f);
}

QString DescribeUnopenable(const QString& path, FileKind kind) {
    const QString name = quotedName(path);
    const QString choose = QLatin1Char(' ') + QLatin1String(kChooseAnAdventure);
    const QString onlyJet4 = QStringLiteral(
        " Only Jet 4 databases (the 2000 format) can be converted to this engine's format: "
        "convert it to a Jet 4 database with a database program and open that, or choose an "
        "adventure file (*.zvd).");
    switch (kind) {
    case FileKind::Ours:
    case FileKind::Jet4:
        return QString();
    case FileKind::Jet3:
        return name + QStringLiteral(" is a Jet 3 database (the 1997 format).") + onlyJet4;
    case FileKind::Ace:
        return name + QStringLiteral(" is an ACE database (the 2007 format or later).") + onlyJet4;
    case FileKind::OtherJet:
        return name + QStringLiteral(" is a Jet database of a version this engine does not know.") +
               onlyJet4;
    case FileKind::ForeignSqlite:
        return name +
               QStringLiteral(" is an SQLite database, but not an adventure database of "
                              "this engine.") +
               choose;
    case FileKind::Empty:
        return name + QStringLiteral(" is empty (0 bytes): it is not an adventure database.") +
               choose;
    case FileKind::Missing:
        return QStringLiteral("Could not find file '%1'. Check its name and folder, or choose "
                              "another adventure file (*.zvd).")
            .arg(QDir::toNativeSeparators(path));
    case FileKind::Folder:
        return name + QStringLiteral(" is a folder, not an adventure database.") + choose;
    case FileKind::NotAFile: {
        const QString what = NotAFileKind(path);
        return name +
               QStringLiteral(" is %1, not an adventure database.")
                   .arg(what.isEmpty() ? QStringLiteral("something other than a file") : what) +
               choose;
    }
    case FileKind::Forbidden:
        return name + QStringLiteral(" cannot be read: permission is denied for '%1'. Ask the "
                                     "file's owner to let you read it, or open a copy of it that "
                                     "you can read.")
                          .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    case FileKind::Unreadable: {
        // What the system says the second time it is asked.
        RegularFile f(path);
        QString why = QStringLiteral("a read failed");
        if (!f.OpenForReading())
            why = f.errorString();
        else if (f.read(100).isEmpty() && f.error() != QFileDevice::NoError)
            why = f.errorString();
        return name + QStringLiteral(" cannot be read (%1). Make sure the file and its disk can "
                                     "be read (or copy the file to another disk) and open it "
                                     "again.")
                          .arg(why);
    }
    case FileKind::Unknown:
        break;
    }
    return name +
           QStringLiteral(" is not an adventure database: its contents are in no database "
                          "format this engine knows.") +
           choose;
}

namespace {
QString& chosenImportTool() {
    static QString chosen;
    return chosen;
}
} // namespace

void UseImportTool(const QString& path) {
    chosenImportTool() = path;
}

QString ImportToolPath() {
    if (!chosenImportTool().isEmpty()) return chosenImportTool();
    // Beside the program in a build folder, in libexec once installed.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString beside = programFolder + QStringLiteral("/vostry-jet-import");
    if (QFileInfo::exists(beside)) return beside;
    return installation::HelperFolder(programFolder) + QStringLiteral("/vostry-jet-import");
}

namespace {

// What the player can do after a conversion failed: for a file the
// converter could not read, take a sound copy; for a failure of the
// conversion's own work (keeping the original, putting the converted file
// in place), try again elsewhere; without a converter, install it again.
const QString kWholeCopy =
    QStringLiteral(" Open a copy of the adventure that is whole, as its author made it, or "
                   "choose another adventure file (*.zvd).");
const QString kAgain = QStringLiteral(" Open it again; if it is refused again, copy the file to "
                                      "another folder or disk and open the copy.");
const QString kReinstall =
    QStringLiteral(" Install the engine again: the converter of Jet adventures comes with it.");

QString conversionFailure(const QString& path, const QString& why, const QString& whatToDo) {
    return quotedName(path) +
           QStringLiteral(" is a Jet 4 database that could not be converted to this engine's "
                          "format: ") +
           why + QStringLiteral(" The file was left as it was.") + whatToDo;
}

enum class Lock { Held, Busy, Failed };

// The lock of a conversion is the kernel's lock on the Jet file itself:
// nothing to create or remove beside it, none in a folder that cannot be
// written, and none that outlives its holder however that ends. The kernel
// offers no wait with a time-out, so it is asked again at lengthening
// intervals.
Lock takeConversionLock(const QFile& jet, const QDeadlineTimer& deadline, int* error) {
    int pause = 5;
    for (;;) {
        if (::flock(jet.handle(), LOCK_EX | LOCK_NB) == 0) return Lock::Held;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            *error = errno;
            return Lock::Failed;
        }
        if (deadline.hasExpired()) return Lock::Busy;
        QThread::msleep(
            static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 1, pause)));
        pause = std::min(2 * pause, 100);
    }
}

// Converts the Jet 4 file at path, held open and locked as `jet`.
bool convertHeld(const QString& path, const QFile& jet, QString& message, int timeoutMs,
                 const ConvertedCheck& check) {
    auto fail = [&](const QString& why, const QString& whatToDo) {
        message = conversionFailure(path, why, whatToDo);
        return false;
    };
    if (!QFileInfo(QFileInfo(path).absolutePath()).isWritable())
        return fail(QStringLiteral("its folder cannot be written to (copy the file to a folder "
                                   "you can write to and open the copy)."),
                    QString());
    const QString tool = ImportToolPath();
    if (!QFileInfo(tool).isExecutable())
        return fail(QStringLiteral("the converter '%1' is missing.").arg(tool), kReinstall);

    removeLeftovers(path);
    const QString temp = temporaryName(path);
    QProcess child;
    child.setProgram(tool);
    child.setArguments({path, temp});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The reader library takes debugging switches from the environment.
    env.remove(QStringLiteral("MDBOPTS"));
    child.setProcessEnvironment(env);
    // The converter ends when the engine does (it then removes what it has
    // written): a conversion cut short leaves nothing behind.
    // It holds the lock with the engine, so that no other conversion of the
    // file starts while it still writes.
    child.setChildProcessModifier([engine = ::getpid(), lock = jet.handle()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != engine) ::_exit(1); // the engine ended meanwhile
        ::fcntl(lock, F_SETFD, 0);
    });
    child.start();
    if (!child.waitForStarted(10000)) {
        removeWithCompanions(temp);
        return fail(
            QStringLiteral("the converter could not be started (%1).").arg(child.errorString()),
            kReinstall);
    }
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(5000);
        removeWithCompanions(temp);
        return fail(QStringLiteral("the conversion took longer than %1 seconds and was stopped.")
                        .arg(timeoutMs / 1000.0),
                    kAgain);
    }
    if (child.exitStatus() == QProcess::CrashExit) {
        removeWithCompanions(temp);
        return fail(QStringLiteral("the converter stopped unexpectedly (the file may be "
                                   "damaged)."),
                    kWholeCopy);
    }
    if (child.exitCode() != 0) {
        removeWithCompanions(temp);
        QString why = lastLine(child.readAllStandardError());
        if (why.isEmpty())
            why = QStringLiteral("the converter failed (code %1)").arg(child.exitCode());
        if (!why.endsWith(QLatin1Char('.'))) why += QLatin1Char('.');
        return fail(why, kWholeCopy);
    }
    if (!db::Connection::IsOurFormat(temp)) {
        removeWithCompanions(temp);
        return fail(QStringLiteral("the converter reported success but left no converted file."),
                    kAgain);
    }
    if (check) {
        const QString refusal = check(temp, path);
        if (!refusal.isEmpty()) {
            removeWithCompanions(temp);
            message = refusal;
            return false;
        }
    }
    QString why;
    const QString backup = keepOriginal(path, jet, &why);
    if (backup.isEmpty()) {
        removeWithCompanions(temp);
        return fail(why + QLatin1Char('.'), kAgain);
    }
    // The original now has two names; replacing the first one with the
    // converted file is a single rename, so at any moment the folder holds
    // either the original under its own name or both files.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(temp).toStdString(),
                            QFile::encodeName(path).toStdString(), ec);
    if (ec) {
        QFile::remove(backup);
        removeWithCompanions(temp);
        return fail(QStringLiteral("the converted file could not be put in its place: %1.")
                        .arg(QString::fromLocal8Bit(ec.message().c_str())),
                    kAgain);
    }
    // The renames reach the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace

bool ImportJetIfNeeded(const QString& path, QString* error, int timeoutMs,
                       const ConvertedCheck& check) {
    QString ignored;
    QString& message = error ? *error : ignored;
    message.clear();
    const QDeadlineTimer deadline(timeoutMs);
    // Another program's conversion that ends while this one waits has put
    // the converted file in the Jet file's place: it is looked at again.
    for (int look = 0; look < 10; ++look) {
        RegularFile jet(path);
        const FileKind kind = detectOpen(path, jet);
        if (kind == FileKind::Ours) return true;
        if (kind != FileKind::Jet4) {
            message = DescribeUnopenable(path, kind);
            return false;
        }
        int lockError = 0;
        switch (takeConversionLock(jet, deadline, &lockError)) {
        case Lock::Held:
            break;
        case Lock::Busy:
            message = quotedName(path) +
                      QStringLiteral(" is a Jet 4 database that another program is converting to "
                                     "this engine's format right now. Open it again once that "
                                     "is done.");
            return false;
        case Lock::Failed:
            message = conversionFailure(
                path,
                QStringLiteral("it cannot be locked against a second conversion at the "
                               "same time (%1).")
                    .arg(QString::fromLocal8Bit(std::strerror(lockError))),
                kAgain);
            return false;
        }
        if (namesFile(path, jet)) return convertHeld(path, jet, message, timeoutMs, check);
    }
    message = conversionFailure(
        path, QStringLiteral("other programs kept putting files in its place while it was opened."),
        kAgain);
    return false;
}

} // namespace vostry::jet
