// SPDX-License-Identifier: MIT
#include "condacts/save_files.h"

#include "condacts/condacts.h"
#include "data/table_access.h"
#include "platform/ansi.h"
#include "platform/regular_file.h"
#include "platform/runtime_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostry {

namespace {

const QString kFormatWord = QStringLiteral("Vostry");
constexpr int kHeaderLines = 2;
constexpr int kLineCount = kHeaderLines + SavedColumn::kParts * (kHistoryDepth + 1); // 35

// A save file is a few hundred kilobytes; anything far larger is not one,
// and is not read into memory whole.
constexpr qint64 kMaxSaveFileSize = 64ll * 1024 * 1024;

QString joinValues(const std::vector<int16_t>& values) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(values.size()));
    for (int16_t v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

// A number as the writer writes it: an optional sign and decimal digits,
// with blanks around it tolerated, within 16 bits.
std::optional<int16_t> readInt16(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = (text.front() == u'-' || text.front() == u'+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < u'0' || text[k] > u'9') return std::nullopt;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < INT16_MIN || v > INT16_MAX) return std::nullopt;
    return static_cast<int16_t>(v);
}

// The lines of the text; every line, the last one too, must end with a line
// break (CR LF as written; a lone CR or LF is taken as one as well), so that
// a file cut off in its last number is not taken for a whole one.
std::optional<QStringList> splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start != text.size()) return std::nullopt;
    return lines;
}

// The adventure's save name as it stands in its row.
QString adventureSaveName(DatabaseLayer* db) {
    if (!db) return QString();
    db->OpenTable(tbl::Adventure, QStringLiteral("def"));
    const Variant v = db->rsAdventure.Fields(QStringLiteral("savename")).Value();
    return v.IsNull() ? QString() : v.CStr();
}

FileDialogRequest saveFileDialog(bool save, DatabaseLayer* db) {
    FileDialogRequest r;
    r.title = save ? QStringLiteral("Save as a Vostry Save File")
                   : QStringLiteral("Open Existing Vostry Save File");
    r.filter = QStringLiteral("Vostry Save File|*.sav");
    r.defaultExt = QStringLiteral("*.sav");
    if (save) r.proposedName = ProposedFileName(db, QStringLiteral("sav"));
    r.save = save;
    return r;
}

// Shows the dialog; a failure of the dialog is shown and counts as Cancel.
std::optional<QString> askForFile(CondActs& ca, const FileDialogRequest& request) {
    try {
        return ca.window().ShowFileDialog(request);
    } catch (const RuntimeError& e) {
        ca.window().ErrorMessage(e.Description());
        return std::nullopt;
    }
}

// The runtime's words for a file that cannot be opened, read or written,
// with the system's reason and what the player can do.
QString accessFailure(const QString& action, const QString& path, const QString& reason,
                      const QString& whatToDo) {
    return QStringLiteral("%1: cannot %2 \"%3\": %4. %5")
        .arg(StandardErrorMessage(err::PathFileAccessError), action, path, reason, whatToDo);
}

// What the player can do when a game cannot be saved to a file, or loaded
// from one.
const QString kSaveElsewhere = QStringLiteral("Choose another name or folder for the saved game.");
const QString kChooseASave = QStringLiteral("Choose a game saved in this adventure (*.sav).");

QString systemReason(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

// The six characters that end the name of a temporary save file are random
// letters and digits of at least two of the kinds (lower case, upper case,
// digits), so that the clean-up never takes a word ("backup") for one.
bool isTemporaryTag(QStringView tag) {
    if (tag.size() != 6) return false;
    bool lower = false, upper = false, digit = false;
    for (QChar c : tag) {
        if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else if (c >= u'0' && c <= u'9')
            digit = true;
        else
            return false;
    }
    return int(lower) + int(upper) + int(digit) >= 2;
}

// What a temporary save file can hold: nothing yet, or the start of a save.
bool holdsStartOfSave(int fd) {
    const QByteArray word = EncodeAnsi(kFormatWord + QLatin1Char(','));
    char head[16] = {};
    const ssize_t n = ::pread(fd, head, static_cast<size_t>(word.size()), 0);
    return n >= 0 && word.startsWith(QByteArray(head, static_cast<qsizetype>(n)));
}

} // namespace

QByteArray FormatSaveFile(const EngineState& st, const QString& saveName) {
    SavedHistory history;
    for (int c = 0; c <= kHistoryDepth; ++c)
        history[c] = TakeColumn(st, c);
    QStringList lines;
    lines << kFormatWord + QLatin1Char(',') + saveName + QLatin1Char(',') +
                 QString::number(kHistoryDepth) + QLatin1Char(',') +
                 QString::number(kHistoryDepth) + QLatin1Char(',') +
                 QString::number(st.FlagCount() - 1);
    lines << QString::number(kHistoryDepth);
    for (int p = 0; p < SavedColumn::kParts; ++p)
        for (int c = 0; c <= kHistoryDepth; ++c)
            lines << joinValues(history[c].part(p));
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += EncodeAnsi(line) + QByteArrayLiteral("\r\n");
    return bytes;
}

std::optional<SavedHistory> ParseSaveFile(const QByteArray& bytes, const EngineState& st,
                                          const QString& saveName) {
    std::optional<QStringList> lines = splitLines(DecodeAnsi(bytes));
    if (!lines) return std::nullopt;
    if (lines->size() == kLineCount + 1 && lines->back().isEmpty()) lines->removeLast();
    if (lines->size() != kLineCount) return std::nullopt;

    // The header: the format word, the save name, the two history bounds and
    // the highest flag number.
    const QStringList header = lines->at(0).split(QLatin1Char(','));
    const qsizetype n = header.size();
    if (n < 5) return std::nullopt;
    const QString name = header.mid(1, n - 4).join(QLatin1Char(','));
    // The name is compared as the file can hold it (characters that
    // Windows-1252 lacks were written as "?").
    if (header[0] != kFormatWord || name != DecodeAnsi(EncodeAnsi(saveName))) return std::nullopt;
    if (readInt16(header[n - 3]) != kHistoryDepth || readInt16(header[n - 2]) != kHistoryDepth ||
        readInt16(header[n - 1]) != st.FlagCount() - 1)
        return std::nullopt;
    if (readInt16(lines->at(1)) != kHistoryDepth) return std::nullopt;

    const auto shape = SavedShape(st);
    SavedHistory history;
    int line = kHeaderLines;
    for (int p = 0; p < SavedColumn::kParts; ++p) {
        for (int c = 0; c <= kHistoryDepth; ++c, ++line) {
            const QStringList fields = lines->at(line).split(QLatin1Char(','));
            if (fields.size() < shape[p]) return std::nullopt;
            std::vector<int16_t>& values = history[c].part(p);
            values.resize(static_cast<size_t>(shape[p]));
            for (int k = 0; k < shape[p]; ++k) {
                const std::optional<int16_t> v = readInt16(fields[k]);
                if (!v) return std::nullopt;
                values[k] = *v;
            }
        }
    }
    for (const SavedColumn& column : history)
        if (!IsPossibleColumn(st, column)) return std::nullopt;
    return history;
}

bool IsSameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString OpenAdventureRefusal(const QString& path, const QString& what) {
    return QStringLiteral("\"%1\" is the adventure being played: %2 cannot be written over it. "
                          "Choose another file.")
        .arg(QFileInfo(path).fileName(), what);
}

QString ProposedFileName(DatabaseLayer* db, const QString& ext) {
    QString name = adventureSaveName(db).trimmed();
    if (name.isEmpty() && db) name = QFileInfo(db->strDBPath).completeBaseName();
    // A save name may hold characters that cannot stand in a file name.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    return name + QLatin1Char('.') + ext;
}

bool FolderTakesNewFiles(const QString& folder) {
    if (folder.isEmpty()) return false;
    QByteArray probe =
        QFile::encodeName(QDir(folder).absoluteFilePath(QStringLiteral(".vostry-probe"))) +
        QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

QString InWritableFolder(const QString& path) {
    const QFileInfo proposed(path);
    if (FolderTakesNewFiles(proposed.absolutePath())) return path;
    for (const QString& folder :
         {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()})
        if (QFileInfo(folder).isDir() && FolderTakesNewFiles(folder))
            return QDir(folder).filePath(proposed.fileName());
    return path;
}

QString WriteFileWhole(const QString& path, const QByteArray& bytes) {
    // Written with the system's own calls, so that a failure reports the
    // system's reason (a full disk, a read-only folder).
    const QFileInfo target(path);
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    const QByteArray pattern =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) +
        QByteArrayLiteral(".XXXXXX");
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = pattern;
        fd = ::mkostemp(tempName.data(), O_CLOEXEC);
        if (fd < 0)
            return accessFailure(QStringLiteral("create"), path, systemReason(errno),
                                 kSaveElsewhere);
        if (isTemporaryTag(QString::fromLatin1(tempName.right(6)))) break;
        ::close(fd);
        ::unlink(tempName.constData());
        fd = -1;
    }
    if (fd < 0)
        return accessFailure(QStringLiteral("create"), path, systemReason(EEXIST), kSaveElsewhere);
    // Held while the file is written, so that the clean-up of another save
    // to this folder takes it for a live one, not for one a kill left.
    ::flock(fd, LOCK_EX | LOCK_NB);

    auto fail = [&](int e, bool open) {
        if (open) ::close(fd);
        ::unlink(tempName.constData());
        return accessFailure(QStringLiteral("write to"), path, systemReason(e), kSaveElsewhere);
    };
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, true);
        }
        p += n;
        left -= n;
    }
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(finalName.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno, true);
    if (::close(fd) != 0) return fail(errno, false);
    if (::rename(tempName.constData(), finalName.constData()) != 0) return fail(errno, false);
    return QString();
}

void RemoveStaleTemporaries(const QString& path) {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QStringList candidates =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : candidates) {
        // The names WriteFileWhole gives: "." + NAME + "." + the tag.
        if (name.size() < 9 || !name.startsWith(QLatin1Char('.')) ||
            name[name.size() - 7] != u'.' || !isTemporaryTag(QStringView(name).right(6)))
            continue;
        const QString of = name.mid(1, name.size() - 8);
        if (of != target.fileName() && !of.endsWith(QLatin1String(".sav"), Qt::CaseInsensitive))
            continue;
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // Only a regular file of ours, holding what a save begins with, that
        // no running write holds.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            holdsStartOfSave(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(native.constData());
        ::close(fd);
    }
}

// The game is saved whole or not at all: a failure leaves the old file as
// it was and tells the player why; a cancel lets the table go on without a
// description, so nothing suggests the game was saved.
void CondActs::DoSave(int16_t& done) {
    // A file that cannot be written is no end of the saving: the dialog
    // comes back, until the game is saved or the player cancels.
    for (;;) {
        const std::optional<QString> path = askForFile(*this, saveFileDialog(true, db_));
        if (!path) return;
        if (db_ && IsSameFile(*path, db_->strDBPath)) {
            window().ErrorMessage(OpenAdventureRefusal(*path, QStringLiteral("a saved game")));
            continue;
        }
        RemoveStaleTemporaries(*path);
        const QByteArray bytes = FormatSaveFile(state_, adventureSaveName(db_));
        const QString failure = WriteFileWhole(*path, bytes);
        if (failure.isEmpty()) break;
        window().ErrorMessage(failure);
    }
    DoDesc(done);
}

// The whole file is read and checked before anything of the game changes, so
// that a damaged or foreign file leaves the game as it was.
void CondActs::DoLoad(int16_t& done) {
    EngineState& st = state_;
    // The trace switches stay as the player has them now, and the script
    // flag as the open files have it.
    const int16_t trace1 = st.Flag(flag::Trace1);
    const int16_t trace2 = st.Flag(flag::Trace2);
    const OpenFileFlags files(st);
    const std::optional<QString> path = askForFile(*this, saveFileDialog(false, db_));
    if (!path) return;
    st.blnRestart = false;

    RegularFile file(*path);
    if (!file.OpenForReading()) {
        window().ErrorMessage(
            accessFailure(QStringLiteral("open"), *path, file.errorString(), kChooseASave));
        return;
    }
    std::optional<SavedHistory> history;
    if (file.size() <= kMaxSaveFileSize) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            window().ErrorMessage(
                accessFailure(QStringLiteral("read"), *path, file.errorString(), kChooseASave));
            return;
        }
        history = ParseSaveFile(bytes, st, adventureSaveName(db_));
    }
    file.close();
    if (!history) {
        window().ErrorMessage(QStringLiteral("Invalid Save File for this Adventure: \"%1\" holds "
                                             "no game saved in this adventure. ")
                                  .arg(*path) +
                              kChooseASave);
        st.blnRestart = true;
        DoDone(done);
        return;
    }
    for (int c = 0; c <= kHistoryDepth; ++c)
        PutColumn(st, c, (*history)[c], st.FlagCount() - 1);
    st.SetFlagValue(flag::Trace1, trace1);
    st.SetFlagValue(flag::Trace2, trace2);
    files.PutBack(st);
    DoDesc(done);
}

void RegisterSaveFiles(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    ca.Register(ca::SAVE, [](C& c, A& a) -> int16_t { return c.DoSave(a.done), 0; });
    ca.Register(ca::LOAD, [](C& c, A& a) -> int16_t { return c.DoLoad(a.done), 0; });
}

} // namespace vostry
