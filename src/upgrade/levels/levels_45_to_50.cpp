// SPDX-License-Identifier: MIT
// The stage for levels 45 to 50: the tag columns of Codes, the adventure's
// source, the flag-change marks and three more columns of the field
// dictionary.
#include "data/table_access.h"
#include "platform/checked_int.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/framework/dictionary_rows.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/tools/upgrade_tools.h"

namespace vostry {
namespace upgrade {
namespace {

using db::ColumnDef;
using db::JetType;

Step addColumns(const char* table, std::vector<ColumnDef> columns) {
    return [table, columns](UpgradeSession& s) {
        if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
        for (const ColumnDef& c : columns)
            s.db.cnAdv.AddColumn(QString::fromLatin1(table), c);
    };
}

// Every row of the table gets the values.
Step setInEveryRow(int table, std::vector<std::pair<const char*, Variant>> values) {
    return [table, values](UpgradeSession& s) {
        s.db.OpenTable(table, QStringLiteral("def"));
        db::Recordset& rs = s.db.Recordset(table);
        for (; !rs.Eof(); rs.MoveNext()) {
            for (const auto& [column, value] : values)
                rs.Fields(QString::fromLatin1(column)) = value;
            rs.Update();
        }
    };
}

// The tag parameter and value of each code that the definitions file lists
// and the adventure has; codes the file does not list keep Null.
void fillCodeTags(UpgradeSession& s) {
    const definitions::DefinitionsModel& file = Definitions(s);
    using definitions::CodeLine;
    for (const CodeLine& line : file.codes) {
        s.db.OpenTable(tbl::Codes, QStringLiteral("*"), QStringLiteral("codenum = ?"), std::nullopt,
                       {Variant::FromInteger(line.codeNum)});
        db::Recordset& rs = s.db.rsCodes;
        if (rs.Eof()) continue;
        file.OnLine(line.at, [&] {
            for (const definitions::ColumnValue& v :
                 definitions::ValuesOf<&CodeLine::vostryTagParam, &CodeLine::vostryTagVal>(line))
                rs.Fields(QString::fromLatin1(v.column)) = v.value;
            rs.Update();
        });
    }
}

// The dictionary rows of a level. A level with two columns tests only the
// second's row; its rows take consecutive keys read once.
Step addDictionaryRows(std::vector<DictionaryRow> rows) {
    return [rows](UpgradeSession& s) {
        DictionaryRowWriter writer(s, RowGroups::UpTo50, 2);
        std::optional<int16_t> key = writer.NextKey();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0 && key) key = Add16(*key, 1);
            writer.Write(rows[i], key);
        }
    };
}

Level level(int number, const char* title, const char* test, Step structure, Step data,
            std::vector<DictionaryRow> rows) {
    return {number,          QString::fromLatin1(title),
            whenNoRow(test), std::move(structure),
            std::move(data), addDictionaryRows(std::move(rows))};
}

} // namespace

const std::vector<Level>& Levels45To50() {
    static const std::vector<Level> levels = {
        level(
            45, "45 - Add of VostryTagParam & VostryTagVal to Codes table",
            "tablenum = 31 and fieldname = 'VostryTagVal'",
            addColumns("Codes", {{"VostryTagParam", JetType::Integer},
                                 LayoutColumn(tbl::Codes, "VostryTagVal")}),
            fillCodeTags,
            {{"Codes", 31, "VostryTagParam", "adInteger", 0},
             {"Codes", 31, "VostryTagVal", "adVarWChar", LayoutSize(tbl::Codes, "VostryTagVal")}}),
        level(46, "46 - Add of Source to Adventure table", "tablenum = 5 and fieldname = 'Source'",
              addColumns("Adventure", {{"Source", JetType::VarWChar}}),
              setInEveryRow(tbl::Adventure, {{"Source", Variant("Unknown")}}),
              {{"Adventure", 5, "Source", "adVarWChar", 0}}),
        level(47, "47 - Add of FldChg to Flags Table", "tablenum = 9 and fieldname = 'FlgChg'",
              addColumns("Flags", {{"FlgChg", JetType::Boolean}}),
              setInEveryRow(tbl::Flags, {{"FlgChg", Variant(true)}}),
              {{"Flags", 9, "FlgChg", "adBoolean", 0}}),
        level(48, "48 - Add of FlagChange to System table",
              "tablenum = 30 and fieldname = 'FlagChange'",
              addColumns("System", {{"FlagChange", JetType::Boolean}}),
              setInEveryRow(tbl::System, {{"FlagChange", Variant(false)}}),
              {{"System", 30, "FlagChange", "adBoolean", 0}}),
        level(49, "49 - Add of WpbExp & AltName to Tables table",
              "tablenum = 12 and fieldname = 'AltName'",
              addColumns("Tables",
                         {{"WpbExp", JetType::UnsignedTinyInt}, {"AltName", JetType::VarWChar}}),
              setInEveryRow(tbl::Tables,
                            {{"WpbExp", Variant::FromInteger(0)}, {"AltName", Variant("")}}),
              {{"Tables", 12, "WpbExp", "adUnsignedTinyInt", 0},
               {"Tables", 12, "AltName", "adVarWChar", 0}}),
        // Existing rows get a lower-case "n"; the new dictionary row "N".
        level(50, "50 - Add of AllowChgSort to Tables Table",
              "tablenum = 12 and fieldname = 'AllowChgSort' ",
              addColumns("Tables", {LayoutColumn(tbl::Tables, "AllowChgSort")}),
              setInEveryRow(tbl::Tables, {{"AllowChgSort", Variant("n")}}),
              {{"Tables", 12, "AllowChgSort", "adVarWChar",
                LayoutSize(tbl::Tables, "AllowChgSort")}}),
    };
    return levels;
}

} // namespace upgrade

void UpgradeDB45To50(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels45To50());
    // A run that changed nothing so far has not read the definitions file
    // yet; the corrections may need it, and nothing is left to do when none
    // is pending.
    if (upgrade::ReadDefinitionsBeforeTheCorrections(s)) DoDBCorrections(s, s.db.strDBPath, true);
}

} // namespace vostry
