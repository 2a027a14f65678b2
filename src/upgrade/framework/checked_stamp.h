// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <thread>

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

// Which ends first when an open checks a file: the whole-file check on its
// thread, or the open's own reading. As it comes, except where a test fixes
// it to run each case both ways.
enum class CheckOrder {
    AsItComes,
    // The open reads nothing before the verdict is in.
    CheckEndsFirst,
    // The check starts only when the open asks for its verdict, having done
    // all it may do before.
    CheckEndsLast,
};

// One open of an adventure file as far as the file's soundness goes, owned
// by the open and passed to what needs it. The file's identity is taken and
// the record of checked files looked up once, before anything reads the
// file. Where the record does not vouch for the file, every page is read on
// a thread and connection of the check's own while the open's tests read
// the file; nothing is written to it, no window of the open is shown and
// nothing of the adventure is shown or played before the verdict, which
// each of those waits for (AwaitVerdict). The file is recorded only once
// its load has succeeded.
class OpenCheck {
  public:
    OpenCheck(const QString& DBPath, const QString& iniPath, const QString& storePath,
              CheckOrder order = CheckOrder::AsItComes);
    // Waits for the check's thread, which never outlives the open.
    ~OpenCheck();
    OpenCheck(const OpenCheck&) = delete;
    OpenCheck& operator=(const OpenCheck&) = delete;

    // The record vouched for the file as it is now: an earlier open checked
    // it whole, found an adventure in it that the chain had nothing to do
    // for, and loaded it, and nothing since has changed it. Such a file is
    // neither checked nor brought up to date again.
    bool Vouched() const { return vouched_; }

    // Starts the check of a file the record does not vouch for. What must
    // hold before anything reads the file is checked here, on this thread
    // (a change a kill left half made is undone, a file cut short is
    // refused); every page is then read on the check's thread. Returns why
    // the file cannot be opened, or "" when the open may read it.
    QString Start();

    // The wait point: the check's verdict, waited for where it is not in
    // yet. "" when every page was read and found sound (or the record
    // vouches for the file); otherwise why the file cannot be opened:
    // damaged, holding no adventure, or not checked (why). Any change to the
    // file, any window of the open and the load ask for it first.
    QString AwaitVerdict();

    // The chain found work or showed a window: the file is recorded at a
    // later open that finds nothing to do, not at this one.
    void ChainFoundWork() { chainFoundWork_ = true; }

    // The load has succeeded: records the file when this open's check read
    // every page and found it sound and the chain found nothing to do. The
    // identity recorded is the one taken before the check, so that a change
    // since (this open's own writes included) leaves the file unvouched.
    void LoadSucceeded() const;

  private:
    struct Pages;
    QString path_;
    std::optional<QString> identity_;
    CheckedStamps stamps_;
    CheckOrder order_;
    bool vouched_ = false;
    bool chainFoundWork_ = false;
    // The verdict once it is in.
    std::optional<QString> verdict_;
    // The check running on its thread, until its verdict is taken.
    std::shared_ptr<Pages> pages_;
    std::thread thread_;
};

} // namespace vostry::upgrade
