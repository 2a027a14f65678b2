// SPDX-License-Identifier: MIT
#include "platform/regular_file.h"

#include <QImage>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostry {
namespace {

QString kindOf(mode_t mode) {
    if (S_ISREG(mode)) return QString();
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("something other than a file");
}

QString reasonFor(const QString& kind) {
    return QStringLiteral("it is %1, not a file").arg(kind);
}

QString systemReason(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

} // namespace

QString NotAFileKind(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    return kindOf(st.st_mode);
}

QString NotAFileReason(const QString& path) {
    const QString kind = NotAFileKind(path);
    return kind.isEmpty() ? QString() : reasonFor(kind);
}

QString RegularFile::fileName() const {
    const QString own = QFile::fileName();
    return own.isEmpty() ? opened_ : own;
}

bool RegularFile::OpenForReading() {
    notAFile_.clear();
    permissionDenied_ = false;
    if (isOpen()) close();
    opened_ = fileName();
    const QByteArray native = QFile::encodeName(opened_);
    auto refuse = [&](const QString& why) {
        setErrorString(why);
        return false;
    };
    if (native.isEmpty()) return refuse(systemReason(ENOENT));
    // Something other than a file is refused without opening it (opening a
    // device may do something); what takes its place meanwhile is caught
    // by the look at what was opened, which never waits for a writer.
    notAFile_ = NotAFileKind(opened_);
    if (!notAFile_.isEmpty()) return refuse(reasonFor(notAFile_));
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        permissionDenied_ = errno == EACCES || errno == EPERM;
        return refuse(systemReason(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return refuse(systemReason(e));
    }
    notAFile_ = kindOf(st.st_mode);
    if (!notAFile_.isEmpty()) {
        ::close(fd);
        return refuse(reasonFor(notAFile_));
    }
    // A regular file reads the same either way; plain reads from here.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool LoadImageFile(QImage& image, const QString& path, QString* why) {
    RegularFile file(path);
    if (!file.OpenForReading()) {
        if (why) *why = file.errorString();
        return false;
    }
    // The file's suffix stays a hint for formats without a signature.
    return image.load(&file, nullptr);
}

} // namespace vostry
