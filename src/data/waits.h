// SPDX-License-Identifier: MIT
#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

namespace vostry {

// Waiting while the program stays alive: every wait lets the event loop
// run, so windows repaint and timers, keys and clicks are handled while it
// lasts. Whether a key may start a turn meanwhile is the engine's guard; a
// wait happens inside a turn.
class Waits {
  public:
    explicit Waits(Clock& clock);
    Waits(const Waits&) = delete;
    Waits& operator=(const Waits&) = delete;

    // True while WaitTimer waits. One flag for every such wait: a wait that
    // starts while another one runs shares it, and the first timer event
    // ends both.
    bool blnWaiting = false;

    // Returns when the clock, read in whole seconds, has reached the start
    // plus Seconds; 0 or less lets pending events run once.
    void Pause(int16_t Seconds);
    // Starts Timer with Interval milliseconds and lets events run until the
    // timer's event (TimerWait_Timer) ends the wait. A timer whose interval
    // is 0 or less would never fire: pending events run once instead.
    void WaitTimer(QTimer& Timer, int32_t Interval);
    // The event of a timer that WaitTimer started.
    void TimerWait_Timer(QTimer& Timer);
    // Lets events run until flag is false (something's event clears it).
    void YieldWhile(const bool& flag);
    // Lets pending events run once.
    void DoEvents();

    // The program is ending: every wait returns at once, now and from now
    // on. A wait that was running when this happened calls whenAbandoned,
    // so that nothing more of the interrupted work runs.
    void Abandon() { abandoned_ = true; }
    bool Abandoned() const { return abandoned_; }
    std::function<void()> whenAbandoned;

  private:
    void yieldOnce(bool block);

    Clock& clock_;
    bool abandoned_ = false;
};

// Looking for a file on the machine's file systems, and the sorted folder
// listing handed out one name at a time. Names are matched without regard
// to case, with the wildcards "*" and "?", as the adventures' own file
// names were written. The search never follows a symbolic link, skips what
// it cannot read, and stays within the file system it starts on.
class FileSearch {
  public:
    // FindFile writes the name it looks for into strSearchFor, where the
    // start-up's progress window shows it.
    FileSearch(Waits& waits, QString& strSearchFor);

    // The full path of FileName: in the current folder, else the first
    // match in Folder (a path below a drive's root, with "\") or below it
    // on each local file system in turn; the empty text when none holds it.
    // "\Program Files\" is the folder the engine is installed in.
    QString FindFile(const QString& FileName, const QString& Folder);
    // The full path of FileName in Folder or a folder below it, or "".
    QString SearchFolder(const QString& FileName, const QString& Folder);

    // With a pattern: lists the matching entries, sorts them by SortMode and
    // returns the first name; with "NoDir": the next name of that listing.
    // The empty text when nothing (more) matches. Attributes 0 lists
    // ordinary files; 2 adds hidden ones (names starting with "."), 16
    // folders. Sort modes: 0 date, 1 extension, 2 base name, 3 size (as the
    // text of its digits), ascending; 4 to 7 the same descending; others keep the folder's order
    // (names without regard to case).
    QString DirSorted(const QString& Pattern, int32_t SortMode, int32_t Attributes);

    // The roots of the local file systems, in the order they are searched
    // (the root folder first). Tests put their own folders in its place.
    std::function<QStringList()> fixedDrives;
    // The folders "\Program Files\" stands for, searched in turn: where the
    // engine is installed (the program's folder, then the data folder of an
    // installation).
    QStringList installFolders;

    struct DirEntryRec {
        QString Name;
        QString BaseName;
        QString Extension;
        QDateTime Changed;
        int32_t Size = 0;
    };

  private:
    Waits& waits_;
    QString& strSearchFor_;
    std::vector<DirEntryRec> udtDirList;
    int32_t lngDirLast = -1;
    int32_t lngDirNext = 0;
};

// The local, disk-backed file systems of this machine (no pseudo file
// systems), root first.
QStringList LocalFileSystemRoots();

} // namespace vostry
