#include "condacts/save_files.h"

#include "condacts/condacts.h"
#include "data/table_access.h"
#include "platform/ansi.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

FileDialogRequest saveFileDialog(bool save) {
    FileDialogRequest r;
    r.title = save ? QStringLiteral("Save as a Vostry Save File")
                   : QStringLiteral("Open Existing Vostry Save File");
    r.filter = QStringLiteral("Vostry Save File|*.sav");
    r.defaultExt = QStringLiteral("*.sav");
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

QString accessFailure(const QString& action, const QString& path, const QString& reason) {
    return QStringLiteral("%1: cannot %2 \"%3\": %4")
        .arg(StandardErrorMessage(err::PathFileAccessError), action, path, reason);
}

QString systemReason(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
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
    const std::optional<QStringList> lines = splitLines(DecodeAnsi(bytes));
    if (!lines || lines->size() != kLineCount) return std::nullopt;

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
    return history;
}

QString WriteFileWhole(const QString& path, const QByteArray& bytes) {
    // Written with the system's own calls, so that a failure reports the
    // system's reason (a full disk, a read-only folder).
    const QFileInfo target(path);
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    QByteArray tempName =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) +
        QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) return accessFailure(QStringLiteral("create"), path, systemReason(errno));

    auto fail = [&](int e, bool open) {
        if (open) ::close(fd);
        ::unlink(tempName.constData());
        return accessFailure(QStringLiteral("write to"), path, systemReason(e));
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

// The game is saved whole or not at all: a failure leaves the old file as
// it was, tells the player why, and the table goes on as after Cancel (no
// description, so nothing suggests the game was saved).
void CondActs::DoSave(int16_t& done) {
    const std::optional<QString> path = askForFile(*this, saveFileDialog(true));
    if (!path) return;
    const QByteArray bytes = FormatSaveFile(state_, adventureSaveName(db_));
    const QString failure = WriteFileWhole(*path, bytes);
    if (!failure.isEmpty()) {
        window().ErrorMessage(failure);
        return;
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
    const std::optional<QString> path = askForFile(*this, saveFileDialog(false));
    if (!path) return;
    st.blnRestart = false;

    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        window().ErrorMessage(accessFailure(QStringLiteral("open"), *path, file.errorString()));
        return;
    }
    std::optional<SavedHistory> history;
    if (file.size() <= kMaxSaveFileSize) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            window().ErrorMessage(accessFailure(QStringLiteral("read"), *path, file.errorString()));
            return;
        }
        history = ParseSaveFile(bytes, st, adventureSaveName(db_));
    }
    file.close();
    if (!history) {
        window().ErrorMessage(QStringLiteral("Invalid Save File for this Adventure"));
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
