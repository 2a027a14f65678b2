// SPDX-License-Identifier: MIT
#include "condacts/scripts.h"

#include "condacts/condacts.h"
#include "condacts/save_files.h"
#include "data/table_access.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "platform/runtime_error.h"

namespace vostry {

namespace {

// The runtime's words for a script that cannot be opened, with the
// system's reason and what the player can do.
QString accessFailure(const QString& action, const QString& path, const QString& reason,
                      const QString& whatToDo) {
    return QStringLiteral("%1: cannot %2 \"%3\": %4. %5")
        .arg(StandardErrorMessage(err::PathFileAccessError), action, path, reason, whatToDo);
}

// The three entities a transcript decodes, each once, left to right: the
// text reads as the player saw it ("&amp;lt;" was shown as "&lt;"). "&sp;"
// stays as it is.
QString decodeTranscriptEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) return text;
    static const struct {
        QLatin1String entity;
        QChar ch;
    } kEntities[] = {{QLatin1String("&amp;"), u'&'},
                     {QLatin1String("&lt;"), u'<'},
                     {QLatin1String("&gt;"), u'>'}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == u'&') {
            for (const auto& e : kEntities) {
                if (QStringView(text).mid(i).startsWith(e.entity)) {
                    out.append(e.ch);
                    i += e.entity.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out.append(text[i++]);
    }
    return out;
}

// The caption of the status row for a value of flag 1001; nothing for a
// value outside 0 to 3.
std::optional<QString> scriptCaption(int16_t value) {
    switch (value) {
    case 0:
        return QStringLiteral("Script Off");
    case 1:
        return QStringLiteral("Script Writing");
    case 2:
        return QStringLiteral("Script Loaded");
    case 3:
        return QStringLiteral("Script Loaded & Writing");
    default:
        return std::nullopt;
    }
}

void showScriptCaption(CondActs& ca) {
    if (auto caption = scriptCaption(ca.state().Flag(flag::ScriptState)))
        ca.window().SetScriptStatus(*caption);
}

FileDialogRequest scriptFileDialog(bool output, DatabaseLayer* db) {
    FileDialogRequest r;
    r.title = output ? QStringLiteral("Output SCRIPT Name") : QStringLiteral("Input SCRIPT Name");
    r.filter = QStringLiteral("Vostry Script|*.scr");
    r.defaultExt = QStringLiteral("*.scr");
    r.proposedName = ProposedFileName(db, QStringLiteral("scr"));
    // The transcript may be a new file: only a save dialog lets the player
    // type a name that does not exist yet.
    r.save = output;
    return r;
}

} // namespace

// ---- the files ----

QString ScriptFiles::OpenTranscript(const QString& path) {
    CloseTranscript();
    try {
        transcript_.Open(path, AnsiTextFile::OpenMode::Create);
        atLineStart_ = true;
    } catch (const RuntimeError& e) {
        QString failure = e.Description();
        if (!failure.endsWith(QLatin1Char('.'))) failure += QLatin1Char('.');
        return failure + QStringLiteral(" Choose another name or folder for the script.");
    }
    return QString();
}

QString ScriptFiles::WriteTranscript(const QString& text, bool lineEnd) {
    if (!transcript_.IsOpen()) return QString();
    if (lineEnd)
        atLineStart_ = true;
    else if (!text.isEmpty())
        atLineStart_ = text.endsWith(QLatin1Char('\n'));
    try {
        if (lineEnd)
            transcript_.WriteLine(text);
        else
            transcript_.Write(text);
    } catch (const RuntimeError& e) {
        return e.Description();
    }
    return QString();
}

void ScriptFiles::CloseTranscript() {
    transcript_.Close();
}

QString ScriptFiles::OpenInput(const QString& path) {
    CloseInput();
    input_.setFileName(path);
    if (!input_.OpenForReading())
        return accessFailure(QStringLiteral("open"), path, input_.errorString(),
                             QStringLiteral("Choose an input script (*.scr)."));
    return QString();
}

std::optional<QString> ScriptFiles::ReadInputLine() {
    if (!input_.isOpen() || input_.atEnd()) return std::nullopt;
    QByteArray line;
    char c = 0;
    while (input_.getChar(&c)) {
        if (c == '\n') break;
        if (c == '\r') {
            char next = 0;
            if (input_.peek(&next, 1) == 1 && next == '\n') input_.getChar(&next);
            break;
        }
        line.append(c);
    }
    return DecodeAnsi(line);
}

bool ScriptFiles::InputHasCommandLeft() {
    if (!input_.isOpen()) return false;
    const qint64 at = input_.pos();
    bool found = false;
    for (std::optional<QString> line = ReadInputLine(); line && !found; line = ReadInputLine())
        found = line->startsWith(QLatin1String(">>"));
    input_.seek(at);
    return found;
}

void ScriptFiles::CloseInput() {
    if (input_.isOpen()) input_.close();
}

void ScriptFiles::CloseAll() {
    CloseTranscript();
    CloseInput();
}

// ---- the transcript writer ----

bool CondActs::IsScriptWriting() const {
    // Before an adventure is loaded there are no flags, and no recording.
    if (!state_.intFlags.IsDimensioned() || state_.FlagCount() <= flag::ScriptState) return false;
    return state_.FlagBitIsSet(flag::ScriptState, 0);
}

// Flag 1001 comes back with LOAD, OOPS and RAMLOAD, and a restart clears it,
// while the files stay as SCRIPT left them: the writer writes only when
// both say that a transcript is being recorded.
void CondActs::WriteTranscript(const QString& Text, bool NoNewline) {
    if (!scripts_ || !scripts_->TranscriptOpen() || !IsScriptWriting()) return;
    const QString failure =
        scripts_->WriteTranscript(decodeTranscriptEntities(StripTags(Text)), !NoNewline);
    if (failure.isEmpty()) return;
    // A transcript that cannot be written (a full disk) stops recording; the
    // player is told, and the flag and caption say so.
    scripts_->CloseTranscript();
    state_.DoMinus(flag::ScriptState, 1);
    showScriptCaption(*this);
    window().ErrorMessage(failure);
}

// ---- SCRIPT ----

void CondActs::DoScript(int16_t n, int16_t& done) {
    EngineState& st = state_;
    if (n == 1 || n == 2) {
        const int bit = n == 1 ? 0 : 1;
        if (st.FlagBitIsSet(flag::ScriptState, bit)) {
            window().ErrorMessage(n == 1 ? QStringLiteral("Script is already on!")
                                         : QStringLiteral("Script is already loaded!"));
            DoDone(done);
            return;
        }
        // A file that cannot be opened brings the dialog back; until one
        // is opened, the flag and the caption stay as they are.
        for (;;) {
            std::optional<QString> path;
            try {
                path = window().ShowFileDialog(scriptFileDialog(n == 1, db_));
            } catch (const RuntimeError& e) {
                window().ErrorMessage(e.Description());
                return;
            }
            if (!path || !scripts_) return; // Cancel: the table goes on
            if (n == 1 && db_ && IsSameFile(*path, db_->strDBPath)) {
                // Emptying it for a transcript would lose the adventure.
                window().ErrorMessage(OpenAdventureRefusal(*path, QStringLiteral("a transcript")));
                continue;
            }
            const QString failure =
                n == 1 ? scripts_->OpenTranscript(*path) : scripts_->OpenInput(*path);
            if (failure.isEmpty()) break;
            window().ErrorMessage(failure);
        }
        if (n == 2) window().SetNextButtonVisible(true);
        st.DoPlus(flag::ScriptState, n);
    } else if (n == 0) {
        // Everything SCRIPT opened is closed, whatever the flag says now.
        if (scripts_) scripts_->CloseTranscript();
        const bool inputOpen = scripts_ && scripts_->InputOpen();
        if (inputOpen || st.FlagBitIsSet(flag::ScriptState, 1)) {
            // A recorded transcript ends with the SCRIPT OFF that stopped the
            // recording: played back, it closes the script at its last
            // command, and says so as the end of every script does.
            if (inputOpen && !scripts_->InputHasCommandLeft())
                window().Message(QStringLiteral("End-of-file reached."));
            if (scripts_) scripts_->CloseInput();
            window().SetNextButtonVisible(false);
        }
        st.DoClear(flag::ScriptState);
    }
    showScriptCaption(*this);
    DoDone(done);
}

void RegisterScripts(CondActs& ca) {
    ca.Register(ca::SCRIPT,
                [](CondActs& c, CondActArgs& a) -> int16_t { return c.DoScript(a.p1, a.done), 0; });
}

} // namespace vostry
