// SPDX-License-Identifier: MIT
#include "windows/adventure_settings_row.h"

#include "data/string_routines.h"
#include "data/table_access.h"
#include "platform/database/connection.h"
#include "platform/runtime_error.h"

#include <QFileInfo>
#include <optional>

namespace vostry {

namespace {

// Reads the Adventure row into memory, remembers the text each control displayed for a column, and
// writes a set of columns back in one transaction. Load fills the map of stored values and empties
// the map of shown texts, so Show has to come after it; ValueFor later consults both to choose
// between stored value and typed text. Both maps are keyed by the lower-cased column name. The
// free functions fill the dialog's lists from other tables or check the text of one box.
QString key(const QString& column) {
    return column.toLower();
}

QString textOf(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? QString() : v.CStr();
}

} // namespace

void AdventureSettingsRow::Load(DatabaseLayer& db) {
    loaded_.clear();
    shown_.clear();
    db.OpenTable(tbl::Adventure, QStringLiteral("def"));
    db::Recordset& rs = db.rsAdventure;
    hasRow_ = !rs.Eof();
    if (hasRow_)
        for (int i = 0; i < rs.FieldCount(); ++i) {
            db::Field f = rs.Fields(i);
            loaded_[key(f.Name())] = f.Value();
        }
}

// A column the row lacks and a column that holds Null look the same here; StoredOr is the one that
// tells them apart.
Variant AdventureSettingsRow::Stored(const QString& column) const {
    const auto it = loaded_.find(key(column));
    return it == loaded_.end() ? Variant::Null() : it->second;
}

QString AdventureSettingsRow::StoredText(const QString& column) const {
    return textOf(Stored(column));
}

bool AdventureSettingsRow::StoredTruth(const QString& column) const {
    const Variant v = Stored(column);
    return !v.IsNull() && !v.IsEmpty() && v.CBool();
}

QString AdventureSettingsRow::Show(const QString& column, const QString& text) {
    shown_[key(column)] = text;
    return text;
}

void AdventureSettingsRow::Unshow(const QString& column) {
    shown_.erase(key(column));
}

// A column with no noted text counts as changed, so after Unshow the answer is false whatever the
// text. The comparison is exact: a change of case or an added blank makes the text new.
bool AdventureSettingsRow::Unchanged(const QString& column, const QString& text) const {
    const auto it = shown_.find(key(column));
    return it != shown_.end() && it->second == text;
}

// Keeps the stored type where it can: a number 5 shown as "5" goes back as that number, while a
// typed "6" goes back as text. A column that was shown but is not in the loaded row also falls
// through to the text.
Variant AdventureSettingsRow::ValueFor(const QString& column, const QString& text) const {
    if (Unchanged(column, text)) {
        const auto it = loaded_.find(key(column));
        if (it != loaded_.end()) return it->second;
    }
    return Variant(text);
}

// The fallback is for a missing column only: a stored Null is returned as Null, not replaced by
// `otherwise`.
Variant AdventureSettingsRow::StoredOr(const QString& column, const Variant& otherwise) const {
    const auto it = loaded_.find(key(column));
    return it == loaded_.end() ? otherwise : it->second;
}

std::optional<int32_t>
AdventureSettingsRow::Write(DatabaseLayer& db,
                            const std::vector<std::pair<const char*, Variant>>& columns,
                            QString* refusal) {
    try {
        // The row is read afresh (the engine may have used the table since
        // loading) and written in one transaction begun as a writer: another
        // program changing the file is waited for, and the row written is
        // the row read.
        db.OpenTable(0, QStringLiteral("def")); // the connection only
        // Bound to the recordset member of db, so the same name reaches the row that the OpenTable
        // inside the transaction reads.
        db::Recordset& rs = db.rsAdventure;
        try {
            // Declared inside the try block, so on an exception it is destroyed before the handler
            // below runs; the clean-up and the fresh read happen after the transaction object is
            // gone.
            db::WritingTransaction change(db.cnAdv);
            db.OpenTable(tbl::Adventure, QStringLiteral("def"));
            for (const auto& [name, value] : columns)
                rs(QString::fromLatin1(name)) = value;
            rs.Update();
            change.Commit();
        } catch (...) {
            // A pending edit is dropped before the table is opened again, so half-assigned columns
            // do not linger in the recordset other code shares.
            if (rs.State() == 1 && rs.EditMode() != 0) rs.CancelUpdate();
            try {
                // The row as it is stored again, for those that read it.
                if (db.cnAdv.State() == 1) db.OpenTable(tbl::Adventure, QStringLiteral("def"));
            } catch (const RuntimeError&) {
                // The next reader opens it and says why it cannot.
            }
            // The inner handler has ended by now, so this rethrows the failure of the write and
            // not one from reopening the table. Anything but a RuntimeError passes the outer
            // handler too and leaves Write.
            throw;
        }
        return rs(QStringLiteral("defprintwidth")).Value().CLng();
    } catch (const RuntimeError& e) {
        // The player is told the cause, not the statement.
        const QString file = QFileInfo(db.strDBPath).fileName();
        // Each of the three branches assigns through `refusal` without testing it, so the caller
        // must pass a real string; on success it is left untouched.
        if (db::IsHeldByAnotherProgram(e)) {
            *refusal = QStringLiteral("'%1' is in use by another program, so the settings were "
                                      "not saved and nothing was changed. Press Update again once "
                                      "that program has let go of the file, or press Exit.")
                           .arg(file);
        } else if (db::IsCannotBeWritten(e)) {
            *refusal = QStringLiteral("'%1' cannot be written (the file, its folder or its disk "
                                      "is read-only), so the settings were not saved and nothing "
                                      "was changed. Make the file writable and press Update "
                                      "again, or press Exit.")
                           .arg(file);
        } else {
            // Trimmed before the full stop is checked: "disk full " becomes "disk full.", and a
            // text that already ends in a stop does not get a second one.
            QString cause = db::WithoutStatement(e.Description()).trimmed();
            if (!cause.endsWith(QLatin1Char('.'))) cause += QLatin1Char('.');
            *refusal =
                QStringLiteral("The settings could not be saved in '%1': %2 Nothing was changed.")
                    .arg(file, cause);
        }
        return std::nullopt;
    }
}

SettingsEntries FontEntries(DatabaseLayer& db, bool charSets, const Variant& font) {
    SettingsEntries out;
    auto add = [&](db::Recordset& r, const QString& number, const QString& name) {
        for (; !r.Eof(); r.MoveNext()) {
            const Variant n = r(number).Value();
            // The size is taken before the entry is appended, so it is the index the entry is
            // about to get: with two entries in the list, a match gives 2. A Null on either side
            // matches nothing.
            if (!font.IsNull() && !n.IsNull() && n.CLng() == font.CLng())
                out.matching = static_cast<int>(out.entries.size());
            out.entries << textOf(n) + QStringLiteral(" - ") + textOf(r(name).Value());
        }
    };
    if (charSets) {
        db.OpenTable(tbl::Characters, QStringLiteral("*"), QStringLiteral("charnum=70"),
                     QStringLiteral("charset"));
        add(db.rsCharacters, QStringLiteral("CharSet"), QStringLiteral("charsetname"));
    } else {
        // In SQL a comparison with NULL is not true, so this leaves out rows with a Null name as
        // well as those with an empty one.
        db.OpenTable(tbl::Codes, QStringLiteral("*"), QStringLiteral("fontname<>''"));
        add(db.rsCodes, QStringLiteral("CodeNum"), QStringLiteral("FontName"));
    }
    return out;
}

SettingsEntries SizeEntries(DatabaseLayer& db, const Variant& size) {
    SettingsEntries out;
    // Only rows whose code equals their size are listed, which is why the code can stand as the
    // entry while the size is what gets compared. A row with code 12 and size 14 is left out.
    db.OpenTable(tbl::Codes, QStringLiteral("*"),
                 QStringLiteral("codenum=fontsize and fontsize<=20"));
    for (db::Recordset& r = db.rsCodes; !r.Eof(); r.MoveNext()) {
        const Variant fs = r(QStringLiteral("FontSize")).Value();
        if (!size.IsNull() && !fs.IsNull() && fs.CDbl() == size.CDbl())
            out.matching = static_cast<int>(out.entries.size());
        out.entries << textOf(r(QStringLiteral("CodeNum")).Value());
    }
    return out;
}

QStringList VoiceEntries(DatabaseLayer& db) {
    QStringList out;
    // Code 7 with the name Anna gives "  7 - Anna". The padding never cuts, so a code of four
    // digits keeps them all.
    db.OpenTable(tbl::Codes, QStringLiteral("*"), QStringLiteral("voicename<>''"));
    for (db::Recordset& r = db.rsCodes; !r.Eof(); r.MoveNext())
        out << QStringLiteral("%1 - %2").arg(
            textOf(r(QStringLiteral("CodeNum")).Value()).rightJustified(3),
            textOf(r(QStringLiteral("VoiceName")).Value()));
    return out;
}

bool DictionaryHasAdventureField(DatabaseLayer& db, const QString& field) {
    // The name is bound to the question mark and not pasted into the condition, so a quote in it
    // stays part of the value.
    db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("tablenum=5 and fieldname=?"),
                 std::nullopt, {Variant(field)});
    return !db.rsTables.Eof();
}

QString DescriptionLengthRefusal(const QString& text) {
    // The size counts UTF-16 units, so a character outside the basic plane counts as two. A text
    // of 255 passes and one of 256 is refused.
    if (text.size() <= 255) return {};
    return QStringLiteral("A maximum of 255 characters is allowed.\r\nYou have %1")
        .arg(text.size());
}

QString MaxObjectsRefusal(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Must have Maximum Objects that can be carried");
    double value = 0;
    if (!ParseNumber(text, value)) return QStringLiteral("Maximum Objects must be a number");
    // The value is a double, so 25 passes and 25.5 is refused.
    if (value > 25) return QStringLiteral("Maximum value allowed is 25");
    return {};
}

QString SaveNameRefusal(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("Must have a Save Name");
    return {};
}

} // namespace vostry
