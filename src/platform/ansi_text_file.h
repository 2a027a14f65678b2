// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry {

// A single-byte text file being written: Windows-1252, every line ended by
// CR LF. Each line goes to the operating system as soon as it is written, so
// that what was written survives the program ending on the next error.
class AnsiTextFile {
  public:
    enum class OpenMode {
        Create, // create the file, or empty one that exists
        Append, // create the file, or add to the end of one that exists
    };

    AnsiTextFile() = default;
    ~AnsiTextFile();
    AnsiTextFile(const AnsiTextFile&) = delete;
    AnsiTextFile& operator=(const AnsiTextFile&) = delete;
    AnsiTextFile(AnsiTextFile&& other) noexcept;
    AnsiTextFile& operator=(AnsiTextFile&& other) noexcept;

    // Opens the file at path, closing any file open before. Raises 70 when
    // the system refuses access, 75 for any other reason the file cannot be
    // opened; the description names the path and the system's reason.
    void Open(const QString& path, OpenMode mode);
    bool IsOpen() const noexcept { return fd_ >= 0; }
    const QString& Path() const noexcept { return path_; }

    // Writes text and CR LF; characters without a Windows-1252 code are
    // written as "?". Raises 75 (70 for a refusal) when the write fails, and
    // 52 when no file is open; the description names the path and the
    // system's reason ("No space left on device").
    void WriteLine(const QString& text);
    // The same without the line end.
    void Write(const QString& text);

    // Closes the file; closing a file that is not open does nothing.
    void Close() noexcept;

  private:
    void writeBytes(const QByteArray& bytes);

    int fd_ = -1;
    QString path_;
};

} // namespace vostry
