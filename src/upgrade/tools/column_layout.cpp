// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include "data/schema.h"
#include "data/start_up_state.h"
#include "platform/runtime.h"
#include "upgrade/definitions/definitions_check.h"
#include "upgrade/definitions/definitions_reader.h"

#include <array>
#include <set>
#include <utility>

namespace vostry::upgrade {
namespace {

// Every type name the field dictionary uses, compared exactly.
constexpr std::array<std::pair<const char*, db::JetType>, 8> kTypeNames = {{
    {"adsmallint", db::JetType::SmallInt},
    {"adinteger", db::JetType::Integer},
    {"addate", db::JetType::Date},
    {"adboolean", db::JetType::Boolean},
    {"adunsignedtinyint", db::JetType::UnsignedTinyInt},
    {"advarwchar", db::JetType::VarWChar},
    {"adlongvarwchar", db::JetType::LongVarWChar},
    {"adlongvarbinary", db::JetType::LongVarBinary},
}};

} // namespace

// Cuts the table part out of the section's marker by dropping five characters in front and two at
// the end: "::ZUNTABLESDB" has 13, so mid(5, 6) gives "TABLES". A column the schema does not know,
// or a table it does not find, leaves the name as the file spells it.
QString EngineSpelling(const definitions::Section& section, const QString& name) {
    const QString& marker = section.Name();
    if (const schema::TableSchema* t =
            schema::FindTable(TableOfColumnSection(marker.mid(5, marker.size() - 7))))
        if (const db::ColumnDef* known = t->FindColumn(name)) return known->name;
    return name;
}

// Turns a section into column definitions in the order of its lines. Definitions and lines are
// read by the same index, so an error points at the line that caused it.
std::vector<db::ColumnDef> ColumnLayout(const definitions::Section& section, bool typesAnyCase) {
    std::vector<db::ColumnDef> layout;
    std::set<QString> names;
    // Every line is checked before the caller changes anything: a line the
    // layout cannot take is refused here, naming the section and the line,
    // and never inherits the type of the line before it.
    const auto definitions = section.ColumnDefinitions();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const definitions::ColumnDefinition& def = definitions[i];
        const definitions::SourceLine& line = section.Lines()[i];
        std::optional<db::JetType> type;
        const QString typeName = typesAnyCase ? def.type.toLower() : def.type;
        // The table holds lower-case names only, so "adVarWChar" matches just when typesAnyCase
        // has lowered it to "advarwchar"; otherwise it is refused as unknown.
        for (const auto& [name, t] : kTypeNames)
            if (typeName == QLatin1String(name)) type = t;
        // Fail must not return, since the type is dereferenced below without another test.
        if (!type) section.Fail(line, QStringLiteral("unknown type name \"%1\"").arg(def.type));
        // The set refuses a second insert of the same lower-case name, so "Source" followed by
        // "SOURCE" stops at the second line.
        if (!names.insert(def.name.toLower()).second)
            section.Fail(line, QStringLiteral("the column \"%1\" is defined twice").arg(def.name));
        db::ColumnDef column;
        column.name = EngineSpelling(section, def.name);
        column.type = *type;
        column.size = def.size;
        layout.push_back(column);
    }
    if (layout.empty())
        section.Fail({section.MarkerLine(), section.Name()},
                     QStringLiteral("the section defines no column"));
    return layout;
}

// Compares the first field of each line without regard to case and stops at the first required
// name that is absent. The error cites the section's marker, as no single line is to blame.
void RequireColumns(const definitions::Section& section, const std::vector<const char*>& names) {
    std::set<QString> defined;
    for (const auto& line : section.Lines())
        defined.insert(section.Field(line, 0).toLower());
    for (const char* name : names)
        if (!defined.count(QString::fromLatin1(name).toLower()))
            section.Fail({section.MarkerLine(), section.Name()},
                         QStringLiteral("the section defines no column \"%1\", which the upgrade "
                                        "fills")
                             .arg(QLatin1String(name)));
}

definitions::DefinitionsReader OpenDefinitions(UpgradeSession& s, Runtime& runtime,
                                               QString delimiter) {
    // A definitions file already held by the session is handed to the reader along with the path;
    // without one the reader gets the path alone.
    if (s.definitionsFile)
        return definitions::DefinitionsReader(runtime, s.startUp.strIniPath, *s.definitionsFile,
                                              YieldToWindows, std::move(delimiter));
    return definitions::DefinitionsReader(runtime, s.startUp.strIniPath, YieldToWindows,
                                          std::move(delimiter));
}

definitions::Section ReadSectionOfDefinitions(UpgradeSession& s, definitions::HeaderForm form,
                                              const QString& name) {
    // Only the undoing of the file's encoding reads the run-time services;
    // neither the clock nor the random generator of the run is used.
    Runtime runtime;
    // Declared after the runtime it was given, so it is destroyed first. Each call opens a new
    // reader, which lets callers ask for sections in any order; the header has to be read before
    // the section.
    definitions::DefinitionsReader reader = OpenDefinitions(s, runtime);
    reader.ReadHeader(form);
    return reader.ReadSection(name);
}

// Accepts a section name with or without its leading colons: "::ABC" and "ABC" ask for the same
// section.
definitions::Section ReadDefinitionsSection(UpgradeSession& s, const QString& sectionName) {
    QString name = sectionName;
    if (name.startsWith(QLatin1String("::"))) name.remove(0, 2);
    return ReadSectionOfDefinitions(s, definitions::HeaderForm::ScanFromLineOne, name);
}

} // namespace vostry::upgrade
