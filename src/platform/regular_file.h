// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QString>

class QImage;

namespace vostry {

// A path the engine reads because a player, a setting or a file names it
// may name something other than a file: a FIFO, whose open waits for a
// writer for ever; a device that never ends; a folder. Such a path is
// refused at once, saying what stands there.

// What stands at path when it is not a regular file, as a noun: "a folder",
// "a FIFO (named pipe)", "a device", "a socket". Empty for a regular file
// and where nothing stands (the open that follows says why).
QString NotAFileKind(const QString& path);

// The refusal for such a path, to follow "cannot be opened: " and the like:
// "it is a FIFO (named pipe), not a file". Empty where NotAFileKind is.
QString NotAFileReason(const QString& path);

// What a player can do when the file given as an adventure is refused for
// what it is (not a file, empty, of another kind): every such refusal ends
// with it.
inline constexpr char kChooseAnAdventure[] =
    "Choose an adventure file (*.zvd), or a Jet adventure.";

// A file opened for reading only when it is a regular file. The open never
// waits, whatever stands at the path, and reads the very file it checked.
class RegularFile : public QFile {
  public:
    explicit RegularFile(const QString& path) : QFile(path) {}

    // Opens the file for reading. False when it cannot be: errorString()
    // then says why, as the system does ("No such file or directory") or,
    // for something other than a file, "it is a FIFO (named pipe), not a
    // file", and NotAFile() names that something.
    bool OpenForReading();

    // "a FIFO (named pipe)" and the like after a refused open; else empty.
    const QString& NotAFile() const { return notAFile_; }
    // After a refused open: the system refused it for want of permission.
    bool PermissionDenied() const { return permissionDenied_; }

    // The path, also while the file is open: a QFile opened on a
    // descriptor forgets it (a picture reader takes its format from it).
    QString fileName() const override;

  private:
    QString opened_;
    QString notAFile_;
    bool permissionDenied_ = false;
};

// Reads the picture in the regular file at path. False when the file cannot
// be opened (*why, when given, then says why, as errorString() above does)
// or holds no picture (*why stays empty).
bool LoadImageFile(QImage& image, const QString& path, QString* why = nullptr);

} // namespace vostry
