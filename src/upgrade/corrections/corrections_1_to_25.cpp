// SPDX-License-Identifier: MIT
// Corrections 1, 2, 4 to 8, 11 and 14 to 25: condact definitions, the
// any-key prompt, the field dictionary, line markers, fonts and colours,
// the description report, the table tree, the special font sizes and the
// adventure type. Each fix checks again before it changes anything, except
// where its test keeps what it found for it (4, 11, 14, 18 and 21).
#include "data/start_up_state.h"
#include "data/string_routines.h"
#include "data/table_access.h"
#include "output/markup_validation.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "platform/database/recordset.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"
#include "upgrade/corrections/author_reports.h"
#include "upgrade/corrections/corrections.h"
#include "upgrade/corrections/text_scans.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/tools/upgrade_tools.h"

#include <array>
#include <map>
#include <memory>
#include <sqlite3.h>

namespace vostry::upgrade {
namespace {

const QString kAll = QStringLiteral("*");
const QString kDef = QStringLiteral("def");

db::Recordset& open(UpgradeSession& s, int table, const QString& where,
                    const std::vector<Variant>& params = {}) {
    s.db.OpenTable(table, kAll, where, std::nullopt, params);
    return s.db.Recordset(table);
}

db::Recordset& openWhole(UpgradeSession& s, int table) {
    s.db.OpenTable(table, kDef);
    return s.db.Recordset(table);
}

bool hasRow(UpgradeSession& s, int table, const QString& where,
            const std::vector<Variant>& params = {}) {
    return !open(s, table, where, params).Eof();
}

// The same question where nothing reads the table's recordset after it:
// asked as a question, without bringing the rows into memory. A statement
// that fails is asked again the usual way, to fail as it always did.
bool anyRow(UpgradeSession& s, int table, const QString& where,
            const std::vector<Variant>& params = {}) {
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, kDef);
    if (s.db.cnAdv.State() == 1) {
        try {
            db::Recordset rs;
            rs.Open(QStringLiteral("select exists(%1)")
                        .arg(s.db.UnorderedStatementFor(table, QStringLiteral("1"), where)),
                    s.db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly, params);
            return rs.Fields(0).Value().CLng() != 0;
        } catch (const RuntimeError&) {
        }
    }
    return hasRow(s, table, where, params);
}

// A description that holds no value reads as the empty text: nothing to
// convert, and valid.
QString textOf(const Variant& v) {
    return v.IsNull() ? QString() : v.CStr();
}
QString textOf(db::Recordset& rs, const QString& column) {
    return textOf(rs.Fields(column).Value());
}

// The database's "=" of a stored number and a constant: Null (or a value
// that is no number) is never equal.
bool storedEquals(const Variant& v, int32_t n) {
    return !v.IsNull() && v.IsNumeric() && v.CDbl() == n;
}

// ---- condact definitions ----

struct CondActRow {
    int16_t canum;
    const char* caname;
    const char* casubname;
    int16_t maxval1;
    const char* htmlpage;
};

// A one-parameter action; added only where its number is free, so that an
// adventure's own condact under that number is never doubled or replaced.
void addAction(UpgradeSession& s, const CondActRow& a) {
    db::Recordset& rs = open(s, tbl::CondActs, QStringLiteral("canum=?"), {Variant(a.canum)});
    if (!rs.Eof()) return;
    rs.AddNew();
    rs.Fields(QStringLiteral("canum")) = Variant::FromInteger(a.canum);
    rs.Fields(QStringLiteral("catype")) = Variant("Action");
    rs.Fields(QStringLiteral("caname")) = Variant(a.caname);
    rs.Fields(QStringLiteral("casubname")) = Variant(a.casubname);
    rs.Fields(QStringLiteral("canumparam")) = Variant::FromInteger(1);
    rs.Fields(QStringLiteral("caparam1")) = Variant::FromInteger(10);
    rs.Fields(QStringLiteral("camaxval1")) = Variant::FromInteger(a.maxval1);
    rs.Fields(QStringLiteral("caparam2")) = Variant::FromInteger(0);
    rs.Fields(QStringLiteral("camaxval2")) = Variant::FromInteger(0);
    rs.Fields(QStringLiteral("PageNum")) = Variant::FromInteger(0);
    rs.Fields(QStringLiteral("htmlpage")) = Variant(a.htmlpage);
    rs.Update();
}

// The first definition of the name holds `from` in the column. A table
// without that definition has nothing to correct.
bool firstDefinitionHolds(UpgradeSession& s, const char* name, const char* column, int32_t from) {
    db::Recordset& rs = open(s, tbl::CondActs, QStringLiteral("caname=?"), {Variant(name)});
    return !rs.Eof() && storedEquals(rs.Fields(QString::fromLatin1(column)).Value(), from);
}

CorrectionWork changeFirstDefinition(const char* name, const char* column, int32_t from,
                                     int16_t to) {
    return {[=](UpgradeSession& s) { return firstDefinitionHolds(s, name, column, from); },
            [=](UpgradeSession& s) {
                if (!firstDefinitionHolds(s, name, column, from)) return;
                s.db.rsCondActs.Fields(QString::fromLatin1(column)) = Variant::FromInteger(to);
                s.db.rsCondActs.Update();
            }};
}

// Pending while the name is missing and one of its numbers is free; where
// the adventure's own condacts hold them all, the author is told once.
CorrectionWork addWhenNameMissing(int number, const char* name, std::vector<CondActRow> rows) {
    auto missing = [name](UpgradeSession& s) {
        return !anyRow(s, tbl::CondActs, QStringLiteral("caname=?"), {Variant(name)});
    };
    std::vector<AddedAction> actions;
    for (const CondActRow& row : rows)
        actions.push_back({row.canum, QString::fromLatin1(row.caname)});
    auto pending = [=](UpgradeSession& s) {
        if (!missing(s)) return false;
        return AnyNumberFree(s, actions) || !AlreadyReported(s, number, HeldNumbers(s, actions));
    };
    return {pending, [=](UpgradeSession& s) {
                if (!missing(s)) return;
                for (const CondActRow& row : rows)
                    addAction(s, row);
                if (missing(s) && !AlreadyReported(s, number, HeldNumbers(s, actions)))
                    ReportHeldNumbers(s, number, QString::fromLatin1(name), actions);
            }};
}

// ---- the field dictionary ----

// A dictionary row's key for finding duplicates: the table number right
// aligned in two columns, then the field name, compared exactly.
QString dictionaryKey(db::Recordset& rs) {
    const QString number = QString::number(rs.Fields(QStringLiteral("TableNum")).Value().CInt());
    return (number.size() > 2 ? QStringLiteral("**") : number.rightJustified(2, QLatin1Char(' '))) +
           textOf(rs, QStringLiteral("FieldName"));
}

// Walks the dictionary in its order; with `remove`, every row whose key
// equals the one before it is deleted. Returns the number of such rows.
int walkDuplicates(UpgradeSession& s, bool remove) {
    // Counting needs only the two columns of the key, in the same order.
    if (!remove) s.db.OpenTable(tbl::Tables, QStringLiteral("TableNum, FieldName"));
    db::Recordset& rs = remove ? openWhole(s, tbl::Tables) : s.db.rsTables;
    QString previous = QStringLiteral("00") + QString(20, QLatin1Char(' '));
    int count = 0;
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString key = dictionaryKey(rs);
        if (key == previous) {
            ++count;
            if (remove) rs.Delete();
        }
        previous = key;
    }
    return count;
}

CorrectionWork renameDictionaryTable(int tableNum, const char* wrong, const char* right) {
    const QString where = QStringLiteral("tablenum=%1 and tablename=?").arg(tableNum);
    return {[=](UpgradeSession& s) { return anyRow(s, tbl::Tables, where, {Variant(wrong)}); },
            [=](UpgradeSession& s) {
                db::Recordset& rs = open(s, tbl::Tables, where, {Variant(wrong)});
                for (; !rs.Eof(); rs.MoveNext()) {
                    rs.Fields(QStringLiteral("TableName")) = Variant(right);
                    rs.Update();
                }
            }};
}

// The listed text and binary columns that refuse the empty text. A row that
// names no physical column is passed over.
std::vector<std::pair<QString, QString>> columnsWithoutZeroLength(UpgradeSession& s) {
    std::vector<std::pair<QString, QString>> found;
    db::Recordset& rs = openWhole(s, tbl::Tables);
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString table = textOf(rs, QStringLiteral("TableName"));
        const QString name = textOf(rs, QStringLiteral("FieldName"));
        const auto column = s.db.cnAdv.Column(table, name);
        if (!column) continue;
        if (static_cast<int>(column->type) > 200 && !column->allowZeroLength)
            found.emplace_back(table, column->name);
    }
    return found;
}

// ---- descriptions ----

struct DescriptionTable {
    int number;
    const char* label;
    const char* key;
    std::vector<const char*> columns;
    bool tagsAllowed;
};

// The tables whose descriptions the report checks, in its order.
const std::vector<DescriptionTable>& describedTables() {
    static const std::vector<DescriptionTable> tables = {
        {tbl::Locations, "Location", "locnum", {"locdesc", "locshortdesc"}, true},
        {tbl::Messages, "Message", "msgnum", {"msgmsg"}, true},
        {tbl::Objects, "Object", "objnum", {"objdesc"}, true},
        {tbl::SystemMessages, "System Message", "smsgnum", {"smsgmsg"}, true},
        {tbl::Flags, "Flag Description", "flgnum", {"flgdesc"}, false},
        {tbl::ProcDesc, "Process Description", "pmsgnum", {"pmsgmsg"}, false},
    };
    return tables;
}

// The validator never shows a message here; it needs a dialog service all
// the same.
class NoDialogs final : public DialogService {
  public:
    int MsgBox(const QString&, int, const QString&) override { return mb::OK; }
    std::optional<QString> ShowFileDialog(const FileDialogRequest&) override {
        return std::nullopt;
    }
};

// Checks descriptions in the character-set mode the adventure itself stores,
// whatever mode the engine was last left in.
struct DescriptionChecker {
    explicit DescriptionChecker(UpgradeSession& s)
        : validator(s.db, dialogs, adventureUsesCharSets(s)) {}

    static bool adventureUsesCharSets(UpgradeSession& s) {
        db::Recordset& rs = openWhole(s, tbl::Adventure);
        if (rs.Eof() || !rs.HasField(QStringLiteral("CharSets"))) return false;
        const Variant v = rs.Fields(QStringLiteral("CharSets")).Value();
        return !v.IsNull() && v.CBool();
    }

    // The test's view: some line of the text is invalid.
    bool anyLineInvalid(const QString& text, bool tags) {
        for (const QString& line : text.split(kCurChr))
            if (validator.DescriptionHasErrors(line, tags, false)) return true;
        return false;
    }
    // The report's view, word by word; the same answer.
    bool anyWordInvalid(const QString& text, bool tags) {
        for (const QString& line : text.split(kCurChr))
            for (const QString& word : line.split(QLatin1Char(' ')))
                if (validator.DescriptionHasErrors(word, tags, false)) return true;
        return false;
    }

    NoDialogs dialogs;
    MarkupValidator validator;
};

// A text none of whose words the checker can find wrong: it looks only at
// entities ("&"), tags ("<", ">") and the length of each word, and words end
// at blanks, line breaks and the line marker. Most descriptions are such
// texts and need no closer look.
bool plainlyValid(const QString& text) {
    qsizetype word = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'&' || u == u'<' || u == u'>') return false;
        if (u == u' ' || u == u'\r' || u == u'\n' || c == kCurChr)
            word = 0;
        else if (++word > MarkupValidator::kMaxWordLength)
            return false;
    }
    return true;
}

QString reportHeading() {
    const QString five(5, QLatin1Char(' '));
    const QString eight(8, QLatin1Char(' '));
    const QStringList lines = {
        QStringLiteral("Below is a listing of descriptions ") + QStringLiteral("which do not"),
        QStringLiteral("meet current validation."),
        QStringLiteral("Possible reasons could be:"),
        five + QStringLiteral("1. Use of & without a matching ;."),
        five + QStringLiteral("2. Use of < without matching > or a > by itself."),
        five + QStringLiteral("3. An invalid tag (tags use <>)."),
        five + QStringLiteral("4. An invalid Entity (Entities use &;)."),
        five + QStringLiteral("5. A Tag used inproperly."),
        five + QStringLiteral("6. A word which is too long (over ") +
            QString::number(MarkupValidator::kMaxWordLength) + QStringLiteral(" characters)."),
        eight + QStringLiteral("(A word is anything delimited by spaces with the Tags"),
        eight + QStringLiteral("and Entities removed.)"),
        QString(),
        QStringLiteral("For further information on the ") +
            QStringLiteral("above, see the Help in Vostry."),
        QString(),
    };
    QString text;
    for (const QString& line : lines)
        AppendLine(text, line);
    return text;
}

// ---- line markers ----

// The tables and description columns whose line breaks are converted.
struct LineTable {
    int number;
    const char* column;
};
const std::array<LineTable, 6> kLineTables = {{{tbl::Locations, "locdesc"},
                                               {tbl::Messages, "msgmsg"},
                                               {tbl::Objects, "objdesc"},
                                               {tbl::SystemMessages, "smsgmsg"},
                                               {tbl::Flags, "flgdesc"},
                                               {tbl::ProcDesc, "pmsgmsg"}}};
// CR LF first, then a lone CR, then a lone LF.
const std::array<QString, 3> kDelimiters = {QStringLiteral("\r\n"), QStringLiteral("\r"),
                                            QStringLiteral("\n")};

struct OldMarkerTable {
    int number;
    std::vector<const char*> columns;
};
const std::vector<OldMarkerTable>& oldMarkerTables() {
    static const std::vector<OldMarkerTable> tables = {
        {tbl::Locations, {"locdesc", "locshortdesc"}},
        {tbl::Messages, {"msgmsg"}},
        {tbl::Objects, {"objdesc"}},
        {tbl::Adventure, {"advcontactinfo", "advdesc"}},
        {tbl::SystemMessages, {"smsgmsg"}},
        {tbl::Flags, {"flgdesc"}},
        {tbl::ProcDesc, {"pmsgmsg"}},
    };
    return tables;
}

// The rows of the table in which a listed column holds the old marker.
db::Recordset& openRowsWithOldMarker(UpgradeSession& s, const OldMarkerTable& t) {
    QStringList tests;
    std::vector<Variant> patterns;
    for (const char* c : t.columns) {
        tests << QString::fromLatin1(c) + QStringLiteral(" like ?");
        patterns.push_back(Variant(QStringLiteral("%") + kOldChr + QStringLiteral("%")));
    }
    return open(s, t.number, tests.join(QStringLiteral(" or ")), patterns);
}

} // namespace

// One reading of the described texts answers the tests of the old marker
// and of the descriptions: per table, whether a text holds the old marker,
// and the texts of the rows that need the closer look, in the table's
// order. It holds while the connection it was read on reads what it read
// then (nothing written, rolled back or reopened since).
struct TextPass {
    const db::Connection* connection = nullptr;
    uint64_t stamp = 0;
    std::map<int, bool> oldMarker;
    std::map<int, std::vector<QStringList>> closerLook;
};

namespace {

// The shared reading, made now when the session has none that holds; none
// when the database refuses the text scans (each test then reads alone).
const TextPass* textPass(UpgradeSession& s) {
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, kDef);
    if (!RegisterTextScans(s.db.cnAdv)) return nullptr;
    const db::Connection* connection = &s.db.cnAdv;
    const uint64_t stamp = connection->ChangeStamp();
    if (s.textPass && s.textPass->connection == connection && s.textPass->stamp == stamp)
        return s.textPass.get();
    auto pass = std::make_shared<TextPass>();
    pass->connection = connection;
    pass->stamp = stamp;
    for (const DescriptionTable& t : describedTables()) {
        QStringList columns, old, look;
        for (const char* c : t.columns) {
            const QString column = QString::fromLatin1(c);
            columns << column;
            old << QStringLiteral("vostry_has_old_marker(%1)").arg(column);
            look << QStringLiteral("not vostry_plain_description(%1)").arg(column);
        }
        const QString anyOld = old.join(QStringLiteral(" or "));
        const QString anyLook = look.join(QStringLiteral(" or "));
        db::Recordset rs;
        rs.Open(s.db.StatementFor(t.number,
                                  columns.join(QStringLiteral(", ")) +
                                      QStringLiteral(", (%1) as vostry_old, (%2) as vostry_look")
                                          .arg(anyOld, anyLook),
                                  QStringLiteral("(%1) or (%2)").arg(anyOld, anyLook),
                                  std::nullopt),
                s.db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly);
        bool anyOldMarker = false;
        std::vector<QStringList>& rows = pass->closerLook[t.number];
        for (; !rs.Eof(); rs.MoveNext()) {
            anyOldMarker = anyOldMarker || rs.Fields(QStringLiteral("vostry_old")).Value().CBool();
            if (!rs.Fields(QStringLiteral("vostry_look")).Value().CBool()) continue;
            QStringList texts;
            for (const QString& column : columns)
                texts << textOf(rs, column);
            rows.push_back(std::move(texts));
        }
        pass->oldMarker[t.number] = anyOldMarker;
    }
    s.textPass = pass;
    return pass.get();
}

// Whether a row of the table holds the old marker in a listed column. The
// marker has no case, so a plain search finds exactly what the pattern
// finds, without bringing any row into memory.
bool anyOldMarker(UpgradeSession& s, const OldMarkerTable& t) {
    if (const TextPass* pass = textPass(s))
        if (const auto it = pass->oldMarker.find(t.number); it != pass->oldMarker.end())
            return it->second;
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, kDef);
    const bool scans = RegisterTextScans(s.db.cnAdv);
    QStringList tests;
    for (const char* c : t.columns)
        tests << (scans ? QStringLiteral("vostry_has_old_marker(%1)")
                        : QStringLiteral("instr(%1, char(127)) > 0"))
                     .arg(QString::fromLatin1(c));
    return hasRow(s, t.number, tests.join(QStringLiteral(" or ")));
}

// ---- fonts and colours ----

// The first palette index showing the colour; ink (kind 1) falls back to
// black, paper to white. The screen shows every palette colour as it is.
int16_t colorIndex(int32_t rgb, int kind) {
    for (int i = 0; i < 16; ++i)
        if (rgb == PaletteColor(i)) return static_cast<int16_t>(i);
    return kind == 1 ? 0 : 7;
}

bool fontsWrong(UpgradeSession& s) {
    const bool fontByName = hasRow(s, tbl::Tables,
                                   QStringLiteral("tablenum=5 and fieldname='Font' and "
                                                  "fieldtype='advarwchar'"));
    db::Recordset& adv = openWhole(s, tbl::Adventure);
    const Variant font = adv.Fields(QStringLiteral("Font")).Value();
    const Variant fontSize = adv.Fields(QStringLiteral("FontSize")).Value();
    const Variant paper = adv.Fields(QStringLiteral("BackColor")).Value();
    const Variant ink = adv.Fields(QStringLiteral("textcolor")).Value();
    if (!hasRow(s, tbl::Codes,
                fontByName ? QStringLiteral("fontname=?") : QStringLiteral("codenum=?"), {font}))
        return true;
    if (!hasRow(s, tbl::Codes, QStringLiteral("codenum=?"), {fontSize})) return true;
    const Variant size = s.db.rsCodes.Fields(QStringLiteral("FontSize")).Value();
    if (!size.IsNull() && !fontSize.IsNull() && size.CDbl() != fontSize.CDbl()) return true;
    const int32_t paperRgb = paper.CLng();
    if (PaletteColor(colorIndex(paperRgb, 2)) != paperRgb) return true;
    const int32_t inkRgb = ink.CLng();
    if (PaletteColor(colorIndex(inkRgb, 1)) != inkRgb) return true;
    return colorIndex(inkRgb, 1) > 7;
}

// Whether the export version the adventure last saw is below 4.0.0, compared
// as text; none counts as below, Null as not.
bool exportVersionBelowFour(UpgradeSession& s) {
    db::Recordset& rs = openWhole(s, tbl::System);
    if (rs.Eof()) return false;
    const Variant v = rs.Fields(QStringLiteral("sysexportversion")).Value();
    return !v.IsNull() && v.CStr() < QStringLiteral("4.0.0");
}

void fixFonts(UpgradeSession& s) {
    using definitions::kFontCodeCopy;
    using definitions::kFontSizeCopy;
    // A code's number or size that came from the definitions file is
    // reported as the file's where the adventure row refuses it.
    const definitions::DefinitionsModel* file = s.definitions.get();
    const bool convertFontName = exportVersionBelowFour(s);
    db::Recordset& adv = openWhole(s, tbl::Adventure);
    const Variant font = adv.Fields(QLatin1String(kFontCodeCopy.toColumn)).Value();
    if (convertFontName && hasRow(s, tbl::Codes, QStringLiteral("fontname=?"), {font}))
        definitions::CopyValue(file, kFontCodeCopy, s.db.rsCodes, adv);
    if (!hasRow(s, tbl::Codes, QLatin1String(kFontSizeCopy.key) + QStringLiteral("=?"),
                {adv.Fields(QLatin1String(kFontSizeCopy.toColumn)).Value()}))
        adv.Fields(QLatin1String(kFontSizeCopy.toColumn)) = Variant::FromInteger(8);
    else
        definitions::CopyValue(file, kFontSizeCopy, s.db.rsCodes, adv);
    const int32_t paper = adv.Fields(QStringLiteral("BackColor")).Value().CLng();
    adv.Fields(QStringLiteral("BackColor")) = Variant::FromLong(PaletteColor(colorIndex(paper, 2)));
    int32_t ink = adv.Fields(QStringLiteral("textcolor")).Value().CLng();
    if (colorIndex(ink, 1) > 7) ink = PaletteColor(7);
    adv.Fields(QStringLiteral("textcolor")) = Variant::FromLong(PaletteColor(colorIndex(ink, 1)));
    adv.Update();
}

// ---- the table tree ----

void addMissingTreeEntries(UpgradeSession& s) {
    const definitions::DefinitionsModel& file = Definitions(s);
    for (const definitions::TreeEntry& entry : file.tree) {
        db::Recordset& rs =
            open(s, tbl::Databases, QStringLiteral("dbnum=?"), {Variant(entry.number)});
        if (!rs.Eof()) continue;
        file.OnLine(entry.data.at, [&] {
            rs.AddNew();
            rs.Fields(QStringLiteral("dbnum")) = Variant::FromInteger(entry.number);
            for (const definitions::ColumnValue& v :
                 definitions::ValuesExcept<&definitions::TreeData::tableType>(entry.data))
                rs.Fields(QString::fromLatin1(v.column)) = v.value;
            rs.Update();
        });
    }
}

// ---- location keywords in numeric streams ----

struct CompiledEntry {
    QString text, numeric;
    bool changes = false;
};

// An entry's condact text compiled again with its location keywords as
// numbers; nothing (and the reason) when it names a condact the table lacks.
std::optional<CompiledEntry> compileKeywordEntry(UpgradeSession& s, db::Recordset& rs,
                                                 QString* why = nullptr) {
    CompiledEntry entry;
    try {
        entry.text =
            CondActLocNamesToNumbers(s.db, textOf(rs, QStringLiteral("CondActs")).simplified());
        bool ok = true;
        QString errors;
        entry.numeric = CondActTextToNumbers(s.db, entry.text, ok, errors);
    } catch (const RuntimeError& e) {
        if (why) *why = e.Description();
        return std::nullopt;
    }
    entry.changes = entry.text != textOf(rs, QStringLiteral("CondActs")) ||
                    entry.numeric != textOf(rs, QStringLiteral("NumericCondActs"));
    return entry;
}

// The keyword entries that the fix would change, and a line for each that
// cannot be compiled.
struct KeywordEntries {
    int changes = 0;
    QStringList failures;
};
KeywordEntries keywordEntries(UpgradeSession& s, const QString& where) {
    KeywordEntries found;
    s.db.OpenTable(tbl::ProcessTables, kAll, where, kEntryOrderSortingFew);
    for (db::Recordset& rs = s.db.rsProcessTables; !rs.Eof(); rs.MoveNext()) {
        const auto compiled = compileKeywordEntry(s, rs);
        if (!compiled)
            found.failures << FormatLine(QStringLiteral("%s4! !%s3! !%a10! !%a10! !%a"),
                                         {rs.Fields(QStringLiteral("canum")).Value(),
                                          rs.Fields(QStringLiteral("estype")).Value(),
                                          rs.Fields(QStringLiteral("w1")).Value(),
                                          rs.Fields(QStringLiteral("w2")).Value(),
                                          rs.Fields(QStringLiteral("CondActs")).Value()});
        else if (compiled->changes)
            ++found.changes;
    }
    return found;
}

QString uncompiledReport(const QStringList& failures) {
    return QStringLiteral("The process-table entries below still hold the location words NOTCR, "
                          "WORN, CARRIED or HERE in their compiled condacts, and cannot be "
                          "compiled again: each names a condact that the condact definitions "
                          "lack. Correct them in the authoring tool. This report is shown "
                          "once.\r\n\r\n") +
           failures.join(QStringLiteral("\r\n"));
}

// Whether an entry of the definitions file's table tree has a free number,
// and which name holds the number it gives Characters.
struct TreeEntries {
    bool anyFree = false;
    int16_t charactersNumber = 0;
    QString charactersHeld;
};
TreeEntries treeEntries(UpgradeSession& s) {
    TreeEntries found;
    for (const definitions::TreeEntry& entry : Definitions(s).tree) {
        db::Recordset& rs =
            open(s, tbl::Databases, QStringLiteral("dbnum=?"), {Variant(entry.number)});
        if (rs.Eof()) {
            found.anyFree = true;
            continue;
        }
        if (entry.data.dbName == QLatin1String("Characters")) {
            found.charactersNumber = entry.number;
            found.charactersHeld =
                QLatin1Char('"') + textOf(rs, QStringLiteral("DBName")) + QLatin1Char('"');
        }
    }
    return found;
}

// What the tests of corrections 4, 11, 14, 18 and 21 keep for their fixes.
// Every run tests every correction before any fix, so each test sets its
// own value afresh before its fix can read it.
struct KeptFindings {
    int duplicateCount = 0;
    std::array<std::array<bool, 3>, 6> lineDelims{};
    bool fontsWrong = false;
    bool oldChrFound = false;
    bool invalidDescription = false;
};

// The prompt of system message 16 asks for ENTER. The fix replaces "any
// key" as written, in small letters; "Any Key" is the author's own wording
// and nothing to correct.
CorrectionWork anyKeyPromptSaysEnter() {
    const QString anyKey = QStringLiteral("smsgnum=16 and instr(smsgmsg, 'any key') > 0");
    return {[=](UpgradeSession& s) { return anyRow(s, tbl::SystemMessages, anyKey); },
            [=](UpgradeSession& s) {
                db::Recordset& rs = open(s, tbl::SystemMessages, anyKey);
                if (rs.Eof()) return;
                QString text = textOf(rs, QStringLiteral("smsgmsg"));
                text.replace(QStringLiteral("any key"), QStringLiteral("ENTER"));
                rs.Fields(QStringLiteral("smsgmsg")) = Variant(text);
                rs.Update();
            }};
}

// A row of the field dictionary that repeats the one before it goes.
CorrectionWork duplicateDictionaryRows(const std::shared_ptr<KeptFindings>& kept) {
    return {[kept](UpgradeSession& s) {
                kept->duplicateCount = walkDuplicates(s, false);
                return kept->duplicateCount > 0;
            },
            [kept](UpgradeSession& s) {
                if (kept->duplicateCount > 0) walkDuplicates(s, true);
            }};
}

// The listed text and binary columns take the empty text. Pending only for
// a dictionary that lists no text column by type; the fix checks every
// listed column whenever the loop reaches it.
CorrectionWork textColumnsTakeTheEmptyText() {
    return {[](UpgradeSession& s) {
                if (anyRow(s, tbl::Tables,
                           QStringLiteral("fieldtype='adlongvarwchar' or fieldtype='advarwchar'")))
                    return false;
                return !columnsWithoutZeroLength(s).empty();
            },
            [](UpgradeSession& s) {
                for (const auto& [table, column] : columnsWithoutZeroLength(s))
                    s.db.cnAdv.SetAllowZeroLength(table, column, true);
            }};
}

// Line breaks in the descriptions become the line marker, in each table
// whose first row shows them, for the kinds of break that row holds.
CorrectionWork lineBreaksAsLineMarkers(const std::shared_ptr<KeptFindings>& kept) {
    return {[kept](UpgradeSession& s) {
                bool found = false;
                for (std::size_t p = 0; p < kLineTables.size(); ++p) {
                    kept->lineDelims[p] = {};
                    // Only the first row in the table's order is looked
                    // at: the same statement, stopped after that row.
                    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, kDef);
                    db::Recordset rs;
                    rs.Open(
                        s.db.StatementFor(kLineTables[p].number, kDef, std::nullopt, std::nullopt) +
                            QStringLiteral(" limit 1"),
                        s.db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly);
                    if (rs.Eof()) continue;
                    const QString text = textOf(rs, QString::fromLatin1(kLineTables[p].column));
                    for (std::size_t k = 0; k < kDelimiters.size(); ++k)
                        if (text.contains(kDelimiters[k])) {
                            kept->lineDelims[p][k] = true;
                            found = true;
                        }
                }
                return found;
            },
            [kept](UpgradeSession& s) {
                for (std::size_t p = 0; p < kLineTables.size(); ++p) {
                    const auto& marks = kept->lineDelims[p];
                    if (!marks[0] && !marks[1] && !marks[2]) continue;
                    const QString column = QString::fromLatin1(kLineTables[p].column);
                    db::Recordset& rs = openWhole(s, kLineTables[p].number);
                    for (; !rs.Eof(); rs.MoveNext()) {
                        bool changed = false;
                        for (std::size_t k = 0; k < kDelimiters.size(); ++k) {
                            if (!marks[k]) continue;
                            QString text = textOf(rs, column);
                            if (!text.contains(kDelimiters[k])) continue;
                            text.replace(kDelimiters[k], QString(kCurChr));
                            rs.Fields(column) = Variant(text);
                            changed = true;
                        }
                        if (changed) rs.Update();
                    }
                }
            }};
}

// The adventure's font and size name rows of Codes, and its paper and ink
// are colours of the palette, the ink one of the first eight.
CorrectionWork adventureFontAndColours(const std::shared_ptr<KeptFindings>& kept) {
    return {[kept](UpgradeSession& s) {
                kept->fontsWrong = fontsWrong(s);
                return kept->fontsWrong;
            },
            [kept](UpgradeSession& s) {
                if (kept->fontsWrong) fixFonts(s);
            }};
}

// Only the old formatting actions go, by number and name: an adventure's
// own action under one of those numbers stays. BOLD at its old number
// tells that they are there; a BOLD under another number is the
// adventure's own, and nothing goes.
CorrectionWork oldFormattingActions() {
    const QString oldFormatting = QStringLiteral(
        "canum>=284 and canum<=287 and caname in ('BOLD', 'ITALIC', 'UNDLINE', 'FONT')");
    return {[](UpgradeSession& s) { return OldFormattingActionsGo(s); },
            [=](UpgradeSession& s) {
                if (!OldFormattingActionsGo(s)) return;
                db::Recordset& rs = open(s, tbl::CondActs, oldFormatting);
                // Deleting the last row leaves nothing to move on to.
                while (!rs.Eof()) {
                    rs.Delete();
                    if (!rs.Eof()) rs.MoveNext();
                }
            }};
}

// The old line marker in a description becomes the current one.
CorrectionWork oldLineMarkers(const std::shared_ptr<KeptFindings>& kept) {
    return {[kept](UpgradeSession& s) {
                kept->oldChrFound = false;
                for (const OldMarkerTable& t : oldMarkerTables())
                    if (anyOldMarker(s, t)) {
                        kept->oldChrFound = true;
                        break;
                    }
                return kept->oldChrFound;
            },
            [kept](UpgradeSession& s) {
                if (!kept->oldChrFound) return;
                for (const OldMarkerTable& t : oldMarkerTables()) {
                    db::Recordset& rs = openRowsWithOldMarker(s, t);
                    for (; !rs.Eof(); rs.MoveNext()) {
                        for (const char* c : t.columns) {
                            const QString column = QString::fromLatin1(c);
                            QString text = textOf(rs, column);
                            if (!text.contains(kOldChr)) continue;
                            text.replace(kOldChr, kCurChr);
                            rs.Fields(column) = Variant(text);
                        }
                        rs.Update();
                    }
                }
            }};
}

// The descriptions that do not meet the mark-up's rules are listed for the
// author in a report.
CorrectionWork invalidDescriptionsReport(const std::shared_ptr<KeptFindings>& kept) {
    return {[kept](UpgradeSession& s) {
                kept->invalidDescription = false;
                // Built at the first text that needs the closer look.
                std::unique_ptr<DescriptionChecker> checker;
                auto invalid = [&](const QString& text, bool tagsAllowed) {
                    if (plainlyValid(text)) return false;
                    if (!checker) checker = std::make_unique<DescriptionChecker>(s);
                    return checker->anyLineInvalid(text, tagsAllowed);
                };
                if (const TextPass* pass = textPass(s)) {
                    for (const DescriptionTable& t : describedTables())
                        for (const QStringList& row : pass->closerLook.at(t.number))
                            for (const QString& text : row)
                                if (invalid(text, t.tagsAllowed)) {
                                    kept->invalidDescription = true;
                                    return true;
                                }
                    return false;
                }
                for (const DescriptionTable& t : describedTables()) {
                    QStringList columns, needLook;
                    for (const char* c : t.columns) {
                        columns << QString::fromLatin1(c);
                        needLook << QStringLiteral("not vostry_plain_description(%1)")
                                        .arg(QString::fromLatin1(c));
                    }
                    // Only the rows with a text that needs the closer look, in
                    // their order.
                    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, kDef);
                    if (RegisterTextScans(s.db.cnAdv))
                        s.db.OpenTable(t.number, columns.join(QStringLiteral(", ")),
                                       needLook.join(QStringLiteral(" or ")));
                    else
                        s.db.OpenTable(t.number, columns.join(QStringLiteral(", ")));
                    db::Recordset& rs = s.db.Recordset(t.number);
                    for (; !rs.Eof(); rs.MoveNext())
                        for (const QString& c : columns)
                            if (invalid(textOf(rs, c), t.tagsAllowed)) {
                                kept->invalidDescription = true;
                                return true;
                            }
                }
                return false;
            },
            [kept](UpgradeSession& s) {
                if (!kept->invalidDescription) return;
                DescriptionChecker checker(s);
                QString text = reportHeading();
                for (const DescriptionTable& t : describedTables()) {
                    db::Recordset& rs = openWhole(s, t.number);
                    for (; !rs.Eof(); rs.MoveNext())
                        for (const char* c : t.columns)
                            if (checker.anyWordInvalid(textOf(rs, QString::fromLatin1(c)),
                                                       t.tagsAllowed))
                                AppendLine(
                                    text,
                                    QStringLiteral("%1 %2 field %3")
                                        .arg(QString::fromLatin1(t.label),
                                             rs.Fields(QString::fromLatin1(t.key)).Value().CStr(),
                                             QString::fromLatin1(c)));
                }
                s.startUp.strStatusText = text;
                s.windows.ShowStatus(s.db, QStringLiteral("Description Errors"), text);
            }};
}

// The table tree gets the entries of the definitions file it lacks, and
// with them Characters. Pending while the tree has no Characters entry and
// an entry of the definitions file can still be added; where the entry's number holds
// another (the author renamed it), the author is told once.
CorrectionWork charactersTreeEntry() {
    auto noCharacters = [](UpgradeSession& s) {
        return !hasRow(s, tbl::Databases, QStringLiteral("dbname='Characters'"));
    };
    return {[noCharacters](UpgradeSession& s) {
                if (!noCharacters(s)) return false;
                TreeEntries entries;
                try {
                    entries = treeEntries(s);
                } catch (const RuntimeError&) {
                    return true; // the fix says what is wrong with the file
                }
                return entries.anyFree || !AlreadyReported(s, 22, entries.charactersHeld);
            },
            [noCharacters](UpgradeSession& s) {
                if (!noCharacters(s)) return;
                addMissingTreeEntries(s);
                if (!noCharacters(s)) return;
                const TreeEntries entries = treeEntries(s);
                if (AlreadyReported(s, 22, entries.charactersHeld)) return;
                ReportOnce(s, 22, entries.charactersHeld, QStringLiteral("Table Tree Entry In Use"),
                           QStringLiteral("The table tree of the adventure has no entry named "
                                          "Characters, and it cannot be added: %1. Rename that "
                                          "entry back to Characters, or give it another number, in "
                                          "the authoring tool. This report is shown once.")
                               .arg(entries.charactersHeld.isEmpty()
                                        ? QStringLiteral("the definitions file lists no such entry")
                                        : QStringLiteral("number %1, which the definitions file "
                                                         "gives it, is used by the entry %2")
                                              .arg(entries.charactersNumber)
                                              .arg(entries.charactersHeld)));
            }};
}

// The special font sizes: codes 128 to 144, each only where free.
CorrectionWork specialFontSizes() {
    auto noSpecialSizes = [](UpgradeSession& s) {
        return !anyRow(s, tbl::Codes, QStringLiteral("codenum>127"));
    };
    return {noSpecialSizes, [noSpecialSizes](UpgradeSession& s) {
                if (!noSpecialSizes(s)) return;
                using definitions::kFirstSpecialSizeCode;
                const auto& sizes = definitions::kSpecialFontSizes;
                for (std::size_t i = 0; i < std::size(sizes); ++i) {
                    const int16_t code = static_cast<int16_t>(kFirstSpecialSizeCode + i);
                    db::Recordset& rs =
                        open(s, tbl::Codes, QStringLiteral("codenum=?"), {Variant(code)});
                    if (!rs.Eof()) continue;
                    rs.AddNew();
                    rs.Fields(QStringLiteral("codenum")) = Variant::FromInteger(code);
                    rs.Fields(QStringLiteral("voicename")) = Variant("");
                    rs.Fields(QStringLiteral("FontName")) = Variant("");
                    rs.Fields(QStringLiteral("FontSize")) = Variant::FromInteger(sizes[i]);
                    rs.Update();
                }
            }};
}

// Numeric streams that still hold location keywords: the text is
// compiled again with the keywords as numbers. A text naming a condact
// the table lacks cannot be compiled; it is left as it is and the rest
// go on.
CorrectionWork locationKeywordsInNumericStreams() {
    const QString keywords = QStringLiteral(
        "numericcondacts like '%NOTCR%' or numericcondacts like '%WORN%' or numericcondacts "
        "like '%CARRIED%' or numericcondacts like '%HERE%'");
    // The test asks the same with one scan of each stream's bytes, without
    // the text conversion of each row that the patterns cost; where the
    // database refuses the scan, with its own letter classes (no other
    // character folds to one of these letters).
    const QString keywordsByScan = QStringLiteral("vostry_holds_location_keyword(numericcondacts)");
    const QString keywordsByGlob = QStringLiteral(
        "numericcondacts glob '*[Nn][Oo][Tt][Cc][Rr]*' or numericcondacts glob "
        "'*[Ww][Oo][Rr][Nn]*' or numericcondacts glob '*[Cc][Aa][Rr][Rr][Ii][Ee][Dd]*' or "
        "numericcondacts glob '*[Hh][Ee][Rr][Ee]*'");
    // Pending where the compiled text would differ from the stored one, or
    // where an entry cannot be compiled (it names a condact the table lacks)
    // and the author has not been told yet.
    return {[=](UpgradeSession& s) {
                if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, kDef);
                const KeywordEntries entries = keywordEntries(
                    s, RegisterTextScans(s.db.cnAdv) ? keywordsByScan : keywordsByGlob);
                return entries.changes > 0 ||
                       (!entries.failures.isEmpty() &&
                        !AlreadyReported(s, 8, entries.failures.join(QStringLiteral("\r\n"))));
            },
            [=](UpgradeSession& s) {
                for (db::Recordset& rs = open(s, tbl::ProcessTables, keywords); !rs.Eof();
                     rs.MoveNext()) {
                    const auto compiled = compileKeywordEntry(s, rs);
                    if (!compiled || !compiled->changes) continue;
                    rs.Fields(QStringLiteral("CondActs")) = Variant(compiled->text);
                    rs.Fields(QStringLiteral("NumericCondActs")) = Variant(compiled->numeric);
                    rs.Update();
                }
                const KeywordEntries entries = keywordEntries(s, keywords);
                const QString finding = entries.failures.join(QStringLiteral("\r\n"));
                if (entries.failures.isEmpty() || AlreadyReported(s, 8, finding)) return;
                ReportOnce(s, 8, finding, QStringLiteral("CondActs Not Compiled"),
                           uncompiledReport(entries.failures));
            }};
}

// An adventure of unknown type asks the player for it. The type window
// stores the player's choice, so the adventure is asked once and then
// plays.
CorrectionWork adventureTypeChosen() {
    auto unknownType = [](UpgradeSession& s) {
        return hasRow(s, tbl::Adventure, QStringLiteral("adventype = 'Unknwn'"));
    };
    return {unknownType, [unknownType](UpgradeSession& s) {
                if (unknownType(s)) s.windows.ShowSetup(s.db);
            }};
}

// A correction that keeps only its test (flags 260, 261 and 267 missing):
// with no fix of its own it can change nothing, so it is never pending, and
// a file without those flags opens without the window.
CorrectionWork testedOnly() {
    return {[](UpgradeSession&) { return false; }, {}};
}

// PUTO takes a location.
CorrectionWork putoTakesALocation() {
    return changeFirstDefinition("PUTO", "caparam1", 4, 1);
}

// The dictionary names tables 14 and 15 as they are called now.
CorrectionWork packageTableName() {
    return renameDictionaryTable(14, "DataBases", "Package");
}
CorrectionWork procDescTableName() {
    return renameDictionaryTable(15, "Messages", "ProcDesc");
}

// The newer attribute actions, each where the adventure lacks it.
CorrectionWork fntSizeAction() {
    return addWhenNameMissing(15, "FNTSIZE", {{283, "FNTSIZE", "FntSize", 24, " "}});
}
CorrectionWork brightAction() {
    return addWhenNameMissing(19, "BRIGHT", {{284, "BRIGHT", "Bright", 1, ""}});
}
CorrectionWork flashInverseOverActions() {
    return addWhenNameMissing(23, "OVER",
                              {{285, "FLASH", "Flash", 1, ""},
                               {286, "INVERSE", "Inverse", 1, ""},
                               {287, "OVER", "Over", 1, ""}});
}

// CHARSET takes the character sets 0 to 4, PAPER the colours 0 to 15.
CorrectionWork charsetUpToFour() {
    return changeFirstDefinition("CHARSET", "camaxval1", 255, 4);
}
CorrectionWork paperUpToFifteen() {
    return changeFirstDefinition("PAPER", "camaxval1", 7, 15);
}

} // namespace

std::map<int, CorrectionWork> CorrectionWork1To25() {
    auto kept = std::make_shared<KeptFindings>();
    return {
        {1, putoTakesALocation()},
        {2, anyKeyPromptSaysEnter()},
        {4, duplicateDictionaryRows(kept)},
        {5, packageTableName()},
        {6, procDescTableName()},
        {7, textColumnsTakeTheEmptyText()},
        {8, locationKeywordsInNumericStreams()},
        {10, testedOnly()},
        {11, lineBreaksAsLineMarkers(kept)},
        {12, testedOnly()},
        {13, testedOnly()},
        {14, adventureFontAndColours(kept)},
        {15, fntSizeAction()},
        {16, charsetUpToFour()},
        {17, oldFormattingActions()},
        {18, oldLineMarkers(kept)},
        {19, brightAction()},
        {20, paperUpToFifteen()},
        {21, invalidDescriptionsReport(kept)},
        {22, charactersTreeEntry()},
        {23, flashInverseOverActions()},
        {24, specialFontSizes()},
        {25, adventureTypeChosen()},
    };
}

} // namespace vostry::upgrade
