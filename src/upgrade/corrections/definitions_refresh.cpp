// SPDX-License-Identifier: MIT
// Correction 50: when the definitions file's date differs from the one the
// database last saw, its descriptive rows are brought in line with the
// file; then the date and export version are stored, descriptions of older
// databases are escaped once, new template files are imported and missing
// mark-up tags are filled in.
#include "upgrade/corrections/definitions_refresh.h"
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"
#include "upgrade/corrections/flag_and_definitions_work.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/definitions/template_import.h"
#include "upgrade/tools/upgrade_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace vostry::upgrade {

using definitions::CodeLine;
using definitions::ColumnLine;
using definitions::ColumnSection;
using definitions::ColumnValue;
using definitions::CommandLine;
using definitions::CondactLine;
using definitions::DefinitionsModel;
using definitions::FlagEntry;
using definitions::TreeEntry;
using definitions::ValuesOf;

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

// Whether a stored value differs from the file's, compared as the column's
// kind (so a Boolean -1 equals True); Null never differs.
bool differs(db::Field field, const Variant& value) {
    const Variant stored = field.Value();
    if (stored.IsNull()) return false;
    try {
        if (db::IsTextType(field.Type())) return stored.CStr() != value.CStr();
        if (field.Type() == db::JetType::Boolean) return stored.CBool() != value.CBool();
        return stored.CDbl() != value.CDbl();
    } catch (const RuntimeError&) {
        return true;
    }
}

// ---- table attributes ----

// The settings of every column the dictionary describes, as each column
// section of the file gives them.
void refreshTableAttributes(DatabaseLayer& db, const DefinitionsModel& file) {
    db::Recordset& rs = db.rsTables;
    for (const ColumnSection& section : file.columnSections)
        for (const ColumnLine& line : section.lines) {
            db.OpenTable(tbl::Tables, kStar, QStringLiteral("tablenum=? and fieldname=?"),
                         std::nullopt, {Variant(section.table), Variant(line.column.name)});
            if (rs.Eof()) continue;
            file.OnLine(line.at, [&] {
                bool changed = false;
                for (const definitions::ColumnSetting& st : definitions::ColumnSettings()) {
                    const QString column = QString::fromLatin1(st.column);
                    db::Field f = rs(column);
                    const Variant value(line.Setting(st.field));
                    // A Null See or Export is left as it is; any other
                    // setting takes the file's.
                    const bool nullCounts =
                        column != QLatin1String("See") && column != QLatin1String("Export");
                    if (!(differs(f, value) || (nullCounts && f.Value().IsNull()))) continue;
                    f = value;
                    changed = true;
                }
                if (changed) rs.Update();
            });
        }
}

// ---- data sections ----

// Sets each column to its new value when any of them differs.
void writeWhenAnyDiffers(db::Recordset& rs,
                         const std::vector<std::pair<QString, Variant>>& values) {
    bool any = false;
    for (const auto& [column, value] : values)
        any = any || differs(rs(column), value);
    if (!any) return;
    for (const auto& [column, value] : values)
        rs(column) = value;
    rs.Update();
}

// The system flags of the file that the engine does not let an author
// change (modification code 0) take the file's use, description and
// change mark.
void refreshFlags(DatabaseLayer& db, const DefinitionsModel& file) {
    db::Recordset& rs = db.rsFlags;
    for (const FlagEntry& flag : file.flags) {
        if (flag.kind != QLatin1String("System") || flag.mod != 0) continue;
        db.OpenTable(tbl::Flags, kStar, QStringLiteral("flgnum=?"), std::nullopt,
                     {Variant(flag.number)});
        if (rs.Eof()) continue;
        if (!(differs(rs(QStringLiteral("flguse")), Variant(flag.use)) ||
              differs(rs(QStringLiteral("flgdesc")), Variant(flag.description)) ||
              differs(rs(QStringLiteral("flgtype")), Variant(flag.kind)) ||
              differs(rs(QStringLiteral("flgmod")), Variant::FromInteger(flag.mod)) ||
              differs(rs(QStringLiteral("FlgChg")), Variant(flag.changed))))
            continue;
        file.OnLine(flag.dataAt, [&] {
            rs(QStringLiteral("flguse")) = Variant(flag.use);
            rs(QStringLiteral("flgdesc")) = Variant(flag.description);
            rs(QStringLiteral("flgtype")) = Variant(flag.kind);
            rs(QStringLiteral("flgmod")) = Variant::FromInteger(flag.mod);
            rs(QStringLiteral("FlgChg")) = Variant(flag.changed);
            rs.Update();
        });
    }
}

// A table of which the file describes a row per line, its key in the first
// field: a row the adventure has takes the file's values of the `columns`
// when any of them differs.
template <auto key, auto... columns, typename Line>
void refreshKeyedRows(DatabaseLayer& db, const DefinitionsModel& file,
                      const std::vector<Line>& lines) {
    const int table = definitions::LineShape<Line>::table;
    db::Recordset& rs = db.Recordset(table);
    const QString where = QString::fromLatin1(definitions::ColumnOf<key>()) + QStringLiteral("=?");
    for (const Line& line : lines) {
        db.OpenTable(table, kStar, where, std::nullopt, {definitions::AsVariant(line.*key)});
        if (rs.Eof()) continue;
        file.OnLine(line.at, [&] {
            std::vector<std::pair<QString, Variant>> values;
            for (ColumnValue& v : ValuesOf<columns...>(line))
                values.emplace_back(QString::fromLatin1(v.column), std::move(v.value));
            writeWhenAnyDiffers(rs, values);
        });
    }
}

void refreshTree(DatabaseLayer& db, const DefinitionsModel& file) {
    for (const TreeEntry& entry : file.tree) {
        const Variant name(entry.data.dbTreeName);
        db.OpenTable(tbl::Databases, kStar, QStringLiteral("dbnum=? and dbtreesort=?"),
                     std::nullopt,
                     {Variant(entry.number), Variant::FromInteger(entry.data.dbTreeSort)});
        if (db.rsDatabases.Eof() || !differs(db.rsDatabases(QStringLiteral("dbtreename")), name))
            continue;
        file.OnLine(entry.data.at, [&] {
            db.rsDatabases(QStringLiteral("dbtreename")) = name;
            db.rsDatabases.Update();
        });
    }
}

void refreshFonts(DatabaseLayer& db, const DefinitionsModel& file) {
    for (const CodeLine& line : file.codes) {
        const Variant font(line.fontName);
        db.OpenTable(tbl::Codes, kStar, QStringLiteral("codenum=?"), std::nullopt,
                     {Variant::FromInteger(line.codeNum)});
        if (db.rsCodes.Eof() || !differs(db.rsCodes(QStringLiteral("FontName")), font)) continue;
        file.OnLine(line.at, [&] {
            db.rsCodes(QStringLiteral("FontName")) = font;
            db.rsCodes.Update();
        });
    }
}

// ---- closing steps ----

// Stores the file's date and export version; descriptions written before
// export version 2.1.0 are escaped once, when the file is newer than 2.0.0.
void storeDateAndVersion(UpgradeSession& s, const DefinitionsModel& file) {
    const QString& exportVersion = file.header.exportVersion;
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
    file.OnLine(file.header.exportVersionAt, [&] {
        db.rsSystem(QStringLiteral("SysIniDate")) = Variant(IniDateText(file.date));
        db.rsSystem(QStringLiteral("SysExportVersion")) = Variant(exportVersion);
        db.rsSystem.Update();
    });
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
void fillMissingTags(DatabaseLayer& db, const DefinitionsModel& file) {
    db::Recordset& rs = db.rsCodes;
    for (const CodeLine& line : file.codes) {
        if (line.vostryTag.trimmed().isEmpty()) continue;
        db.OpenTable(tbl::Codes, kStar, QStringLiteral("codenum=?"), std::nullopt,
                     {Variant::FromInteger(line.codeNum)});
        file.OnLine(line.at, [&] {
            if (rs.Eof()) {
                if (line.codeNum < 0 || line.codeNum > 15) return;
                rs.AddNew();
                for (const ColumnValue& v :
                     ValuesOf<&CodeLine::codeNum, &CodeLine::voiceName, &CodeLine::fontName,
                              &CodeLine::fontSize>(line))
                    rs(QString::fromLatin1(v.column)) = v.value;
            } else if (!rs(QStringLiteral("VostryTag")).Value().IsNull()) {
                return;
            }
            for (const ColumnValue& v :
                 ValuesOf<&CodeLine::vostryTag, &CodeLine::aceTag, &CodeLine::vostryTagParam,
                          &CodeLine::vostryTagVal>(line))
                rs(QString::fromLatin1(v.column)) = v.value;
            rs.Update();
        });
    }
}

void refresh(UpgradeSession& s) {
    if (!refreshPending(s)) return;
    DatabaseLayer& db = s.db;
    const DefinitionsModel& file = Definitions(s);
    refreshTableAttributes(db, file);
    refreshFlags(db, file);
    refreshKeyedRows<&CondactLine::caNum, &CondactLine::caSubName, &CondactLine::caMaxVal1,
                     &CondactLine::caMaxVal2, &CondactLine::pageNum, &CondactLine::htmlPage,
                     &CondactLine::vostry, &CondactLine::zun, &CondactLine::tivek,
                     &CondactLine::pcZun>(db, file, file.condacts);
    refreshTree(db, file);
    refreshFonts(db, file);
    refreshKeyedRows<&CommandLine::coNum, &CommandLine::ccSubName, &CommandLine::cdSubName,
                     &CommandLine::pageNum, &CommandLine::htmlPage, &CommandLine::vostry,
                     &CommandLine::zun, &CommandLine::tivek>(db, file, file.commands);
    storeDateAndVersion(s, file);
    Runtime runtime;
    importNewTemplates(s, runtime);
    fillMissingTags(db, file);
}

} // namespace

CorrectionWork DefinitionsRefreshWork() {
    return {refreshPending, refresh};
}

} // namespace vostry::upgrade
