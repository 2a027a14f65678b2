// SPDX-License-Identifier: MIT
// The stage for levels 21 to 31: the dialect flags of condacts and commands,
// the adventure's type, picture, sound and character-set switches, the
// system messages as long text, the key-change and import-export settings
// of the dictionary and the version columns of System.
#include "data/table_access.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/levels/level_work.h"
#include "upgrade/levels/rebuilds.h"
#include "upgrade/tools/upgrade_tools.h"

namespace vostry::upgrade {
namespace {

using db::JetType;

// Dictionary rows of this stage each take a key read just before them.
void writeRows(UpgradeSession& s, std::initializer_list<DictionaryRow> rows) {
    DictionaryRowWriter writer(s, RowGroups::UpTo31);
    for (const DictionaryRow& row : rows)
        writer.WriteWithNextKey(row);
}

// The three dialect flags of a table, False in every row.
Level dialectFlags(int number, const char* table, int16_t tableNum, Test missing) {
    const QString name = QString::fromLatin1(table);
    Level l{number, {}, std::move(missing), {}, {}, {}};
    l.structure = [name](UpgradeSession& s) {
        // The table itself decides, column by column: the commands' flags
        // were long made with the table by the level that created it, and a
        // table may hold only some of them (only Tivek, say), which the data
        // pass and the dictionary need all the same.
        AddColumnsIfAbsent(s, name,
                           {NewColumn("Vostry", JetType::Boolean),
                            NewColumn("Zun", JetType::Boolean),
                            NewColumn("Tivek", JetType::Boolean)});
    };
    l.data = [tableNum](UpgradeSession& s) {
        SetFirstValues(s, tableNum, {{"vostry", false}, {"Zun", false}, {"Tivek", false}});
    };
    l.dictionary = [name, tableNum](UpgradeSession& s) {
        writeRows(s, {{name, tableNum, "Vostry", "adBoolean", 0},
                      {name, tableNum, "Zun", "adBoolean", 0},
                      {name, tableNum, "Tivek", "adBoolean", 0}});
    };
    return l;
}

// A column of the single Adventure row: appended, given its first value in
// the first row, recorded in the dictionary. A column that was there already
// keeps what it holds; `whenAdded` are values of other columns that the
// level sets only when it appended its own.
Level adventureSwitch(int number, Test missing, db::ColumnDef column,
                      std::vector<std::pair<const char*, Variant>> values, DictionaryRow row,
                      std::vector<std::pair<const char*, Variant>> whenAdded = {}) {
    Level l{number, {}, std::move(missing), {}, {}, {}};
    l.structure = [column](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Adventure"), {column});
    };
    l.data = [column, values, whenAdded](UpgradeSession& s) {
        s.db.OpenTable(tbl::Adventure, QStringLiteral("def"));
        db::Recordset& rs = s.db.rsAdventure;
        // The table holds one row; one without any has nothing to set.
        if (rs.Eof()) return;
        const bool added = AddedByStage(s, QStringLiteral("Adventure"), column.name);
        bool changed = false;
        auto set = [&](const char* name, const Variant& value, bool always) {
            db::Field field = rs.Fields(QString::fromLatin1(name));
            if (!always && !field.Value().IsNull()) return;
            field = value;
            changed = true;
        };
        for (const auto& [name, value] : values)
            set(name, value, added);
        if (added)
            for (const auto& [name, value] : whenAdded)
                set(name, value, true);
        if (changed) rs.Update();
    };
    l.dictionary = [row](UpgradeSession& s) { writeRows(s, {row}); };
    return l;
}

// A one-letter setting of every dictionary row, "N" in each.
Level dictionarySetting(int number, const char* column, Test missing) {
    const QString name = QString::fromLatin1(column);
    Level l{number, {}, std::move(missing), {}, {}, {}};
    l.structure = [column](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Tables"), {LayoutColumn(tbl::Tables, column)});
    };
    l.data = [column](UpgradeSession& s) {
        SetFirstValues(s, tbl::Tables, {{column, QStringLiteral("N")}});
    };
    l.dictionary = [name, column](UpgradeSession& s) {
        writeRows(s, {{QStringLiteral("Tables"), 12, name, QStringLiteral("advarwchar"),
                       LayoutSize(tbl::Tables, column)}});
    };
    return l;
}

const char kLongMessagesTest[] =
    "tablenum=7 and fieldname = 'smsgmsg' and fieldtype = 'advarwchar'";

Level longMessages() {
    Level l = RebuildingLevel(26, whenRow(kLongMessagesTest), tbl::SystemMessages);
    l.dictionary = [](UpgradeSession& s) {
        s.db.OpenTable(tbl::Tables, QStringLiteral("*"), QString::fromLatin1(kLongMessagesTest));
        s.db.rsTables.Fields(QStringLiteral("FieldType")) =
            Variant(QStringLiteral("adlongvarwchar"));
        s.db.rsTables.Update();
    };
    return l;
}

Level versions() {
    Level l{30, {}, whenNoRow("tablenum=30 and fieldname='EngVersion'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(
            s, QStringLiteral("System"),
            {LayoutColumn(tbl::System, "IDEVersion"), LayoutColumn(tbl::System, "EngVersion")});
    };
    l.data = [](UpgradeSession& s) {
        // One blank: a version not recorded yet.
        SetFirstValues(s, tbl::System,
                       {{"IDEVersion", QStringLiteral(" ")}, {"EngVersion", QStringLiteral(" ")}});
    };
    l.dictionary = [](UpgradeSession& s) {
        writeRows(
            s, {{"System", 30, "IDEVersion", "advarwchar", LayoutSize(tbl::System, "IDEVersion")},
                {"System", 30, "EngVersion", "advarwchar", LayoutSize(tbl::System, "EngVersion")}});
    };
    return l;
}

Level pcZun() {
    Level l{28, {}, whenNoRow("tablenum=10 and fieldname='PCZun'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("CondActs"), {NewColumn("PCZun", JetType::Boolean)});
    };
    l.data = [](UpgradeSession& s) { SetFirstValues(s, tbl::CondActs, {{"PCZun", false}}); };
    l.dictionary = [](UpgradeSession& s) {
        writeRows(s, {{"CondActs", 10, "PCZun", "adBoolean", 0}});
    };
    return l;
}

} // namespace

const std::vector<Level>& Levels21To31() {
    static const std::vector<Level> levels = {
        dialectFlags(21, "CondActs", 10, whenNoRow("tablenum=10 and fieldname='Tivek'")),
        dialectFlags(22, "Commands", 32, whenNoRow("tablenum=32 and fieldname='Tivek'")),
        adventureSwitch(
            23, whenNoRow("tablenum=5 and fieldname='AdvenType'"),
            LayoutColumn(tbl::Adventure, "AdvenType"), {{"adventype", QStringLiteral("Vostry")}},
            {"Adventure", 5, "AdvenType", "advarwchar", LayoutSize(tbl::Adventure, "AdvenType")}),
        // "Unknwn" makes the corrections ask the player for the type, once
        // the adventure really gains its graphics switch.
        adventureSwitch(24, whenNoRow("tablenum=5 and fieldname='Graphics'"),
                        NewColumn("Graphics", JetType::Boolean), {{"graphics", false}},
                        {"Adventure", 5, "Graphics", "adboolean", 0},
                        {{"adventype", QStringLiteral("Unknwn")}}),
        adventureSwitch(25, whenNoRow("tablenum=5 and fieldname='Sound'"),
                        NewColumn("Sound", JetType::Boolean), {{"sound", true}},
                        {"Adventure", 5, "Sound", "adboolean", 0}),
        // Present once the system messages are long text.
        longMessages(),
        dictionarySetting(27, "AllowKeyChg", whenNoRow("tablenum=12 and fieldname='AllowKeyChg'")),
        pcZun(),
        dictionarySetting(29, "AllowImpExp", whenNoRow("tablenum=12 and fieldname='AllowImpExp'")),
        versions(),
        adventureSwitch(31, whenNoRow("tablenum=5 and fieldname='CharSets'"),
                        NewColumn("Charsets", JetType::Boolean), {{"charsets", true}},
                        {"Adventure", 5, "CharSets", "adboolean", 0}),
    };
    return levels;
}

} // namespace vostry::upgrade
