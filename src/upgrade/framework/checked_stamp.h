#pragma once

#include <QString>
#include <future>
#include <memory>
#include <optional>

namespace vostry::upgrade {

// What an adventure file, the definitions file and the engine are at one
// moment, as one line: enough to know that none of them can have changed
// since. Nothing when the adventure file is in write-ahead-log mode (its
// header then does not count changes), has a log or journal beside it, or
// anything cannot be read: such a file is always checked in full.
std::optional<QString> CheckedIdentity(const QString& DBPath, const QString& iniPath);

// The engine's memory of the adventure files whose whole check at open
// found nothing to do, kept in a small file of its own (never in the
// adventure file). A lost or damaged memory only means a full check.
class CheckedStamps {
  public:
    // The store in the user's cache folder; "" when there is none.
    static QString DefaultStorePath();
    explicit CheckedStamps(QString storePath);

    // True when the stored stamp for this identity's file is this identity.
    // Reads the record only up to that file's line.
    bool Holds(const QString& identity) const;
    // Stores the identity as its file's stamp, replacing the older one and
    // forgetting the oldest files beyond the store's size. Fails silently.
    void Store(const QString& identity) const;

    static constexpr int kMaxEntries = 200;
    // The record stays small: a line is an identity, a few hundred bytes
    // where paths are ordinary; the oldest go first to keep the record within
    // its size; a longer line or a larger record is not the engine's and is
    // replaced at the next store.
    static constexpr int kMaxLineBytes = 8192;
    static constexpr qint64 kMaxRecordBytes = 512 * 1024;

  private:
    QString path_;
};

// The whole-file check of an adventure at open (Connection::CheckFile), paid
// once: where the record vouches for the file as it is now, the file is not
// read again; a file it does not know, or knows otherwise, is checked in full.
struct OpenCheck {
    // Why the file cannot be opened; "" when it may be.
    QString damage;
    // The file as it was when the check (or the record) vouched for it; the
    // chain records only a file that is still this.
    std::optional<QString> checkedIdentity;
    // The record vouched for the file as it is now: an earlier open found it
    // whole, with an adventure in it, and nothing since has changed it, so
    // what that open proved need not be proved again.
    bool vouched = false;
};
OpenCheck CheckFileOnce(const QString& DBPath, const QString& iniPath, const QString& storePath);

// CheckFileOnce with the reading of every page on a thread of its own, so
// that the open can run its read-only tests meanwhile. What must hold before
// anything reads the file (an interrupted change undone, a cut-short file
// refused) is done before it returns. Whoever is about to write to the
// file, show a window of the open, or show or play the adventure asks for
// the verdict first and waits for it; reading meanwhile is free.
class PendingCheck {
  public:
    // Waits for the verdict where it is not in yet.
    const OpenCheck& Verdict();
    // The verdict is in (and Verdict() does not wait).
    bool Decided() const { return decided_; }
    // The record vouched for the file: nothing was left to check.
    bool Vouched() const { return check_.vouched; }

  private:
    friend std::shared_ptr<PendingCheck> StartCheckFileOnce(const QString&, const QString&,
                                                            const QString&);
    OpenCheck check_;
    std::optional<QString> identity_;
    QString path_;
    std::future<std::optional<QString>> pages_;
    bool decided_ = false;
};
std::shared_ptr<PendingCheck> StartCheckFileOnce(const QString& DBPath, const QString& iniPath,
                                                 const QString& storePath);

} // namespace vostry::upgrade
