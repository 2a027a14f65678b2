#pragma once

#include <QString>
#include <optional>

namespace vostry {
class DatabaseLayer;
}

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

// One open of an adventure file as far as the file's soundness goes, owned
// by the open and passed to what needs it. The file's identity is taken and
// the record of checked files looked up once, before anything reads the
// file. Where the record does not vouch for it, every page is read and
// checked on the connection the open goes on with, before anything else of
// the file is read, shown or written; and the file is recorded only once its
// load has succeeded.
class OpenCheck {
  public:
    OpenCheck(const QString& DBPath, const QString& iniPath, const QString& storePath);
    OpenCheck(const OpenCheck&) = delete;
    OpenCheck& operator=(const OpenCheck&) = delete;

    // The record vouched for the file as it is now: an earlier open checked
    // it whole, found an adventure in it that the chain had nothing to do
    // for, and loaded it, and nothing since has changed it. Such a file is
    // neither checked nor brought up to date again.
    bool Vouched() const { return vouched_; }

    // Opens db's connection to the file (db.strDBPath), reading and checking
    // every page first, unless the record vouches for the file (the load
    // then opens it). Raises why it cannot be opened: the check's refusal
    // (damaged, cut short, holding no adventure, not checked and why) or
    // the connection's.
    void OpenChecked(DatabaseLayer& db);

    // The chain found work or showed a window: the file is recorded at a
    // later open that finds nothing to do, not at this one.
    void ChainFoundWork() { chainFoundWork_ = true; }

    // The load has succeeded: records the file when this open's check read
    // every page and found it sound and the chain found nothing to do. The
    // identity recorded is the one taken before the check, so that a change
    // since (this open's own writes included) leaves the file unvouched.
    void LoadSucceeded() const;

  private:
    std::optional<QString> identity_;
    CheckedStamps stamps_;
    bool vouched_ = false;
    bool checked_ = false;
    bool chainFoundWork_ = false;
};

} // namespace vostry::upgrade
