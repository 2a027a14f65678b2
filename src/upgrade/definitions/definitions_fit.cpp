// SPDX-License-Identifier: MIT
// The model of the definitions file fitted to the adventure it upgrades:
// every value to the columns it meets when a stage writes it (as the
// engine declares the column, as the adventure holds it, and as a level
// that remakes the table from its column section declares it), and every
// table that a missing level remakes to the values the adventure keeps in
// it. Then the model is the session's, read once per open.
#include "data/schema.h"
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/definitions/definitions_parts.h"
#include "upgrade/framework/stage_frame.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/tools/upgrade_tools.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace vostry {
namespace definitions {
namespace {

using upgrade::Level;
using upgrade::SectionRemake;

// Whether a value the adventure holds comes through a change of its column
// to this declaration as it was.
bool keepsUnchanged(const db::ColumnDef& c, const Variant& v) {
    if (v.IsNull()) return true;
    try {
        if (db::IsTextType(c.type))
            return c.type != db::JetType::VarWChar || v.CStr().size() <= db::TextSize(c);
        if (db::IsBinaryType(c.type)) return v.VarType() == Variant::Type::Bytes;
        if (!v.IsNumeric()) return false;
        const double d = v.CDbl();
        const bool whole = d == std::trunc(d);
        switch (c.type) {
        case db::JetType::SmallInt:
            return whole && d >= INT16_MIN && d <= INT16_MAX;
        case db::JetType::Integer:
            return whole && d >= INT32_MIN && d <= INT32_MAX;
        case db::JetType::UnsignedTinyInt:
            return whole && d >= 0 && d <= 255;
        case db::JetType::Boolean:
            return d == 0 || d == -1;
        default:
            return true;
        }
    } catch (const RuntimeError&) {
        return false;
    }
}

class Fitting {
  public:
    Fitting(const DefinitionsModel& model, UpgradeSession* s) : m_(model), s_(s) {
        if (!s_) return;
        // The tables the missing levels make or rebuild from their
        // sections, as each level declares them, with the columns whose
        // values they replace.
        std::vector<const Level*> remaking;
        for (const Level* level : upgrade::AllLevels())
            if (!level->remakes.empty()) remaking.push_back(level);
        const std::vector<bool> missing = upgrade::LevelsMissing(*s_, remaking);
        for (std::size_t i = 0; i < remaking.size(); ++i)
            if (missing[i])
                for (const SectionRemake& r : remaking[i]->remakes) {
                    std::set<QString>& replaced = remade_[r.table];
                    if (*r.replaced) replaced.insert(QString::fromLatin1(r.replaced).toLower());
                }
    }

    void Run() {
        columnSections();
        header();
        rows();
        characters();
        flags();
        adventure();
        remadeValues();
    }

  private:
    // ---- the columns a value meets ----

    // The adventure's declaration of a column, where it holds it.
    std::optional<db::ColumnDef> held(int table, const QString& column) {
        if (!s_) return std::nullopt;
        if (s_->db.cnAdv.State() != 1) s_->db.OpenTable(0, QStringLiteral("def"));
        // A file that does not open is reported by what reads it next.
        if (s_->db.cnAdv.State() != 1) return std::nullopt;
        return s_->db.cnAdv.Column(EngineTable(table).name, column);
    }

    // The declarations a value written to the column may meet: the
    // engine's, the adventure's where it holds the column, and the column
    // section's where a missing level remakes the table from it. Which one
    // a stage meets depends on the levels before it; a value that every one
    // of them takes is taken by whichever it meets.
    const std::vector<db::ColumnDef>& meets(int table, const QString& column) {
        const auto key = std::make_pair(table, column.toLower());
        if (const auto it = meets_.find(key); it != meets_.end()) return it->second;
        std::vector<db::ColumnDef> found{EngineColumn(table, column)};
        if (const auto own = held(table, column)) found.push_back(*own);
        if (const ColumnSection* section = m_.FindColumns(table); section && remade_.count(table))
            if (const ColumnLine* line = section->Find(column)) found.push_back(line->column);
        return meets_.emplace(key, std::move(found)).first->second;
    }

    // Refuses a value that a column it meets does not take, nor one that a
    // correction copies it into. `what` names it in the message.
    void require(const Place& at, const QString& what, const Variant& value, int table,
                 const QString& column) {
        requireIn(at, what, value, table, column, nullptr);
        for (const ValueCopy& copy : kValueCopies)
            if (copy.fromTable == table &&
                column.compare(QLatin1String(copy.fromColumn), Qt::CaseInsensitive) == 0)
                requireIn(at, what, value, copy.toTable, QLatin1String(copy.toColumn), &copy);
    }
    void requireIn(const Place& at, const QString& what, const Variant& value, int table,
                   const QString& column, const ValueCopy* copy) {
        const std::vector<db::ColumnDef>& to = meets(table, column);
        for (const db::ColumnDef& c : to) {
            if (Stores(c, value)) continue;
            const QString where = QStringLiteral("the column \"%1\" of the table %2")
                                      .arg(to.front().name, EngineTable(table).name);
            m_.Refuse(at, copy ? QStringLiteral("%1 (%2), which a correction copies into %3, is "
                                                "not what that column takes, %4")
                                     .arg(what, ShownValue(value.CStr()), where, Takes(c))
                               : QStringLiteral("%1 (%2) is not what %3 takes, %4")
                                     .arg(what, ShownValue(value.CStr()), where, Takes(c)));
        }
    }
    static QString field(int f) { return QStringLiteral("field %1").arg(f); }

    // ---- the header and the column sections ----

    void header() {
        require(m_.header.exportVersionAt, QStringLiteral("the export version"),
                Variant(m_.header.exportVersion), tbl::System, QStringLiteral("SysExportVersion"));
    }

    // A column the engine does not know passes where the adventure holds
    // it: its author may mean it. What the field dictionary keeps of each
    // line fits its column.
    void columnSections() {
        for (const ColumnSection& section : m_.columnSections) {
            const schema::TableSchema* t = &EngineTable(section.table);
            for (const ColumnLine& line : section.lines) {
                const db::ColumnDef& c = line.column;
                if (!t->FindColumn(c.name) && !held(section.table, c.name)) {
                    QString what = QStringLiteral("the engine knows no column \"%1\" of the table "
                                                  "%2, and the adventure holds none")
                                       .arg(c.name, t->name);
                    const QStringList missing = missingColumns(section);
                    if (!missing.isEmpty())
                        what += QStringLiteral(" (the section lists no column %1, which the "
                                               "engine needs)")
                                    .arg(missing.join(QStringLiteral(", ")));
                    m_.Refuse(line.at, what);
                }
                require(line.at, field(0), Variant(c.name), tbl::Tables,
                        QStringLiteral("FieldName"));
                require(line.at, field(1), Variant(line.typeName), tbl::Tables,
                        QStringLiteral("FieldType"));
                require(line.at, field(2), Variant::FromLong(c.size), tbl::Tables,
                        QStringLiteral("FieldSize"));
                for (const ColumnSetting& setting : ColumnSettings())
                    require(line.at, field(setting.field), Variant(line.Setting(setting.field)),
                            tbl::Tables, QLatin1String(setting.column));
            }
        }
    }

    // The columns of the engine's layout that a section lists not, but for
    // those a later level adds.
    static QStringList missingColumns(const ColumnSection& section) {
        QStringList missing;
        for (const ColumnSectionTable& t : ColumnSectionTables()) {
            if (t.table != section.table) continue;
            for (const db::ColumnDef& c : EngineTable(t.table).columns) {
                bool later = false;
                for (const char* name : t.addedLater)
                    later = later || c.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
                if (!later && !section.Find(c.name))
                    missing << QLatin1Char('"') + c.name + QLatin1Char('"');
            }
        }
        return missing;
    }

    // ---- the data sections ----

    // Each value of a data line at `at`, to the column of its table.
    template <typename Line> void row(const Line& line, const Place& at) {
        const std::vector<ColumnValue> values = Values(line);
        for (std::size_t f = 0; f < values.size(); ++f)
            require(at, field(static_cast<int>(f)), values[f].value, LineShape<Line>::table,
                    QLatin1String(values[f].column));
    }

    void rows() {
        for (const TreeEntry& entry : m_.tree)
            row(entry.data, entry.data.at);
        for (const CodeLine& line : m_.codes)
            row(line, line.at);
        for (const CommandLine& line : m_.commands)
            row(line, line.at);
        for (const CondactLine& line : m_.condacts)
            row(line, line.at);
    }

    void characters() {
        for (const CharacterLine& c : m_.characters) {
            auto fit = [&](const QString& what, const Variant& value, const char* column) {
                require(c.at, what, value, tbl::Characters, QLatin1String(column));
            };
            fit(QStringLiteral("the key of the character"), Variant::FromLong(c.Key()), "charkey");
            fit(field(0), Variant::FromInteger(c.set), "CharSet");
            fit(QStringLiteral("the name of its set number"), Variant(c.SetNumberText()),
                "charsetnum");
            fit(field(1), Variant::FromInteger(c.character), "charnum");
            fit(field(2), Variant(c.setName), "charsetname");
            fit(QStringLiteral("fields 3 to 10"), Variant(c.RowsText()), "charvals");
        }
    }

    void flags() {
        bool afterFiftyNine = false;
        for (const FlagEntry& flag : m_.flags) {
            row(flag, flag.dataAt);
            // The flags the file lists after flag 59 are stored with a
            // trailing blank.
            require(flag.descriptionAt, QStringLiteral("the description"),
                    Variant(afterFiftyNine ? flag.MovedDescription() : flag.description),
                    tbl::Flags, QStringLiteral("flgdesc"));
            afterFiftyNine = afterFiftyNine || flag.number == 59;
        }
    }

    // Level 43 stores the sort settings; no stage takes the record's other
    // values.
    void adventure() {
        const AdventureRecord& record = m_.adventure;
        for (int i = 0; i < static_cast<int>(std::size(kSortSettings)); ++i) {
            const SortSetting& sort = kSortSettings[i];
            require(record.valuesAt, field(kFirstSortField + i), Variant(record.*sort.order),
                    tbl::Adventure, QLatin1String(sort.column));
        }
    }

    // ---- values a remade table carries ----

    // A table that a missing level rebuilds in its section's layout keeps
    // its values; a column the section declares otherwise than the
    // adventure does must hold each of them unchanged.
    void remadeValues() {
        if (!s_) return;
        for (const auto& [table, replaced] : remade_) {
            const ColumnSection* section = m_.FindColumns(table);
            if (!section) continue;
            for (const ColumnLine& line : section->lines) {
                const db::ColumnDef& c = line.column;
                const auto own = held(table, c.name);
                if (!own || Holds(c, *own) || replaced.count(c.name.toLower())) continue;
                db::Recordset rs;
                rs.Open(QStringLiteral("SELECT %1 FROM %2")
                            .arg(db::SqlName(own->name), db::SqlName(EngineTable(table).name)),
                        s_->db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly);
                for (; !rs.Eof(); rs.MoveNext()) {
                    const Variant value = rs.Fields(0).Value();
                    if (keepsUnchanged(c, value)) continue;
                    QString shown = QStringLiteral("a value");
                    try {
                        shown = QStringLiteral("the value ") + ShownValue(value.CStr());
                    } catch (const RuntimeError&) {
                        // Bytes are named without their content.
                    }
                    m_.Refuse(line.at, QStringLiteral("it declares the column \"%1\" as %2, "
                                                      "which cannot hold unchanged a value the "
                                                      "adventure holds in it as %3 (%4)")
                                           .arg(c.name, upgrade::DeclarationText(c),
                                                upgrade::DeclarationText(*own), shown));
                }
            }
        }
    }

    const DefinitionsModel& m_;
    UpgradeSession* s_;
    // The tables a missing level remakes, with the columns it replaces.
    std::map<int, std::set<QString>> remade_;
    std::map<std::pair<int, QString>, std::vector<db::ColumnDef>> meets_;
};

} // namespace

QString Takes(const db::ColumnDef& c) {
    switch (c.type) {
    case db::JetType::VarWChar:
        return QStringLiteral("a text of at most %1 characters").arg(db::TextSize(c));
    case db::JetType::SmallInt:
        return QStringLiteral("a whole number from -32768 to 32767");
    case db::JetType::Integer:
        return QStringLiteral("a whole number from -2147483648 to 2147483647");
    case db::JetType::UnsignedTinyInt:
        return QStringLiteral("a whole number from 0 to 255");
    case db::JetType::Boolean:
        return QStringLiteral("True, False or a number");
    default:
        return QStringLiteral("a value of the type %1").arg(db::JetTypeName(c.type));
    }
}

bool Stores(const db::ColumnDef& c, const Variant& value) {
    try {
        switch (c.type) {
        case db::JetType::VarWChar:
            return value.CStr().size() <= db::TextSize(c);
        case db::JetType::LongVarWChar:
        case db::JetType::LongVarBinary:
        case db::JetType::VarBinary:
            return true;
        case db::JetType::SmallInt:
            static_cast<void>(value.CInt());
            return true;
        case db::JetType::UnsignedTinyInt: {
            const int32_t x = value.CLng();
            return x >= 0 && x <= 255;
        }
        case db::JetType::Boolean:
            static_cast<void>(value.CBool());
            return true;
        default:
            static_cast<void>(value.CLng());
            return true;
        }
    } catch (const RuntimeError&) {
        return false;
    }
}

bool Holds(const db::ColumnDef& declared, const db::ColumnDef& needed) {
    using T = db::JetType;
    if (declared.type == needed.type)
        return declared.type != T::VarWChar || db::TextSize(declared) >= db::TextSize(needed);
    switch (needed.type) {
    case T::UnsignedTinyInt:
        return declared.type == T::SmallInt || declared.type == T::Integer;
    case T::SmallInt:
        return declared.type == T::Integer;
    case T::VarWChar:
        return declared.type == T::LongVarWChar;
    default:
        return false;
    }
}

void FitDefinitions(const DefinitionsModel& model, UpgradeSession* s) {
    Fitting(model, s).Run();
}

void CheckNamedCodes(const DefinitionsModel& model, UpgradeSession& s) {
    DatabaseLayer& db = s.db;
    if (db.cnAdv.State() != 1) db.OpenTable(0, QStringLiteral("def"));
    // A file that does not open is reported by what reads it next; an
    // adventure with codes of its own names its own.
    if (db.cnAdv.State() != 1 ||
        db.cnAdv.Column(EngineTable(tbl::Codes).name, QLatin1String(kFontCodeCopy.key)))
        return;
    const QString adventure = EngineTable(tbl::Adventure).name;
    QStringList named;
    for (const ValueCopy& copy : kValueCopies)
        if (copy.toTable == tbl::Adventure &&
            db.cnAdv.Column(adventure, QLatin1String(copy.toColumn)))
            named << db::SqlName(QLatin1String(copy.toColumn));
    if (named.isEmpty()) return;
    db::Recordset rs;
    rs.Open(QStringLiteral("SELECT %1 FROM %2")
                .arg(named.join(QStringLiteral(", ")), db::SqlName(adventure)),
            db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly);
    for (; !rs.Eof(); rs.MoveNext())
        for (int i = 0; i < rs.FieldCount(); ++i) {
            // An old adventure names its font by name: level 18 makes it
            // code 0.
            const Variant code = rs.Fields(i).Value();
            if (!code.IsNumeric()) continue;
            const double n = code.CDbl();
            if (std::any_of(model.codes.begin(), model.codes.end(),
                            [n](const CodeLine& c) { return c.codeNum == n; }))
                continue;
            const Place* codes = model.Section(QStringLiteral("::ZUNCODES"));
            model.Refuse(codes ? *codes : Place{},
                         QStringLiteral("the section has no code %1, which the adventure's "
                                        "column \"%2\" names; the adventure has no codes of its "
                                        "own yet, and takes them from the file")
                             .arg(code.CStr(), rs.Fields(i).Name()));
        }
}

std::shared_ptr<DefinitionsModel> ReadDefinitionsFile(const QString& path,
                                                      const std::function<void()>& yield) {
    auto model = ParseDefinitions(path, yield);
    FitDefinitions(*model, nullptr);
    CheckDefinitionsComplete(*model);
    return model;
}

} // namespace definitions

namespace upgrade {
namespace {

// Reads the model, wrapping a fault of the file in the open's refusal: the
// adventure is left as it was.
void requireDefinitions(UpgradeSession& s) {
    try {
        Definitions(s);
    } catch (const RuntimeError& e) {
        if (!definitions::IsFileError(e)) throw;
        Raise(e.Number(),
              QStringLiteral("The adventure file '%1' was not brought up to date, and is left as "
                             "it was: %2")
                  .arg(QDir::toNativeSeparators(s.db.strDBPath), e.Description()),
              e.Kind());
    }
}

bool correctionsPending(UpgradeSession& s) {
    if (MissingColumnsStep().pending(s)) return true;
    for (const Correction& c : CorrectionRegister())
        if (c.pending(s)) return true;
    return false;
}

} // namespace

const definitions::DefinitionsModel& Definitions(UpgradeSession& s) {
    if (s.definitionsRefused) throw *s.definitionsRefused;
    if (!s.definitions) {
        try {
            auto model = definitions::ParseDefinitions(s.startUp.strIniPath, YieldToWindows);
            definitions::FitDefinitions(*model, &s);
            definitions::CheckDefinitionsComplete(*model);
            definitions::CheckNamedCodes(*model, s);
            s.definitions = std::move(model);
        } catch (const RuntimeError& e) {
            // One reading an open: a test that asked first does not read
            // the file again for the step that reports the fault.
            s.definitionsRefused = std::make_shared<const RuntimeError>(e);
            throw;
        }
    }
    return *s.definitions;
}

void ReadDefinitionsBeforeTheStages(UpgradeSession& s) {
    for (const bool missing : LevelsMissing(s, AllLevels()))
        if (missing) return requireDefinitions(s);
    // Only the corrections may change anything, and they are tested once
    // the stages are done, unless re-keying changes the file before them.
    if ((s.db.OwesRekey() || s.db.strDBPassword != s.db.DerivedPassword(s.db.strDBPath)) &&
        correctionsPending(s))
        requireDefinitions(s);
}

bool ReadDefinitionsBeforeTheCorrections(UpgradeSession& s) {
    if (s.definitions) return true;
    OpenForTests(s);
    const db::ReadingTransaction reading(s.db.cnAdv);
    if (!correctionsPending(s)) return false;
    requireDefinitions(s);
    return true;
}

} // namespace upgrade
} // namespace vostry
