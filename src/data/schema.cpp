// SPDX-License-Identifier: MIT
#include "data/schema.h"

#include "platform/runtime_error.h"

#include <QStringList>
#include <vector>

namespace vostry::schema {
namespace {

using db::ColumnDef;
using db::JetType;

// Every text and binary column allows the empty value: a database at the
// current level has been through the correction that sets the zero-length
// property on each such column that the field dictionary lists.
ColumnDef Small(const char* name) {
    // The third value is the size, 0 for the fixed-size types, and the fourth says whether an
    // empty value is allowed, which the number, truth and date helpers leave off.
    return {QString::fromLatin1(name), JetType::SmallInt, 0, false};
}
ColumnDef Long(const char* name) {
    // The 32-bit choice, for columns whose values may exceed the 32767 that Small can hold.
    return {QString::fromLatin1(name), JetType::Integer, 0, false};
}
ColumnDef Byte(const char* name) {
    // Unsigned, so the range is 0 to 255 and there are no negative values.
    return {QString::fromLatin1(name), JetType::UnsignedTinyInt, 0, false};
}
ColumnDef Bool(const char* name) {
    return {QString::fromLatin1(name), JetType::Boolean, 0, false};
}
ColumnDef Date(const char* name) {
    return {QString::fromLatin1(name), JetType::Date, 0, false};
}
ColumnDef Blob(const char* name) {
    return {QString::fromLatin1(name), JetType::LongVarBinary, 0, true};
}
ColumnDef Memo(const char* name) {
    // For long texts, so no size is declared. Use Text where a column needs a limit.
    return {QString::fromLatin1(name), JetType::LongVarWChar, 0, true};
}
// Text of at most `size` characters; 0 leaves the provider's default size,
// as the upgrade creates the columns for which it names no size.
ColumnDef Text(const char* name, int size) {
    // The size is passed on untouched, including 0.
    return {QString::fromLatin1(name), JetType::VarWChar, size, true};
}
// The columns that came with the authoring tool's first databases and are
// known only as "text" hold short texts.
ColumnDef Text(const char* name) {
    // Not the same call as Text(name, 0): this one passes a fixed constant, the other passes zero
    // and leaves the choice to the provider.
    return Text(name, db::kDefaultTextSize);
}

// Lists each table as its number, its name and its columns in the order they are created. The
// numbers have gaps, so a number is not a position in the list: Package is number 14 but sits at
// index 12. Code that has a number must go through FindTable. CurrentTables runs this once and
// keeps the result.
std::vector<TableSchema> buildTables() {
    std::vector<TableSchema> t;
    // locnum and numexits are the columns whose highest values size the connection arrays in
    // EngineState. The lookup index made on locnum is not a unique one, so it does not keep
    // duplicate numbers out.
    t.push_back({1,
                 QStringLiteral("Locations"),
                 {Small("locnum"), Memo("locdesc"), Text("LocShortDesc", 0), Small("numexits"),
                  Text("numericexits"), Text("pickey"), Text("PicLoc"), Blob("PicGraphic"),
                  Text("OldPicLoc", 0)}});
    t.push_back({2, QStringLiteral("Messages"), {Small("msgnum"), Memo("msgmsg")}});
    // Nothing reads the sounds; the table keeps only its key.
    t.push_back({3, QStringLiteral("Sounds"), {Small("sndnum")}});
    // The noun and adjective are declared with 30 characters, the same as Word in Vocabulary and
    // w1 and w2 in ProcessTables, so a word of full length fits in each. Change these sizes
    // together.
    t.push_back({4,
                 QStringLiteral("Objects"),
                 {Small("objnum"), Memo("objdesc"), Text("objnoun", 30), Small("objnumnoun"),
                  Text("objadject", 30), Small("objnumadject"), Text("objlocdesc"), Small("objloc"),
                  Small("objweight"), Text("objattr"), Small("objattrn")}});
    // Text columns are declared here in three ways: with the default size, with a size of their
    // own (AdvenType has 6) and with 0. Keep each as it is when editing, since the form decides
    // the size the column is created with.
    t.push_back({5,
                 QStringLiteral("Adventure"),
                 {Text("advname"),
                  Text("Version"),
                  Text("author"),
                  Text("AdvenType", 6),
                  Bool("Graphics"),
                  Bool("Sound"),
                  Bool("CharSets"),
                  Long("BackColor"),
                  Long("TextColor"),
                  Long("Font"),
                  Small("FontSize"),
                  Small("defprintwidth"),
                  Small("maxobj"),
                  Small("maxweight"),
                  Text("defpickey"),
                  Text("defpicloc"),
                  Long("defsnddev"),
                  Text("defsnddevname"),
                  Small("defsndchan"),
                  Long("defsndvoice"),
                  Small("defsndvol"),
                  Small("defsndbal"),
                  Small("defsndbass"),
                  Text("savename"),
                  Memo("AdvDesc"),
                  Memo("AdvContactInfo"),
                  Text("AdvPicLoc", 0),
                  Blob("AdvPicGraphic"),
                  Blob("DefPicGraphic"),
                  Bool("GraphicsInDB"),
                  Bool("GraphicsAdded"),
                  Text("OldAdvPicLoc", 0),
                  Text("OldDefPicLoc", 0),
                  Text("SortObjects", 0),
                  Text("SortVocabulary", 0),
                  Text("SortTables", 0),
                  Text("SortCondActs", 0),
                  Text("SortCommands", 0),
                  Text("Source", 0),
                  Bool("untiveked"),
                  Date("DateCreated"),
                  Small("advnum"),
                  Small("startloc")}});
    // The load order index is built on estype, w1num, w2num and canum. If one of them is renamed
    // here alone, EnsureLookupIndexes skips that index without an error and the load has to sort
    // again.
    t.push_back({6,
                 QStringLiteral("ProcessTables"),
                 {Small("canum"), Small("estype"), Text("w1", 30), Text("w2", 30), Small("w1num"),
                  Small("w2num"), Small("numcas"), Memo("CondActs"), Memo("NumericCondActs")}});
    t.push_back({7, QStringLiteral("SystemMessages"), {Small("smsgnum"), Memo("smsgmsg")}});
    // Word, voctypen and vocnum are named in two index statements that run without looking for the
    // columns first, so renaming one here makes those statements fail.
    t.push_back({8,
                 QStringLiteral("Vocabulary"),
                 {Small("vocindex"), Small("vocnum"), Small("voctypen"), Text("voctype"),
                  Text("Word", 30)}});
    t.push_back({9,
                 QStringLiteral("Flags"),
                 {Small("flgnum"), Text("flgtype"), Text("flguse"), Small("flgmod"), Bool("FlgChg"),
                  Memo("flgdesc")}});
    t.push_back({10,
                 QStringLiteral("condacts"),
                 {Small("canum"), Small("canumparam"), Text("caname"), Small("caparam1"),
                  Small("caparam2"), Small("camaxval1"), Small("camaxval2"), Text("catype"),
                  Text("casubname"), Small("PageNum"), Text("htmlpage"), Bool("Vostry"),
                  Bool("Zun"), Bool("Tivek"), Bool("PCZun")}});
    t.push_back({11,
                 QStringLiteral("Databases"),
                 {Small("dbnum"), Text("DBName"), Text("dbtreename"), Text("dbtreeiconkey"),
                  Small("dbtreesort"), Text("dbtreeparent"), Text("dbtreekey"),
                  Text("dbtreeiconname"), Text("TableType", 5)}});
    // TableNum is indexed below under the spelling "tablenum"; this works because SQLite ignores
    // letter case in column names.
    t.push_back({12, QStringLiteral("Tables"), {Small("TableKey"),      Text("TableName"),
                                                Small("TableNum"),      Text("FieldName"),
                                                Text("FieldType"),      Small("FieldSize"),
                                                Text("Search", 1),      Text("Expand", 1),
                                                Byte("Export"),         Byte("See"),
                                                Text("AllowAdd", 1),    Text("AllowAddBef", 1),
                                                Text("AllowDelete", 1), Text("AllowEdit", 1),
                                                Text("AllowLoad", 1),   Text("AllowSave", 1),
                                                Text("AllowPrint", 1),  Text("AllowPrPre", 1),
                                                Text("AllowKeyChg", 1), Text("AllowImpExp", 1),
                                                Text("AllowExp", 1),    Small("GridWidth"),
                                                Byte("WpbExp"),         Text("AltName", 0),
                                                Text("AllowChgSort", 1)}});
    // Number 13 is not used, so from here on a table's number is no longer its position plus one.
    t.push_back(
        {14,
         QStringLiteral("Package"),
         {Text("PkgInclude", 1), Text("PkgType", 7), Memo("PkgName"), Text("PkgPackage", 12)}});
    t.push_back({15, QStringLiteral("ProcDesc"), {Small("PMsgNum"), Text("PMsgMsg", 0)}});
    t.push_back({17, QStringLiteral("Header"), {Text("HdrKey", 0), Text("HdrMess", 0)}});
    t.push_back({30,
                 QStringLiteral("System"),
                 {Small("SystemNum"), Text("SysIniDate", 0), Text("SysExportVersion", 10),
                  Text("IDEVersion", 15), Text("EngVersion", 15), Bool("FlagChange")}});
    // CodeNum is indexed for lookups in play. FontSize is Long here but Small in Adventure, so a
    // definition should not be copied from one table to the other.
    t.push_back({31,
                 QStringLiteral("Codes"),
                 {Long("CodeNum"), Text("FontName", 0), Long("FontSize"), Text("VoiceName", 0),
                  Text("VostryTag", 0), Long("VostryTagParam"), Text("VostryTagVal", 2),
                  Text("ACETag", 0)}});
    // Unlike condacts, this table has no PCZun column, so code that handles both cannot expect it.
    t.push_back(
        {32,
         QStringLiteral("Commands"),
         {Small("conum"), Text("coname"), Text("ccsubname"), Text("cdsubname"), Small("cocmdparam"),
          Small("codrwparam"), Small("cval1"), Small("cval2"), Small("cval3"), Small("dval1"),
          Small("dval2"), Small("dval3"), Small("dval4"), Small("dval5"), Small("PageNum"),
          Text("htmlpage"), Bool("Vostry"), Bool("Zun"), Bool("Tivek")}});
    // charkey is set x 1000 + character, which outgrows 16 bits from set 33 on.
    t.push_back({33,
                 QStringLiteral("Characters"),
                 {Long("charkey"), Small("CharSet"), Text("charsetnum"), Small("charnum"),
                  Text("charsetname"), Text("charvals")}});
    // Shares the column name locnum with Locations, but only that table gets an index on it; a
    // search by locnum here reads the rows one by one.
    t.push_back({34,
                 QStringLiteral("Pictures"),
                 {Small("locnum"), Text("loctype"), Small("locpaper"), Small("locink"),
                  Memo("drawstring"), Text("picname"), Small("roompicnum")}});
    t.push_back({35, QStringLiteral("Templates"), {Text("TempName", 0), Memo("Commands")}});
    return t;
}

} // namespace

// Returns the first match, or null when there is none. The pointer leads into this object's own
// columns, so it lasts only as long as they do and are not changed.
const db::ColumnDef* TableSchema::FindColumn(const QString& columnName) const {
    for (const auto& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// Built at the first call and kept until the program ends. The pointers that FindTable returns
// depend on that, as they lead straight into this vector.
const std::vector<TableSchema>& CurrentTables() {
    static const std::vector<TableSchema> tables = buildTables();
    return tables;
}

// "VOCABULARY" and "vocabulary" both find Vocabulary. An unknown name gives null, which the caller
// has to test for.
const TableSchema* FindTable(const QString& nameAnyCase) {
    for (const auto& t : CurrentTables())
        if (t.name.compare(nameAnyCase, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// Compares the stored number, never the position: 14 gives Package, while 13 gives null.
const TableSchema* FindTable(int number) {
    for (const auto& t : CurrentTables())
        if (t.number == number) return &t;
    return nullptr;
}

// The tables have to come first, because EnsureLookupIndexes passes over what does not exist yet;
// the other way round a new database would end up without its indexes.
void CreateCurrentSchema(db::Connection& connection) {
    for (const auto& t : CurrentTables())
        connection.CreateTable(t.name, t.columns);
    EnsureLookupIndexes(connection);
}

namespace {
// Creating an index, even one that is there, reloads the catalog and drops
// every prepared statement; a file that has them all is only read.
bool indexExists(db::Connection& connection, const char* name) {
    db::StatementRun st(connection.Kept(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?")));
    // SQLite compares this text with regard to letter case, so the name must be spelled just as in
    // the CREATE INDEX statement, or an index that is there is taken as missing.
    st->BindOne(1, Variant(QString::fromLatin1(name)));
    // The query selects a constant, as the presence of a row is the whole answer and one step
    // settles it.
    return st->Step();
}
} // namespace

// Adds whichever lookup indexes are missing and leaves the others alone, so it can be called again
// on the same database. The Vocabulary pair comes first, then the single-column keys, then the
// process order and the dictionary.
void EnsureLookupIndexes(db::Connection& connection) {
    if (connection.TableExists(QStringLiteral("Vocabulary"))) {
        if (!indexExists(connection, "_vostry_vocabulary_word"))
            connection.Execute(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS _vostry_vocabulary_word ON Vocabulary (Word)"));
        if (!indexExists(connection, "_vostry_vocabulary_type"))
            connection.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS _vostry_vocabulary_type "
                                              "ON Vocabulary (voctypen, vocnum)"));
    }
    // The numbers that texts, rooms, objects and mark-up codes are looked up
    // by in play. Without them every lookup reads its whole table; with them
    // the same rows come back. A file that cannot be written (read-only media
    // or folder) still plays without them.
    struct Key {
        const char* index;
        const char* table;
        const char* column;
    };
    // One index for each row, on a single column. A new lookup column needs only a row here, with
    // an index name not yet in use.
    static const Key keys[] = {
        {"_vostry_locations_locnum", "Locations", "locnum"},
        {"_vostry_messages_msgnum", "Messages", "msgnum"},
        {"_vostry_objects_objnum", "Objects", "objnum"},
        {"_vostry_systemmessages_smsgnum", "SystemMessages", "smsgnum"},
        {"_vostry_codes_codenum", "Codes", "CodeNum"},
    };
    // The process entries in the order the load reads them, which every
    // open otherwise sorted afresh.
    static const std::vector<const char*> entryOrder = {"estype", "w1num", "w2num", "canum"};
    // Returns true when the caller may go on: the index was made, was there already, or lacks a
    // column to stand on. False means the provider refused to create it.
    auto make = [&](const char* index, const char* tableName,
                    const std::vector<const char*>& columnNames) {
        const QString table = QLatin1String(tableName);
        QStringList columns;
        for (const char* c : columnNames) {
            // One missing column drops the whole index, since an index on the remaining columns
            // would not give the intended order. It is no reason to stop, so the answer is still
            // true.
            if (!connection.Column(table, QLatin1String(c))) return true;
            columns << db::SqlName(QLatin1String(c));
        }
        if (indexExists(connection, index)) return true;
        try {
            // All three arguments are filled in by one call, so a percent sign inside a name
            // cannot be mistaken for a placeholder. For the process entries the last one lists
            // four columns separated by commas.
            connection.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                   .arg(QLatin1String(index), db::SqlName(table),
                                        columns.join(QStringLiteral(", "))));
        } catch (const RuntimeError& e) {
            // Only this error number is treated as a database that has to do without the index;
            // any other error is passed on to the caller.
            if (e.Number() != err::ProviderFailure) throw;
            return false;
        }
        return true;
    };
    // The first refusal ends the function, as a file that cannot be written would refuse the
    // remaining indexes as well.
    for (const Key& k : keys)
        if (!make(k.index, k.table, {k.column})) return;
    // The order of the columns matters: entries are sorted by estype, then within it by w1num,
    // w2num and canum. Rearranged, the index would no longer deliver rows in the order the load
    // asks for.
    if (!make("_vostry_processtables_order", "ProcessTables", entryOrder)) return;
    // The dictionary of tables and columns, which the tests of the schema
    // level ask one table's entries of, dozens of times at an open.
    make("_vostry_tables_tablenum", "Tables", {"tablenum"});
}

} // namespace vostry::schema
