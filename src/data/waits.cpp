// SPDX-License-Identifier: MIT
#include "data/waits.h"

#include "platform/installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <climits>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostry {

// ---- waits ----

namespace {
// The clock is read in whole seconds: a pause of n seconds lasts between
// n - 1 and n of them.
QDateTime wholeSeconds(const QDateTime& t) {
    return t.addMSecs(-t.time().msec());
}
} // namespace

Waits::Waits(Clock& clock) : clock_(clock) {}

void Waits::yieldOnce(bool block) {
    const bool before = abandoned_;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(block ? QEventLoop::WaitForMoreEvents
                                              : QEventLoop::AllEvents);
    if (!before && abandoned_ && whenAbandoned) whenAbandoned();
}

void Waits::DoEvents() {
    yieldOnce(false);
}

void Waits::Pause(int16_t Seconds) {
    const QDateTime target = wholeSeconds(clock_.Now()).addSecs(Seconds);
    // Woken by a timer at the expected end instead of polling the clock.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!abandoned_) {
        const QDateTime now = clock_.Now();
        const bool reached = wholeSeconds(now) >= target;
        if (!reached && !wake.isActive())
            wake.start(static_cast<int>(std::clamp<qint64>(now.msecsTo(target) + 1, 1, 1000)));
        yieldOnce(!reached);
        if (reached) break;
    }
}

void Waits::WaitTimer(QTimer& Timer, int32_t Interval) {
    if (Interval <= 0) {
        DoEvents();
        return;
    }
    blnWaiting = true;
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(Interval);
    Timer.start();
    while (blnWaiting && !abandoned_)
        yieldOnce(true);
    if (abandoned_) {
        Timer.stop();
        blnWaiting = false;
    }
}

void Waits::TimerWait_Timer(QTimer& Timer) {
    Timer.stop();
    blnWaiting = false;
}

void Waits::YieldWhile(const bool& flag) {
    while (flag && !abandoned_)
        yieldOnce(true);
}

// ---- names and folders ----

namespace {

QString slashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString lastComponent(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// "*" any run of characters, "?" any one; letters without regard to case.
// "*.*" is every name, with or without a dot, as the old wildcard rules had it.
bool wildcardMatch(QStringView pattern, QStringView name) {
    if (pattern == QLatin1String("*.*")) return true;
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    auto same = [](QChar a, QChar b) { return a.toCaseFolded() == b.toCaseFolded(); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// The names in a folder, unsorted; none when it cannot be read. A name
// that is certainly not a folder is marked so, sparing a look at it later.
struct DirName {
    QString name;
    bool maybeFolder;
};

std::vector<DirName> entriesIn(const QString& folder) {
    std::vector<DirName> names;
    DIR* d = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder));
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names.push_back({QFile::decodeName(n), e->d_type == DT_DIR || e->d_type == DT_UNKNOWN});
    }
    ::closedir(d);
    return names;
}

QStringList namesIn(const QString& folder) {
    QStringList names;
    for (DirName& e : entriesIn(folder))
        names << std::move(e.name);
    return names;
}

bool caseInsensitiveLess(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// The folders directly below folder that a search may enter: real folders
// (not links to one), readable, on the same file system.
QStringList searchableSubfolders(const QString& folder, dev_t device) {
    QStringList result;
    for (const DirName& entry : entriesIn(folder)) {
        if (!entry.maybeFolder) continue;
        const QString path = joinPath(folder, entry.name);
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (st.st_dev != device) continue;
        if (::access(native.constData(), R_OK | X_OK) != 0) continue;
        result << path;
    }
    std::sort(result.begin(), result.end(), caseInsensitiveLess);
    return result;
}

// A file named name in the current folder, compared without regard to case
// (an exact name is taken first).
QString existingFile(const QString& name) {
    const QFileInfo exact(name);
    if (exact.isFile()) return exact.absoluteFilePath();
    const QString folder = exact.path();
    const QString base = exact.fileName();
    QStringList names = namesIn(folder);
    std::sort(names.begin(), names.end(), caseInsensitiveLess);
    for (const QString& n : names) {
        if (n.compare(base, Qt::CaseInsensitive) != 0) continue;
        const QFileInfo fi(joinPath(folder, n));
        if (fi.isFile()) return fi.absoluteFilePath();
    }
    return QString();
}

// A sort key and the comparison of DirIsGreater: kind 1 by the values' own
// order (texts with case), kind 2 as texts without regard to case, kind 3
// as dates when both are dates, else as kind 1.
struct SortKey {
    enum class Type { Text, Date } type = Type::Text;
    QString text;
    QDateTime date;
    QString asText() const { return type == Type::Date ? date.toString(Qt::ISODate) : text; }
};

bool ownOrderGreater(const SortKey& a, const SortKey& b) {
    if (a.type == SortKey::Type::Date && b.type == SortKey::Type::Date) return a.date > b.date;
    return a.asText().compare(b.asText(), Qt::CaseSensitive) > 0;
}

bool DirIsGreater(const SortKey& a, const SortKey& b, int kind, bool descending) {
    bool greater = false;
    switch (kind) {
    case 1:
    case 3:
        greater = ownOrderGreater(a, b);
        break;
    case 2:
        greater = a.asText().compare(b.asText(), Qt::CaseInsensitive) > 0;
        break;
    default:
        greater = false;
        break;
    }
    return descending ? !greater : greater;
}

SortKey keyOf(const FileSearch::DirEntryRec& e, int32_t mode) {
    SortKey k;
    switch (mode % 4) {
    case 0:
        k.type = SortKey::Type::Date;
        k.date = e.Changed;
        break;
    case 1:
        k.text = e.Extension;
        break;
    case 2:
        k.text = e.BaseName;
        break;
    default:
        // Sizes sort as the texts of their digits, not as numbers: 100 bytes
        // come before 99.
        k.text = QString::number(e.Size);
        break;
    }
    return k;
}

int kindOf(int32_t mode) {
    switch (mode % 4) {
    case 0:
        return 3;
    default:
        return 2;
    }
}

// Shell's method on the gaps 1, 4, 13, 40, ...: an entry moves towards the
// start past every entry that sorts after it. In the descending modes the
// comparison is inverted, so it also moves past equal keys.
void shellSort(std::vector<FileSearch::DirEntryRec>& list, int32_t mode) {
    const qsizetype count = static_cast<qsizetype>(list.size());
    const int kind = kindOf(mode);
    const bool descending = mode >= 4;
    qsizetype gap = 1;
    while (gap * 3 + 1 <= count)
        gap = gap * 3 + 1;
    for (; gap >= 1; gap /= 3) {
        for (qsizetype i = gap; i < count; ++i) {
            FileSearch::DirEntryRec aside = std::move(list[i]);
            const SortKey asideKey = keyOf(aside, mode);
            qsizetype hole = i;
            while (hole >= gap &&
                   DirIsGreater(keyOf(list[hole - gap], mode), asideKey, kind, descending)) {
                list[hole] = std::move(list[hole - gap]);
                hole -= gap;
            }
            list[hole] = std::move(aside);
        }
    }
}

bool isProgramFiles(const QString& folder, QString* rest) {
    static const QString kProgramFiles = QStringLiteral("/Program Files");
    const QString f = slashes(folder);
    if (!f.startsWith(kProgramFiles, Qt::CaseInsensitive)) return false;
    const QString after = f.mid(kProgramFiles.size());
    if (!after.isEmpty() && !after.startsWith(QLatin1Char('/'))) return false;
    *rest = after;
    return true;
}

// The program's own folder, and the data folder of its installation where
// there is one.
QStringList programFolders() {
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    QStringList folders{program};
    const QString data = installation::DataFolder(program);
    if (QFileInfo(data).isDir()) folders << data;
    return folders;
}

} // namespace

// ---- the sorted listing ----

FileSearch::FileSearch(Waits& waits, QString& strSearchFor)
    : fixedDrives(&LocalFileSystemRoots), installFolders(programFolders()), waits_(waits),
      strSearchFor_(strSearchFor) {}

QString FileSearch::DirSorted(const QString& Pattern, int32_t SortMode, int32_t Attributes) {
    if (Pattern == QLatin1String("NoDir")) {
        if (lngDirNext <= lngDirLast) ++lngDirNext;
    } else {
        const QString pattern = slashes(Pattern);
        const qsizetype cut = pattern.lastIndexOf(QLatin1Char('/'));
        const QString folder = cut >= 0 ? pattern.left(cut + 1) : QString();
        const QString namePattern = pattern.mid(cut + 1);
        // One listing, read once: names in the order of their letters, so
        // that equal keys and the unsorted modes come out the same on every
        // machine.
        QStringList names;
        if (!namePattern.isEmpty()) {
            for (const QString& n : namesIn(folder))
                if (wildcardMatch(namePattern, n)) names << n;
        }
        std::sort(names.begin(), names.end(), caseInsensitiveLess);
        udtDirList.clear();
        for (const QString& n : names) {
            const QFileInfo fi(joinPath(folder, n));
            const bool hidden = n.startsWith(QLatin1Char('.'));
            if (hidden && !(Attributes & 2)) continue;
            if (fi.isDir() ? !(Attributes & 16) || fi.isSymLink() : !fi.isFile()) continue;
            DirEntryRec e;
            e.Name = n;
            e.BaseName = fi.completeBaseName();
            e.Extension = fi.suffix();
            e.Changed = wholeSeconds(fi.lastModified());
            e.Size = static_cast<int32_t>(std::min<qint64>(fi.size(), INT32_MAX));
            udtDirList.push_back(std::move(e));
        }
        lngDirLast = static_cast<int32_t>(udtDirList.size()) - 1;
        lngDirNext = 0;
        if (lngDirLast < 0) return QString();
        if (SortMode >= 0 && SortMode <= 7) shellSort(udtDirList, SortMode);
    }
    if (lngDirNext < 0 || lngDirNext > lngDirLast) return QString();
    return udtDirList[static_cast<std::size_t>(lngDirNext)].Name;
}

// ---- the search ----

QString FileSearch::FindFile(const QString& FileName, const QString& Folder) {
    strSearchFor_ = FileName;
    const QString here = existingFile(slashes(FileName));
    if (!here.isEmpty()) return here;
    QString rest;
    if (isProgramFiles(Folder, &rest)) {
        for (const QString& folder : installFolders) {
            const QString found = SearchFolder(FileName, folder + rest);
            if (!found.isEmpty() || waits_.Abandoned()) return found;
        }
        return QString();
    }
    const QStringList drives = fixedDrives ? fixedDrives() : QStringList();
    for (const QString& root : drives) {
        QString below = slashes(Folder);
        while (below.startsWith(QLatin1Char('/')))
            below.remove(0, 1);
        const QString found = SearchFolder(FileName, joinPath(root, below));
        if (!found.isEmpty()) return found;
        if (waits_.Abandoned()) break;
    }
    return QString();
}

QString FileSearch::SearchFolder(const QString& FileName, const QString& Folder) {
    const QString start = slashes(Folder);
    struct stat st {};
    // The starting folder may be reached through a link; nothing below it is.
    if (::stat(QFile::encodeName(start.isEmpty() ? QStringLiteral(".") : start).constData(), &st) !=
            0 ||
        !S_ISDIR(st.st_mode))
        return QString();
    const dev_t device = st.st_dev;

    // Depth first, each folder before the folders below it, without
    // recursion: a deep tree cannot exhaust the stack.
    struct Level {
        QStringList folders;
        qsizetype next = 0;
    };
    std::vector<Level> levels;
    QString found;
    auto visit = [&](const QString& folder) {
        if (lastComponent(folder) == QLatin1String("System Volume Information")) return false;
        const QString candidate = DirSorted(joinPath(folder, FileName), 0, 0);
        if (!candidate.isEmpty() && candidate.compare(FileName, Qt::CaseInsensitive) == 0) {
            found = joinPath(folder, candidate);
            return true;
        }
        // The listing is shared: hand it out whole before a folder below
        // starts another.
        while (!DirSorted(QStringLiteral("NoDir"), 2, 0).isEmpty())
            waits_.DoEvents();
        levels.push_back({searchableSubfolders(folder, device)});
        return false;
    };
    if (visit(start)) return found;
    while (!levels.empty() && !waits_.Abandoned()) {
        Level& level = levels.back();
        if (level.next >= level.folders.size()) {
            levels.pop_back();
            continue;
        }
        const QString folder = level.folders[level.next++];
        waits_.DoEvents();
        if (visit(folder)) return found;
    }
    return QString();
}

QStringList LocalFileSystemRoots() {
    static const QList<QByteArray> kPseudo = {
        "proc",        "sysfs",   "devtmpfs",   "devpts",   "tmpfs",   "ramfs",
        "cgroup",      "cgroup2", "securityfs", "debugfs",  "tracefs", "mqueue",
        "hugetlbfs",   "pstore",  "bpf",        "configfs", "fusectl", "autofs",
        "binfmt_misc", "nsfs",    "efivarfs",   "squashfs", "overlay", "iso9660",
        "udf",         "nfs",     "nfs4",       "cifs",     "smb3",    "smbfs"};
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady()) continue;
        const QByteArray type = v.fileSystemType();
        if (kPseudo.contains(type) || type.startsWith("fuse")) continue;
        if (!v.device().startsWith("/dev/")) continue;
        if (!roots.contains(v.rootPath())) roots << v.rootPath();
    }
    return roots;
}

} // namespace vostry
