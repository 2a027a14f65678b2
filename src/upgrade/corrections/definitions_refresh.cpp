// SPDX-License-Identifier: MIT
// Correction 50: when the definitions file's date differs from the one the
// database last saw, its descriptive rows are brought in line with the
// file; then the date and export version are stored, descriptions of older
// databases are escaped once, new template files are imported and missing
// mark-up tags are filled in.
#include "upgrade/corrections/definitions_refresh.h"
#include "data/start_up_state.h"
#include "data/string_routines.h"
#include "data/table_access.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"
#include "upgrade/corrections/flag_and_definitions_work.h"
#include "upgrade/definitions/definitions_check.h"
#include "upgrade/definitions/template_import.h"
#include "upgrade/tools/upgrade_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace vostry::upgrade {

using definitions::DefinitionsReader;
using definitions::HeaderForm;
using definitions::Section;
using definitions::SourceLine;

QString IniDateText(const QDateTime& when) {
    // The local offset in force at that instant, written out.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

std::optional<QDateTime> ParseIniDate(const Variant& stored) {
    if (stored.IsNull() || stored.IsEmpty()) return std::nullopt;
    if (stored.VarType() == Variant::Type::Date) {
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
        return base.addMSecs(std::llround(stored.DateSerial() * 86400000.0));
    }
    const QString text = stored.CStr().trimmed();
    // The form this engine writes names its offset: one instant wherever it
    // is read.
    static const QRegularExpression withOffset(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:?\\d{2})$"));
    if (withOffset.match(text).hasMatch()) {
        const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (when.isValid()) return when;
        return std::nullopt;
    }
    // The forms of earlier versions and of the old tool name no offset and
    // were written in local time: the US form, and a date alone (midnight).
    static const char* const forms[] = {
        "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP",
        "M/d/yyyy H:mm:ss",    "M/d/yyyy H:mm",       "yyyy-MM-dd",          "M/d/yyyy",
    };
    for (const char* form : forms) {
        const QDateTime when = QLocale::c().toDateTime(text, QString::fromLatin1(form));
        if (when.isValid()) return when;
    }
    return std::nullopt;
}

int CompareVersions(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() ? (b.isEmpty() ? 0 : -1) : 1;
    const QStringList pa = a.split(QLatin1Char('.')), pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        bool okX = false, okY = false;
        const qlonglong nx = x.trimmed().toLongLong(&okX), ny = y.trimmed().toLongLong(&okY);
        const int c = okX && okY ? (nx < ny ? -1 : nx > ny ? 1 : 0) : x.compare(y);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

namespace {

const QString kStar = QStringLiteral("*");

// The file's date and time of last change, to the second.
std::optional<QDateTime> fileDate(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) return std::nullopt;
    // Cut to the second as an instant: setting the local wall-clock time
    // would pick the first of a repeated hour.
    return QDateTime::fromSecsSinceEpoch(info.lastModified().toSecsSinceEpoch());
}

// Pending when the stored date differs from the file's. A Null date never
// asks for the refresh; a date that cannot be read counts as different. A
// missing definitions file leaves every adventure openable.
bool refreshPending(UpgradeSession& s) {
    const auto file = fileDate(s.startUp.strIniPath);
    if (!file) return false;
    s.db.OpenTable(tbl::System, QStringLiteral("def"));
    const Variant stored = s.db.rsSystem(QStringLiteral("SysIniDate")).Value();
    if (stored.IsNull()) return false;
    const auto when = ParseIniDate(stored);
    return !when || when->toSecsSinceEpoch() != file->toSecsSinceEpoch();
}

// The file's texts as a column holds them: Booleans from "True", "False" or
// a number, numbers by value, texts unchanged. Nothing when the text does
// not convert.
std::optional<Variant> asColumnValue(db::JetType type, const QString& text) {
    if (db::IsTextType(type)) return Variant(text);
    const QString t = text.trimmed();
    if (type == db::JetType::Boolean) {
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return Variant(true);
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return Variant(false);
    }
    double number = 0;
    if (!ParseNumber(t, number)) return std::nullopt;
    if (type == db::JetType::Boolean) return Variant(number != 0);
    return Variant(number);
}

// Whether a stored value differs from a file text, compared as the column's
// kind (so a Boolean -1 equals "True"); Null never differs.
bool differs(db::Field field, const QString& text) {
    const Variant stored = field.Value();
    if (stored.IsNull()) return false;
    if (db::IsTextType(field.Type())) return stored.CStr() != text;
    const auto fromFile = asColumnValue(field.Type(), text);
    if (!fromFile) return true;
    if (field.Type() == db::JetType::Boolean) return stored.CBool() != fromFile->CBool();
    return stored.CDbl() != fromFile->CDbl();
}

// ---- table attributes ----

void refreshColumnSection(DatabaseLayer& db, const Section& section, int table) {
    db::Recordset& rs = db.rsTables;
    for (const SourceLine& line : section.Lines()) {
        const QString name = RequiredField(section, line, 0);
        RequiredField(section, line, 21);
        db.OpenTable(tbl::Tables, kStar, QStringLiteral("tablenum=? and fieldname=?"), std::nullopt,
                     {Variant(table), Variant(name)});
        if (rs.Eof()) continue;
        // A setting the dictionary refuses is the file's.
        section.OnLine(line, [&] {
            bool changed = false;
            for (const auto& st : definitions::ColumnDefinition::Settings()) {
                const QString column = QString::fromLatin1(st.column);
                db::Field f = rs(column);
                const QString text = section.Field(line, st.field);
                // A Null See or Export is left as it is; any other setting
                // takes the file's.
                const bool nullCounts =
                    column != QLatin1String("See") && column != QLatin1String("Export");
                if (!(differs(f, text) || (nullCounts && f.Value().IsNull()))) continue;
                f = Variant(text);
                changed = true;
            }
            if (changed) rs.Update();
        });
    }
}

// Every column-definition section of the file ("::ZUN<WORD>DB") after the
// header. A table whose section the file lacks would keep settings the file
// no longer gives: the file is refused, naming the section.
void refreshTableAttributes(DatabaseLayer& db, DefinitionsReader& reader) {
    for (const auto& [table, section] : ReadColumnSections(reader))
        refreshColumnSection(db, section, table);
}

// ---- data sections ----

// Sets each column to its new value when any of them differs.
void writeWhenAnyDiffers(db::Recordset& rs,
                         const std::vector<std::pair<QString, Variant>>& values) {
    bool any = false;
    for (const auto& [column, value] : values) {
        const Variant stored = rs(column).Value();
        if (stored.IsNull()) continue;
        const db::JetType type = rs(column).Type();
        if (db::IsTextType(type)           ? stored.CStr() != value.CStr()
            : type == db::JetType::Boolean ? stored.CBool() != value.CBool()
                                           : stored.CDbl() != value.CDbl())
            any = true;
    }
    if (!any) return;
    for (const auto& [column, value] : values)
        rs(column) = value;
    rs.Update();
}

Variant converted(const Section& section, const SourceLine& line, int field, char kind) {
    const QString text = RequiredField(section, line, field);
    if (kind == 't') return Variant(text);
    if (kind == 'i') return Variant(RequiredInt16(section, line, text));
    const auto b = asColumnValue(db::JetType::Boolean, text);
    if (!b) section.Fail(line, QStringLiteral("\"%1\" is not True or False").arg(text));
    return *b;
}

void refreshFlags(DatabaseLayer& db, const Section& flags) {
    const auto& lines = flags.Lines();
    if (lines.size() % 3 != 0) flags.Fail(lines.back(), QStringLiteral("a flag takes three lines"));
    db::Recordset& rs = db.rsFlags;
    for (std::size_t i = 0; i < lines.size(); i += 3) {
        const int16_t n =
            RequiredInt16(flags, lines[i], GetField(1, QStringLiteral("/"), lines[i].text));
        const SourceLine& data = lines[i + 1];
        const QString& description = lines[i + 2].text;
        if (RequiredField(flags, data, 0) != QLatin1String("System") ||
            RequiredField(flags, data, 2) != QLatin1String("0"))
            continue;
        const QString use = flags.Field(data, 1), mod = flags.Field(data, 2),
                      change = RequiredField(flags, data, 3);
        db.OpenTable(tbl::Flags, kStar, QStringLiteral("flgnum=?"), std::nullopt, {Variant(n)});
        if (rs.Eof()) continue;
        if (!(differs(rs(QStringLiteral("flguse")), use) ||
              differs(rs(QStringLiteral("flgdesc")), description) ||
              differs(rs(QStringLiteral("flgtype")), QStringLiteral("System")) ||
              differs(rs(QStringLiteral("flgmod")), mod) ||
              differs(rs(QStringLiteral("FlgChg")), change)))
            continue;
        flags.OnLine(data, [&] {
            rs(QStringLiteral("flguse")) = Variant(use);
            rs(QStringLiteral("flgdesc")) = Variant(description);
            rs(QStringLiteral("flgtype")) = Variant(QStringLiteral("System"));
            rs(QStringLiteral("flgmod")) = Variant(mod);
            rs(QStringLiteral("FlgChg")) = converted(flags, data, 3, 'b');
            rs.Update();
        });
    }
}

// A key the file repeats is refreshed once, from its first line, so that the
// refresh asks the database once per key however often a line repeats.
bool firstTime(QSet<int16_t>& seen, int16_t key) {
    if (seen.contains(key)) return false;
    seen.insert(key);
    return true;
}

// A column that the refresh brings in line with one field of the file's
// line, converted as its kind says: 't' text, 'i' a whole number, 'b' True
// or False.
struct RefreshedColumn {
    const char* column;
    int field;
    char kind;
};

// A table of which the file describes a row per line, its key in the first
// field: a row the adventure has takes the file's values of the listed
// columns when any of them differs.
struct KeyedRows {
    int table;
    const char* key;
    std::vector<RefreshedColumn> columns;
};

const KeyedRows kCondActRows = {tbl::CondActs,
                                "canum",
                                {{"casubname", 3, 't'},
                                 {"camaxval1", 6, 'i'},
                                 {"camaxval2", 8, 'i'},
                                 {"PageNum", 9, 'i'},
                                 {"htmlpage", 10, 't'},
                                 {"Vostry", 11, 'b'},
                                 {"Zun", 12, 'b'},
                                 {"Tivek", 13, 'b'},
                                 {"PCZun", 14, 'b'}}};

const KeyedRows kCommandRows = {tbl::Commands,
                                "conum",
                                {{"ccsubname", 2, 't'},
                                 {"cdsubname", 3, 't'},
                                 {"PageNum", 14, 'i'},
                                 {"htmlpage", 15, 't'},
                                 {"Vostry", 16, 'b'},
                                 {"Zun", 17, 'b'},
                                 {"Tivek", 18, 'b'}}};

void refreshKeyedRows(DatabaseLayer& db, const Section& section, const KeyedRows& rows) {
    db::Recordset& rs = db.Recordset(rows.table);
    const QString where = QString::fromLatin1(rows.key) + QStringLiteral("=?");
    QSet<int16_t> seen;
    for (const SourceLine& line : section.Lines()) {
        const int16_t n = RequiredInt16(section, line, RequiredField(section, line, 0));
        if (!firstTime(seen, n)) continue;
        db.OpenTable(rows.table, kStar, where, std::nullopt, {Variant(n)});
        if (rs.Eof()) continue;
        section.OnLine(line, [&] {
            std::vector<std::pair<QString, Variant>> values;
            for (const RefreshedColumn& c : rows.columns)
                values.emplace_back(QString::fromLatin1(c.column),
                                    converted(section, line, c.field, c.kind));
            writeWhenAnyDiffers(rs, values);
        });
    }
}

void refreshTree(DatabaseLayer& db, const Section& section) {
    const auto& lines = section.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].text.startsWith(QLatin1Char('/'))) continue;
        const int16_t n =
            RequiredInt16(section, lines[i], GetField(1, QStringLiteral("/"), lines[i].text));
        if (++i >= lines.size()) section.Fail(lines[i - 1], QStringLiteral("no data line"));
        const SourceLine& data = lines[i];
        const int16_t sort = RequiredInt16(section, data, RequiredField(section, data, 3));
        const QString name = section.Field(data, 1);
        db.OpenTable(tbl::Databases, kStar, QStringLiteral("dbnum=? and dbtreesort=?"),
                     std::nullopt, {Variant(n), Variant(sort)});
        if (db.rsDatabases.Eof() || !differs(db.rsDatabases(QStringLiteral("dbtreename")), name))
            continue;
        section.OnLine(data, [&] {
            db.rsDatabases(QStringLiteral("dbtreename")) = Variant(name);
            db.rsDatabases.Update();
        });
    }
}

void refreshFonts(DatabaseLayer& db, const Section& section) {
    for (const SourceLine& line : section.Lines()) {
        const QString code = RequiredField(section, line, 0),
                      font = RequiredField(section, line, 2);
        db.OpenTable(tbl::Codes, kStar, QStringLiteral("codenum=?"), std::nullopt, {Variant(code)});
        if (db.rsCodes.Eof() || !differs(db.rsCodes(QStringLiteral("FontName")), font)) continue;
        section.OnLine(line, [&] {
            db.rsCodes(QStringLiteral("FontName")) = Variant(font);
            db.rsCodes.Update();
        });
    }
}

// ---- closing steps ----

// Stores the file's date and export version; descriptions written before
// export version 2.1.0 are escaped once, when the file is newer than 2.0.0.
void storeDateAndVersion(UpgradeSession& s, const QDateTime& date,
                         const DefinitionsReader& header) {
    const QString exportVersion = header.HeaderValue(QStringLiteral("ExportVersion"));
    DatabaseLayer& db = s.db;
    db.OpenTable(tbl::System, QStringLiteral("def"));
    const Variant stored = db.rsSystem(QStringLiteral("SysExportVersion")).Value();
    // Versions compare number by number ("10.0.0" is above "2.1.0"); an
    // empty text is below every version and Null converts nothing.
    const bool convert = CompareVersions(exportVersion, QStringLiteral("2.0.0")) > 0 &&
                         !stored.IsNull() &&
                         CompareVersions(stored.CStr(), QStringLiteral("2.1.0")) < 0;
    if (convert) {
        EscapeMarkupInDB(db);
        db.OpenTable(tbl::System, QStringLiteral("def"));
    }
    auto store = [&] {
        db.rsSystem(QStringLiteral("SysIniDate")) = Variant(IniDateText(date));
        db.rsSystem(QStringLiteral("SysExportVersion")) = Variant(exportVersion);
        db.rsSystem.Update();
    };
    // A version the column cannot hold is the file's header line's fault.
    if (const auto line = header.HeaderLine(QStringLiteral("ExportVersion")))
        header.Header().OnLine(*line, store);
    else
        store();
}

// Template files of the adventure's folder that Templates lacks.
void importNewTemplates(UpgradeSession& s, Runtime& runtime) {
    DatabaseLayer& db = s.db;
    db.OpenTable(tbl::Tables, kStar, QStringLiteral("tablenum=35"));
    if (db.rsTables.Eof()) return;
    QFileInfoList files;
    for (const QFileInfo& f : QDir(QFileInfo(db.strDBPath).absolutePath())
                                  .entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (f.suffix().compare(QLatin1String("tpl"), Qt::CaseInsensitive) == 0) files << f;
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.completeBaseName().compare(b.completeBaseName(), Qt::CaseInsensitive) < 0;
    });
    for (const QFileInfo& f : files) {
        const QString name = f.completeBaseName();
        if (name.toLower() == QLatin1String("else")) continue;
        // Bound, so a name with an apostrophe is only a name.
        db.OpenTable(tbl::Templates, kStar, QStringLiteral("tempname = ?"), std::nullopt,
                     {Variant(name)});
        if (!db.rsTemplates.Eof()) continue;
        definitions::ImportTemplateFile(db, runtime, f.absoluteFilePath());
    }
}

// The mark-up tag names of an adventure are its own: its texts use them. A
// code with a tag name keeps it with the columns that describe it; a code
// without one takes the file's; a tag code the adventure lacks is added.
void fillMissingTags(DatabaseLayer& db, const Section& codes) {
    db::Recordset& rs = db.rsCodes;
    for (const SourceLine& line : codes.Lines()) {
        const QString code = RequiredField(codes, line, 0);
        const QString tag = RequiredField(codes, line, 4), ace = RequiredField(codes, line, 5),
                      param = RequiredField(codes, line, 6), val = RequiredField(codes, line, 7);
        if (tag.trimmed().isEmpty()) continue;
        db.OpenTable(tbl::Codes, kStar, QStringLiteral("codenum=?"), std::nullopt, {Variant(code)});
        codes.OnLine(line, [&] {
            if (rs.Eof()) {
                const int16_t number = RequiredInt16(codes, line, code);
                if (number < 0 || number > 15) return;
                rs.AddNew();
                rs(QStringLiteral("CodeNum")) = Variant(number);
                rs(QStringLiteral("VoiceName")) = Variant(codes.Field(line, 1));
                rs(QStringLiteral("FontName")) = Variant(codes.Field(line, 2));
                rs(QStringLiteral("FontSize")) =
                    Variant(RequiredInt16(codes, line, codes.Field(line, 3)));
            } else if (!rs(QStringLiteral("VostryTag")).Value().IsNull()) {
                return;
            }
            rs(QStringLiteral("VostryTag")) = Variant(tag);
            rs(QStringLiteral("ACETag")) = Variant(ace);
            rs(QStringLiteral("VostryTagParam")) = Variant(RequiredInt16(codes, line, param));
            rs(QStringLiteral("VostryTagVal")) = Variant(val);
            rs.Update();
        });
    }
}

void refresh(UpgradeSession& s) {
    if (!refreshPending(s)) return;
    DatabaseLayer& db = s.db;
    const QString path = s.startUp.strIniPath;
    const QDateTime date = *fileDate(path);
    Runtime runtime;

    DefinitionsReader attributes = OpenDefinitions(s, runtime);
    attributes.ReadHeader(HeaderForm::ScanFromLineOne);
    refreshTableAttributes(db, attributes);

    // The data sections are found only in this order, each after the one
    // before.
    DefinitionsReader data = OpenDefinitions(s, runtime, attributes.Delimiter());
    refreshFlags(db, data.ReadSection(QStringLiteral("ZUNFLAGS")));
    refreshKeyedRows(db, data.ReadSection(QStringLiteral("ZUNCONDACT")), kCondActRows);
    refreshTree(db, data.ReadSection(QStringLiteral("ZUNDATABASE")));
    refreshFonts(db, data.ReadSection(QStringLiteral("ZUNCODES")));
    refreshKeyedRows(db, data.ReadSection(QStringLiteral("ZUNCOMMANDS")), kCommandRows);

    storeDateAndVersion(s, date, attributes);
    importNewTemplates(s, runtime);

    DefinitionsReader tags = OpenDefinitions(s, runtime, attributes.Delimiter());
    tags.ReadHeader(HeaderForm::ScanFromLineOne);
    fillMissingTags(db, tags.ReadSection(QStringLiteral("ZUNCODES")));
}

} // namespace

CorrectionWork DefinitionsRefreshWork() {
    return {refreshPending, refresh};
}

} // namespace vostry::upgrade
