// SPDX-License-Identifier: MIT
#include "platform/ansi_text_file.h"

#include "platform/ansi.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vostry {
namespace {

// The runtime's number for a failure of the system call: a refusal is
// "Permission denied", anything else the general file access error.
int32_t errorNumberFor(int e) {
    return (e == EACCES || e == EPERM || e == EROFS) ? err::PermissionDenied
                                                     : err::PathFileAccessError;
}

[[noreturn]] void raiseFileError(int e, const QString& action, const QString& path) {
    const int32_t number = errorNumberFor(e);
    Raise(number, QStringLiteral("%1: cannot %2 \"%3\": %4")
                      .arg(StandardErrorMessage(number), action, path,
                           QString::fromLocal8Bit(std::strerror(e))));
}

} // namespace

AnsiTextFile::~AnsiTextFile() {
    Close();
}

AnsiTextFile::AnsiTextFile(AnsiTextFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

AnsiTextFile& AnsiTextFile::operator=(AnsiTextFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void AnsiTextFile::Open(const QString& path, OpenMode mode) {
    Close();
    // The file is opened with the system's own call so that the reason for a
    // failure (and so the error number) is the system's, not a guess.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    flags |= mode == OpenMode::Append ? O_APPEND : O_TRUNC;
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) raiseFileError(errno, QStringLiteral("open"), path);
    fd_ = fd;
    path_ = path;
}

void AnsiTextFile::WriteLine(const QString& text) {
    // One write per line: with O_APPEND another writer of the same file can
    // never split a line.
    QByteArray bytes = EncodeAnsi(text);
    bytes.append("\r\n", 2);
    writeBytes(bytes);
}

void AnsiTextFile::Write(const QString& text) {
    writeBytes(EncodeAnsi(text));
}

void AnsiTextFile::writeBytes(const QByteArray& bytes) {
    if (fd_ < 0) Raise(err::BadFileNameOrNumber);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseFileError(errno, QStringLiteral("write to"), path_);
        }
        p += n;
        left -= n;
    }
}

void AnsiTextFile::Close() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

} // namespace vostry
