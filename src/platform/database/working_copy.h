// SPDX-License-Identifier: MIT
#pragma once

#include "platform/database/connection.h"

#include <QString>
#include <cstdint>

namespace vostry::db {

// A private copy of an adventure file, which an open changes in place of
// the original: whatever stops that work (an error of the file, of the
// definitions file or of our own, a kill, a full disk), the original is as
// it was. The copy is made from the original as it is, page for page, in
// one read of it; it lives in a folder of the engine's own under a name no
// adventure has, and goes when this object goes, however the open ends. A
// copy that a killed engine left behind is removed by the next one made.
//
// The original is changed once: WriteBack writes the finished copy into it
// in one transaction of the original's own (its pages replaced, the file
// itself kept, with its identity, owner and mode), and only where no other
// program changed it since the copy was made.
class WorkingCopy {
  public:
    // Copies the file at original; raises err::ProviderFailure naming the
    // original and the cause where it cannot (no folder of ours can be
    // written, the disk is full, the original cannot be read). `folder` is
    // where the copy goes; empty: DefaultFolder().
    explicit WorkingCopy(const QString& original, const QString& folder = QString());
    ~WorkingCopy();
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;

    // The copy's path, for the open to work on.
    const QString& Path() const { return path_; }
    const QString& Original() const { return original_; }

    // Writes the copy into the original in one transaction, waiting for
    // another program that holds the original for the busy time-out. Every
    // connection on the copy must be closed first. Raises err::ProviderFailure
    // with the original left as it was when it cannot: another program
    // holds the original past the wait (ErrorKind::HeldByAnotherProgram),
    // or changed it since the copy was made, or it cannot be written
    // (ErrorKind::CannotBeWritten), or the disk is full.
    void WriteBack();

    // The folder the copies go to: one in the user's cache, else one of the
    // user's own in the system's temporary folder; made where it is missing
    // when `make` says so, else empty then.
    static QString DefaultFolder(bool make = true);
    // Removes what killed engines left in the folder: each copy whose
    // maker no longer holds its lock, with its journal. Copies that a
    // running engine works on stay.
    static void RemoveLeftovers(const QString& folder);

    // The name every copy ends with; no adventure file ends so.
    static constexpr const char* kSuffix = ".working-copy";

  private:
    void removeFiles() const;
    QString original_;
    QString path_;
    int lockFd_ = -1;
    // How the original stood when it was copied: the change counter of its
    // header and SQLite's data version on the connection kept open to it.
    uint32_t changeCounter_ = 0;
    int64_t dataVersion_ = 0;
    sqlite3* origin_ = nullptr;
};

} // namespace vostry::db
