// SPDX-License-Identifier: MIT
// The reading of the definitions file into its model: every line read once,
// in the file's order, each value parsed into the kind of the column it
// goes to and checked against what the engine knows. The only reader of the
// file.
#include "upgrade/definitions/definitions_model.h"

#include "data/condact_catalog.h"
#include "data/schema.h"
#include "data/table_access.h"
#include "platform/quoted_extract.h"
#include "platform/runtime.h"
#include "upgrade/definitions/definitions_parts.h"
#include "upgrade/definitions/definitions_reader.h"
#include "upgrade/tools/upgrade_tools.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace vostry::definitions {
namespace {

// Turns the text of a definitions file into a DefinitionsModel and refuses it, with section and
// line, at the first thing that does not fit. ParseDefinitions sets up a DefinitionsReader and a
// Parser. The Parser reads the header, gathers each section whole into a SectionLines, then hands
// it to the method for its marker, which parses, checks and appends to the model.
// CheckDefinitionsComplete is a separate pass over a finished model and finds what is absent,
// which parsing does not notice. The remaining functions look things up in the model and tie
// errors raised while storing values back to the line they came from.
const QString kEnd = QStringLiteral("::END");
const QString kInfo = QStringLiteral("::INFO");
const QString kBar = QStringLiteral("|");
const QString kFileError = QStringLiteral("Definitions file ");
// What every error of the file tells the player to do: the adventure is
// not at fault.
const QString kWhatToDo = QStringLiteral(" Mend the definitions file, or reinstall it.");

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString failure(const QString& file, const Place& at, const QString& what) {
    // One substitution pass: a "%" in the path or in a value stays as it is.
    return kFileError +
           QStringLiteral("%1, section %2, line %3: %4.")
               .arg(quoted(file), quoted(at.section), QString::number(at.line), what) +
           kWhatToDo;
}

[[noreturn]] void refuse(const QString& file, const Place& at, const QString& what) {
    // The kind DefinitionsFile, not the error number, is what IsFileError looks at, so a refusal
    // raised without it would be taken for an ordinary error and wrapped a second time by
    // refuseStored.
    Raise(err::TypeMismatch, failure(file, at, what), ErrorKind::DefinitionsFile);
}

// ---- what the engine knows ----

// The header's keys.
const QString kDelimiterKey = QStringLiteral("Delimiter");
const QString kExportVersionKey = QStringLiteral("ExportVersion");

// Every type name the field dictionary uses, as it writes them.
struct TypeName {
    const char* name;
    db::JetType type;
};
// The names are in lower case because a section whose types may be written in any case has its
// type name lowered before the comparison; the other sections must match these spellings as they
// stand.
constexpr TypeName kTypeNames[] = {
    {"adsmallint", db::JetType::SmallInt},
    {"adinteger", db::JetType::Integer},
    {"addate", db::JetType::Date},
    {"adboolean", db::JetType::Boolean},
    {"adunsignedtinyint", db::JetType::UnsignedTinyInt},
    {"advarwchar", db::JetType::VarWChar},
    {"adlongvarwchar", db::JetType::LongVarWChar},
    {"adlongvarbinary", db::JetType::LongVarBinary},
};

// The mark-up tags of codes 0 to 15, as the printer acts on them by code:
// the tag's name (the same in both dialects), whether it takes a value (0
// none, 1 always, 2 where given) and the kind of that value (CH a
// character, CO a colour, SE a character set, FO a font size). Codes from
// 16 on are no tags.
struct KnownTag {
    const char* name;
    int16_t param;
    const char* value;
};
// The position in the array is the tag's code: codes() indexes it with the code itself. A tag
// inserted in the middle would shift every later one, and the size check below would not tell a
// wrong order.
constexpr KnownTag kTags[] = {
    {"char", 1, "CH"},    {"ink", 2, "CO"},   {"ctab", 0, ""},    {"over", 0, ""},
    {"noover", 0, ""},    {"flash", 0, ""},   {"noflash", 0, ""}, {"bright", 0, ""},
    {"nobright", 0, ""},  {"font", 2, "SE"},  {"size", 2, "FO"},  {"inverse", 0, ""},
    {"noinverse", 0, ""}, {"paper", 2, "CO"}, {"center", 0, ""},  {"tab", 0, ""},
};
static_assert(std::size(kTags) == kLastTagCode - kFirstTagCode + 1);

// The kinds of flags.
const QStringList kFlagKinds = {QStringLiteral("System"), QStringLiteral("User")};

// The data sections, and the columns of their data lines in the order of
// the fields.
const QString kFlags = QStringLiteral("::ZUNFLAGS");
const QString kCondacts = QStringLiteral("::ZUNCONDACT");
const QString kTree = QStringLiteral("::ZUNDATABASE");
const QString kCodes = QStringLiteral("::ZUNCODES");
const QString kCommands = QStringLiteral("::ZUNCOMMANDS");
const QString kCharacters = QStringLiteral("::ZUNCHARACTERS");
const QString kAdventure = QStringLiteral("::ZUNADVENTURE");
// This list copies the marker constants, so it must stay below them: objects at namespace scope in
// one source file are initialised from top to bottom. Parser::section accepts these markers next
// to the column sections, and CheckDefinitionsComplete requires each of them. A new entry here
// also needs its own branch in section(), or it would fall through to adventureRecord.
const QStringList kDataSections = {kFlags,    kCondacts,   kTree,     kCodes,
                                   kCommands, kCharacters, kAdventure};

// ---- values ----

std::optional<int32_t> wholeNumber(const QString& text, int32_t min, int32_t max) {
    // The pattern is stricter than the conversion after it, which would let blanks around the
    // number pass. Ten digits always fit the 64-bit value, so the range check sees the true
    // number: "+7" gives 7, while "40000" against a 16-bit range and "" both give nullopt.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]{1,10}$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < min || value > max) return std::nullopt;
    return static_cast<int32_t>(value);
}

QString numberRange(int32_t min, int32_t max) {
    return QStringLiteral("a whole number from %1 to %2")
        .arg(QString::number(min), QString::number(max));
}

// The lines of one section, read whole, with what refuses one of them.
class SectionLines {
  public:
    // The marker's place gives both the section name for every later message and the line used
    // when the section as a whole is at fault.
    SectionLines(const QString& file, Place marker) : file_(file), marker_(std::move(marker)) {}

    const Place& Marker() const { return marker_; }
    Place At(int line) const { return {marker_.section, line}; }
    // Being noreturn, it lets callers go on without an else: after a failed check the code below
    // may rely on the condition, and functions may end on a Fail without a return.
    [[noreturn]] void Fail(int line, const QString& what) const { refuse(file_, At(line), what); }

    struct Line {
        int number;
        QString text;
    };
    std::vector<Line> lines;

    // The line's fields, which must be `count`; `what` names the line.
    QStringList Fields(const Line& line, int count, const char* what) const {
        // Empty fields count and there is no escape for the bar, so a line with n bars has n + 1
        // fields: "a||b" has three. A text that itself holds a bar therefore shows up as a wrong
        // count.
        const QStringList fields = line.text.split(kBar);
        if (fields.size() != count)
            Fail(line.number, QStringLiteral("%1 has %2 fields, not %3")
                                  .arg(QLatin1String(what), QString::number(fields.size()),
                                       QString::number(count)));
        return fields;
    }
    // `field` counts from 0 and serves only the message. The result lies within min and max, which
    // is why callers may narrow it to 16 bits or a byte without another check.
    int32_t Number(const Line& line, int field, const QString& text, int32_t min,
                   int32_t max) const {
        const auto value = wholeNumber(text, min, max);
        if (!value)
            Fail(line.number,
                 QStringLiteral("field %1 (%2) is not %3")
                     .arg(QString::number(field), ShownValue(text), numberRange(min, max)));
        return *value;
    }
    // A line "/" and a number, as an entry of the table tree or a flag
    // begins.
    int16_t EntryNumber(const Line& line, const char* what) const {
        // The form is tested before the slash is cut off, so mid(1) drops nothing but that slash.
        // "/15" gives 15; "15", "/ 15" and "/40000" are refused, the last by the 16-bit range.
        static const QRegularExpression form(QStringLiteral("^/[+-]?[0-9]{1,10}$"));
        const auto value = form.match(line.text).hasMatch()
                               ? wholeNumber(line.text.mid(1), INT16_MIN, INT16_MAX)
                               : std::nullopt;
        if (!value)
            Fail(line.number, QStringLiteral("%1 begins with a line \"/\" and its number, %2, "
                                             "not %3")
                                  .arg(QLatin1String(what), numberRange(INT16_MIN, INT16_MAX),
                                       ShownValue(line.text)));
        return static_cast<int16_t>(*value);
    }
    // The value of a field for a column of the engine's layout.
    Variant Value(const Line& line, int field, const QString& text,
                  const db::ColumnDef& column) const {
        // The kind of Variant made here must agree with the C++ type of the row's member, which
        // take() checks afterwards. Both SmallInt and UnsignedTinyInt come out as a 16-bit
        // Integer, so their members are int16_t; Integer comes out as Long and goes to int32_t.
        switch (column.type) {
        case db::JetType::SmallInt:
            return Variant::FromInteger(
                static_cast<int16_t>(Number(line, field, text, INT16_MIN, INT16_MAX)));
        case db::JetType::Integer:
            return Variant::FromLong(Number(line, field, text, INT32_MIN, INT32_MAX));
        case db::JetType::UnsignedTinyInt:
            return Variant::FromInteger(static_cast<int16_t>(Number(line, field, text, 0, 255)));
        case db::JetType::Boolean:
            // The match is exact, so "true" or "1" is refused instead of being read as some
            // default.
            if (text == QLatin1String("True")) return Variant(true);
            if (text == QLatin1String("False")) return Variant(false);
            Fail(line.number, QStringLiteral("field %1 (%2) is not \"True\" or \"False\"")
                                  .arg(QString::number(field), ShownValue(text)));
        default:
            // All other column types, dates and binary among them, keep the field's text unparsed,
            // so their member has to be a QString.
            return Variant(text);
        }
    }
    // Reads a data line into `row`: its fields, in the order of the row's
    // shape, each parsed into the kind of the column it goes to; where
    // `keyed`, its first field is the row's number, which the stages take
    // as a 16-bit number whatever the column.
    template <typename Row>
    void Read(const Line& line, Row& row, const char* what, bool keyed = false) const {
        // The shape is the single source for the number of fields, their order and their columns.
        // A field added to a row's shape changes at once what count Fields demands here and what
        // Values and lineHolding see by position.
        const auto& shape = LineShape<Row>::fields;
        const QStringList fields = Fields(line, static_cast<int>(std::size(shape)), what);
        for (int f = 0; f < fields.size(); ++f) {
            const LineField<Row>& field = shape[f];
            // The table's column decides the parsing, not the member. Only field 0 of a keyed row
            // departs from that: even where its column is a 32-bit one, the number must fit 16
            // bits.
            const Variant value =
                keyed && f == 0
                    ? Variant::FromInteger(
                          static_cast<int16_t>(Number(line, 0, fields[0], INT16_MIN, INT16_MAX)))
                    : Value(line, f, fields[f],
                            EngineColumn(LineShape<Row>::table, QLatin1String(field.column)));
            // The shape holds a pointer to member that may be of several types. The visit picks
            // the one stored, and overloading then picks the matching take(): a pointer to an
            // int16_t member leads to the first of them, and a 32-bit value offered to it is
            // refused by requireKind, not cut down.
            std::visit([&](auto member) { take(row.*member, value, field.column); }, field.member);
        }
    }

  private:
    // A parsed value into the member that holds it, which is of the kind
    // the column's value takes.
    static void take(int16_t& to, const Variant& v, const char* column) {
        requireKind(v, Variant::Type::Integer, column);
        to = v.CInt();
    }
    static void take(int32_t& to, const Variant& v, const char* column) {
        requireKind(v, Variant::Type::Long, column);
        to = v.CLng();
    }
    static void take(bool& to, const Variant& v, const char* column) {
        requireKind(v, Variant::Type::Boolean, column);
        to = v.CBool();
    }
    static void take(QString& to, const Variant& v, const char* column) {
        requireKind(v, Variant::Type::String, column);
        to = v.CStr();
    }
    static void requireKind(const Variant& v, Variant::Type kind, const char* column) {
        // A mismatch here means that the engine's layout and the row's struct disagree, which no
        // edit of the definitions file can cure. It is therefore raised as a ProviderFailure with
        // no place in the file.
        if (v.VarType() != kind)
            Raise(err::ProviderFailure, QStringLiteral("The definitions model keeps the column %1 "
                                                       "in a member of another kind.")
                                            .arg(QLatin1String(column)));
    }

    QString file_;
    Place marker_;
};

using Line = SectionLines::Line;

class Parser {
  public:
    // Both arguments are kept by reference and must outlive the parser. The model is filled as the
    // parsing goes, so after an exception it is only partly filled.
    Parser(DefinitionsReader& reader, DefinitionsModel& model) : r_(reader), m_(model) {}

    // The header has to come first, since it takes the lines up to its "::END"; after that every
    // call of section() takes one section from its marker to its "::END", which leaves the reader
    // between sections each time the loop asks for the end.
    void Run() {
        m_.header.encoding = r_.Mode();
        header();
        while (!r_.AtEnd())
            section();
    }

  private:
    [[noreturn]] void fail(const Place& at, const QString& what) const {
        refuse(m_.path, at, what);
    }

    // ---- the header ----

    // No value of the file holds a NUL character: a text would keep it, and
    // be cut short wherever it is shown.
    void refuseNul(const Place& at, const QString& line) const {
        // The message counts the bars in front of the NUL, which gives the field's number from 0:
        // in "a|b" followed by a NUL, one bar stands before it, so field 1 is named. A line
        // without bars is field 0 throughout.
        const qsizetype nul = line.indexOf(QChar(0));
        if (nul < 0) return;
        fail(at, QStringLiteral("field %1 holds a NUL character, which no value of the file may "
                                "hold")
                     .arg(line.left(nul).count(kBar)));
    }

    void header() {
        refuseNul({kInfo, 1}, m_.header.encoding);
        const QString first = r_.ReadLine(QStringLiteral("the line \"::INFO\" of its header"));
        refuseNul({kInfo, r_.LineNumber()}, first);
        if (first != kInfo)
            fail({kInfo, r_.LineNumber()},
                 QStringLiteral("the header begins with a line \"::INFO\" after the encoding "
                                "line, not %1")
                     .arg(ShownValue(first)));
        std::map<QString, int> seen;
        for (;;) {
            const QString line = r_.ReadLine(QStringLiteral("the \"::END\" of its header"));
            const Place at{kInfo, r_.LineNumber()};
            refuseNul(at, line);
            // The end must be tested before the check for "::" below, because "::END" begins with
            // it too and would otherwise be refused as a stray marker.
            if (line == kEnd) break;
            if (line.startsWith(QLatin1String("::")))
                fail(at, QStringLiteral("the line %1 stands in the header, which ends with a "
                                        "line \"::END\"")
                             .arg(ShownValue(line)));
            // The first "=" divides the line, so the value may hold further ones, while the key
            // cannot. Blanks are not trimmed: "Delimiter =|" has the key "Delimiter " and is
            // refused as unknown.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0)
                fail(at, QStringLiteral("a header line is a key, \"=\" and its value, not %1")
                             .arg(ShownValue(line)));
            const QString key = line.left(equals), value = line.mid(equals + 1);
            if (key != kDelimiterKey && key != kExportVersionKey)
                fail(at, QStringLiteral("the engine knows no header key %1; it knows "
                                        "\"Delimiter\" and \"ExportVersion\"")
                             .arg(ShownValue(key)));
            if (const auto it = seen.find(key); it != seen.end())
                fail(at, QStringLiteral("the key %1 is given twice (first at line %2)")
                             .arg(quoted(key), QString::number(it->second)));
            seen[key] = at.line;
            if (key == kDelimiterKey && value != kBar)
                fail(at, QStringLiteral("the delimiter is %1; the engine reads the fields of "
                                        "every data line at \"|\", so the header must say "
                                        "\"Delimiter=|\"")
                             .arg(ShownValue(value)));
            if (key == kExportVersionKey) {
                // "2", "1.20" and "1.20.3" pass; an empty value, "1." and "1.2b" do not. The five
                // digits allowed for each part also keep it within a 32-bit number.
                static const QRegularExpression version(
                    QStringLiteral("^[0-9]{1,5}(\\.[0-9]{1,5})*$"));
                if (!version.match(value).hasMatch())
                    fail(at, QStringLiteral("the export version %1 is not a version: numbers "
                                            "joined by \".\"")
                                 .arg(ShownValue(value)));
                m_.header.exportVersion = value;
                // The place is kept with the value so that a later refusal of the version can
                // point to its line.
                m_.header.exportVersionAt = at;
            }
        }
        // Whether a key was given is asked of `seen`, not of the stored value, and only once
        // "::END" has been read, since the keys may come in either order. The line named is that
        // of the "::END".
        for (const QString& key : {kDelimiterKey, kExportVersionKey})
            if (!seen.count(key))
                fail({kInfo, r_.LineNumber()},
                     QStringLiteral("the header has no key %1, which the upgrade needs")
                         .arg(quoted(key)));
    }

    // ---- sections ----

    void section() {
        const QString marker = r_.ReadLine();
        const int markerLine = r_.LineNumber();
        // Until the marker is known to be one, the line is reported under the section before it,
        // or under the header for the first section.
        refuseNul({previous_, markerLine}, marker);
        // A lone "::END" has the form of a marker and is excluded by name; otherwise it would be
        // reported as an unknown section called "::END".
        if (!marker.startsWith(QLatin1String("::")) || marker == kEnd)
            fail({previous_, markerLine},
                 QStringLiteral("the line %1 stands after the \"::END\" of the section, outside "
                                "any section")
                     .arg(ShownValue(marker)));
        // Set before the section is read, so that the next call can name this one if a stray line
        // follows its end.
        previous_ = marker;
        const Place at{marker, markerLine};
        // A marker belongs to a column section or to a data section, and a null table from here on
        // means the latter. The dispatch further down relies on this check: its last branch takes
        // whatever is left as the adventure record.
        const ColumnSectionTable* table = columnSectionTable(marker);
        if (!table && !kDataSections.contains(marker))
            fail(at, QStringLiteral("the engine knows no section %1").arg(quoted(marker)));
        // Two sections of one marker would add their rows one after the other, and the checks for
        // repeated keys, which start afresh with each section, would not see it.
        if (const auto it = seenSections_.find(marker); it != seenSections_.end())
            fail(at, QStringLiteral("the section stands twice in the file (first at line %1)")
                         .arg(it->second));
        seenSections_[marker] = markerLine;

        // The whole section is collected before any of it is interpreted. The methods for entries
        // of two or three lines can thus look ahead by index, and a missing "::END" is reported
        // before any fault in the content.
        SectionLines s(m_.path, at);
        const QString context = QStringLiteral("the \"::END\" of section %1").arg(quoted(marker));
        for (;;) {
            const QString line = r_.ReadLine(context);
            refuseNul(s.At(r_.LineNumber()), line);
            // As in the header, the end is tested before the refusal of other lines that begin
            // with "::"; otherwise no section could be closed.
            if (line == kEnd) break;
            if (line.startsWith(QLatin1String("::")))
                s.Fail(r_.LineNumber(), QStringLiteral("the line %1 stands inside the section, "
                                                       "which ends with a line \"::END\"")
                                            .arg(ShownValue(line)));
            // No line of any section is empty.
            if (line.isEmpty())
                s.Fail(r_.LineNumber(), QStringLiteral("the line is empty; no section holds an "
                                                       "empty line"));
            // The reader's line number is stored with the text because it cannot be worked out
            // again later: by the time a line is parsed, the reader has moved on to the end of the
            // section.
            s.lines.push_back({r_.LineNumber(), line});
        }
        m_.sections.push_back(at);
        if (table)
            columnSection(s, *table);
        else if (marker == kFlags)
            flags(s);
        else if (marker == kCondacts)
            condacts(s);
        else if (marker == kTree)
            tree(s);
        else if (marker == kCodes)
            codes(s);
        else if (marker == kCommands)
            commands(s);
        else if (marker == kCharacters)
            characters(s);
        else
            adventureRecord(s);
    }

    // The column section of a marker ("::ZUN" + word + "DB"); nullptr for
    // any other marker.
    static const ColumnSectionTable* columnSectionTable(const QString& marker) {
        // The word "tables" makes "::ZUNTABLESDB". The suffix keeps the pairs apart: the columns
        // of the flags stand under "::ZUNFLAGSDB", the flags themselves under "::ZUNFLAGS". The
        // comparison is exact, so a marker in lower case is unknown.
        for (const ColumnSectionTable& t : ColumnSectionTables())
            if (marker == QStringLiteral("::ZUN%1DB").arg(QString::fromLatin1(t.word).toUpper()))
                return &t;
        return nullptr;
    }

    // A key the section gives twice.
    template <typename Key>
    static void once(const SectionLines& s, std::map<Key, int>& seen, const Key& key, int line,
                     const QString& what) {
        // The map belongs to the caller and has to live as long as one section or record is read.
        // Unlike repeated(), this refuses the second mention even when it is the same.
        if (const auto it = seen.find(key); it != seen.end())
            s.Fail(line, QStringLiteral("%1 is given twice (first at line %2)")
                             .arg(what, QString::number(it->second)));
        seen[key] = line;
    }

    // Whether a row of that key stood before. A row the section repeats
    // word for word is passed over (the first one counts); one that gives
    // the key again with other values is refused.
    template <typename Key>
    static bool repeated(const SectionLines& s, std::map<Key, std::pair<int, QString>>& seen,
                         const Key& key, int line, const QString& text, const QString& what) {
        // The caller gives the text that counts as the row's content, and that text is compared,
        // not the parsed values. A second row "+5|..." after "5|..." has the same key but another
        // text and is refused, although it means the same number.
        const auto it = seen.find(key);
        if (it == seen.end()) {
            seen[key] = {line, text};
            return false;
        }
        // True tells the caller to drop the row. The stored line stays that of the first one, so a
        // later conflict names the row that was kept.
        if (it->second.second == text) return true;
        s.Fail(line, QStringLiteral("%1 is given again, otherwise than at line %2")
                         .arg(what, QString::number(it->second.first)));
    }

    // ---- column sections ----

    void columnSection(const SectionLines& s, const ColumnSectionTable& use) {
        const schema::TableSchema* t = &EngineTable(use.table);
        // The section is built locally and joins the model only when all its lines have passed.
        ColumnSection section{s.Marker(), use.table, {}};
        std::map<QString, int> names;
        for (const Line& line : s.lines) {
            // Field 0 is the name, 1 the type, 2 the size; the fields listed by ColumnSettings()
            // are checked in the loop below. All 22 texts are also kept in the line as they stand
            // in the file.
            const QStringList fields = s.Fields(line, 22, "a column definition");
            const QString& name = fields[0];
            if (name.isEmpty()) s.Fail(line.number, QStringLiteral("the column has no name"));
            // Lowered because ColumnSection::Find ignores case: "Name" and "name" would be two
            // entries of which it could reach only the first.
            once(s, names, name.toLower(), line.number,
                 QStringLiteral("the column %1").arg(quoted(name)));
            std::optional<db::JetType> type;
            const QString typeName = use.typesAnyCase ? fields[1].toLower() : fields[1];
            // `type` stays empty if no name matches, and the check below turns that into a
            // refusal, so `*type` further down always has a value.
            for (const TypeName& n : kTypeNames)
                if (typeName == QLatin1String(n.name)) type = n.type;
            if (!type)
                s.Fail(line.number, QStringLiteral("field 1 (%1) is no type name the field "
                                                   "dictionary knows")
                                        .arg(ShownValue(fields[1])));
            ColumnLine c{s.At(line.number), {}, fields[1], fields};
            const db::ColumnDef* known = t->FindColumn(name);
            // A column the engine knows takes the engine's spelling of its name, whatever case the
            // file uses. One it does not know is kept under the file's name and is not refused;
            // there is simply nothing to compare it with, so Holds() is not asked.
            c.column = {known ? known->name : name, *type, size(s, line, fields[2]), false};
            // The declaration may differ from the engine's, as long as Holds() accepts it.
            // Refusing here stops the upgrade before a table is built from a column that cannot
            // take its values.
            if (known && !Holds(c.column, *known))
                s.Fail(line.number,
                       QStringLiteral("it declares the column \"%1\" as %2, which cannot hold "
                                      "what the engine keeps in it (%3)")
                           .arg(c.column.name, upgrade::DeclarationText(c.column),
                                upgrade::DeclarationText(*known)));
            // The column of the Tables table that takes a setting decides what may stand in the
            // field: a byte column needs a number from 0 to 255, a column of size 1 needs "Y" or
            // "N". A setting whose column is neither is kept without a check.
            for (const ColumnSetting& setting : ColumnSettings()) {
                const QString& value = fields[setting.field];
                const db::ColumnDef& target =
                    EngineColumn(tbl::Tables, QLatin1String(setting.column));
                if (target.type == db::JetType::UnsignedTinyInt) {
                    // Called for its check alone; the number is dropped, and the line keeps the
                    // field as text.
                    s.Number(line, setting.field, value, 0, 255);
                } else if (target.size == 1 && value != QLatin1String("Y") &&
                           value != QLatin1String("N")) {
                    s.Fail(line.number, QStringLiteral("field %1 (%2), the setting %3, is not "
                                                       "\"Y\" or \"N\"")
                                            .arg(QString::number(setting.field), ShownValue(value),
                                                 quoted(QLatin1String(setting.column))));
                }
            }
            section.lines.push_back(std::move(c));
        }
        m_.columnSections.push_back(std::move(section));
    }

    // Field 2 of a column definition, its size: a number from 0 to 32767,
    // rounded as a 16-bit column rounds the text written into it ("30.0" is
    // 30, "0.0" no size).
    static int size(const SectionLines& s, const Line& line, const QString& text) {
        bool ok = false;
        // The C locale makes "." the decimal point whatever the player's system uses. Blanks
        // around the number are accepted here, unlike in wholeNumber.
        const double value = QLocale::c().toDouble(text.trimmed(), &ok);
        // Halves go to the even number.
        const double whole = ok ? std::nearbyint(value) : -1;
        // The range is tested after rounding, so "32767.4" passes as 32767 and "32767.5" becomes
        // 32768 and fails. Written as a negated test, it also turns away a value that is not a
        // number, for which every comparison is false.
        if (!ok || !(whole >= 0 && whole <= std::numeric_limits<int16_t>::max()))
            s.Fail(line.number, QStringLiteral("field 2 (%1) is not a size from 0 to %2")
                                    .arg(ShownValue(text),
                                         QString::number(std::numeric_limits<int16_t>::max())));
        return static_cast<int>(whole);
    }

    // ---- data sections ----

    // Three lines a flag: "/" and its number; its kind, use, modification
    // code and change mark; its description.
    void flags(const SectionLines& s) {
        std::map<int16_t, std::pair<int, QString>> numbers;
        const auto& lines = s.lines;
        // The step of three relies on each entry being complete. The checks inside the loop stop
        // at the first entry that is not, so the following ones are never read out of step. An
        // empty section is accepted here; CheckDefinitionsComplete asks for the flags that must
        // exist.
        for (std::size_t i = 0; i < lines.size(); i += 3) {
            FlagEntry flag;
            flag.number = s.EntryNumber(lines[i], "a flag");
            flag.numberAt = s.At(lines[i].number);
            if (i + 1 >= lines.size())
                s.Fail(lines[i].number, QStringLiteral("the flag has no data line"));
            // The reference stays valid because the section's lines are not changed while they are
            // parsed. Read() fills the four fields of the second line; the number and the
            // description come from the lines around it.
            const Line& data = lines[i + 1];
            s.Read(data, flag, "a flag's data line");
            flag.dataAt = s.At(data.number);
            if (!kFlagKinds.contains(flag.kind))
                s.Fail(data.number, QStringLiteral("field 0 (%1) is no kind of flag the engine "
                                                   "knows: \"System\" or \"User\"")
                                        .arg(ShownValue(flag.kind)));
            if (i + 2 >= lines.size())
                s.Fail(data.number, QStringLiteral("the flag has no description line"));
            const Line& description = lines[i + 2];
            // If a description were left out, the next flag's "/" line would stand in its place
            // and every later entry would shift by one line. The ban on a leading "/" catches that
            // at the entry where it happens.
            if (description.text.isEmpty() || description.text.startsWith(QLatin1Char('/')))
                s.Fail(description.number,
                       QStringLiteral("the flag's description line is %1; a flag is described "
                                      "by a text that does not begin with \"/\"")
                           .arg(description.text.isEmpty() ? QStringLiteral("empty")
                                                           : ShownValue(description.text)));
            flag.descriptionAt = s.At(description.number);
            flag.description = description.text;
            // Data line and description are compared together, with a line break marking where one
            // ends. The "/" line is left out, so "/58" and "/+58" count as the same flag. This
            // comes after the checks, so even a repeated entry must be well formed.
            if (repeated(s, numbers, flag.number, lines[i].number,
                         data.text + QLatin1Char('\n') + description.text,
                         QStringLiteral("the flag %1").arg(flag.number)))
                continue;
            // The file's order is kept, and it matters: CheckDefinitionsComplete looks at the
            // flags that stand after flag 59.
            m_.flags.push_back(std::move(flag));
        }
    }

    // The lines of a section that each describe a row keyed by their first
    // field (`what` names such a line, `row` one row), parsed; a row the
    // section repeats word for word is passed over.
    template <typename Row>
    static std::vector<std::pair<const Line*, Row>>
    keyedRows(const SectionLines& s, int16_t Row::*number, const char* what, const char* row) {
        // The pointers lead into the section's own vector of lines, so the result must not outlive
        // `s` and its lines must stay as they are. The callers use both within a single call.
        std::vector<std::pair<const Line*, Row>> rows;
        std::map<int16_t, std::pair<int, QString>> keys;
        for (const Line& line : s.lines) {
            Row parsed;
            parsed.at = s.At(line.number);
            // `true` marks field 0 as the key, read as a 16-bit number to suit the int16_t member
            // that `number` points to.
            s.Read(line, parsed, what, true);
            const int16_t key = parsed.*number;
            if (!repeated(s, keys, key, line.number, line.text,
                          QStringLiteral("the %1 %2").arg(QLatin1String(row)).arg(key)))
                rows.emplace_back(&line, std::move(parsed));
        }
        return rows;
    }

    // Refuses a row whose fields say otherwise than the engine knows:
    // `describe` says what it knows of the field, given what it expects.
    template <typename Row, typename Describe>
    static void requireKnown(const SectionLines& s, const Line& line, const Row& row,
                             const std::vector<std::pair<int, Variant>>& known,
                             Describe&& describe) {
        // A field's number is also its index in Values(row), which follows the same order as the
        // data line, so the numbers in `known` are those of the file's fields.
        const std::vector<ColumnValue> values = Values(row);
        for (const auto& [field, value] : known) {
            // Both sides are compared as text, so a count expected as a Long and held as an
            // Integer still agree. For texts the comparison is exact, upper and lower case
            // included.
            const QString given = values[field].value.CStr();
            if (given != value.CStr())
                s.Fail(line.number,
                       QStringLiteral("field %1 (%2) %3")
                           .arg(QString::number(field), ShownValue(given), describe(value.CStr())));
        }
    }

    void condacts(const SectionLines& s) {
        // The rows come from a temporary that the loop keeps alive to its end, which is why each
        // may be moved into the model once it has passed.
        for (auto& [line, row] : keyedRows(s, &CondactLine::caNum, "a condact line", "condact")) {
            const int16_t number = row.caNum;
            const CondActDef* def = FindCondAct(number);
            // The definition must exist before the comparison, which reads all its expected values
            // through this pointer. Field 0 needs no check of its own there, as it was the key of
            // the lookup.
            if (!def)
                s.Fail(line->number,
                       QStringLiteral("the engine knows no condact numbered %1").arg(number));
            // What the engine's own catalogue says of it.
            requireKnown(s, *line, row,
                         {{1, Variant(def->IsCondition() ? QStringLiteral("Condition")
                                                         : QStringLiteral("Action"))},
                          {2, Variant(QLatin1String(def->name))},
                          {3, Variant(QLatin1String(def->subName))},
                          {4, Variant::FromInteger(def->paramCount)},
                          {5, Variant::FromInteger(static_cast<int16_t>(def->kind1))},
                          {6, Variant::FromInteger(def->max1)},
                          {7, Variant::FromInteger(static_cast<int16_t>(def->kind2))},
                          {8, Variant::FromInteger(def->max2)}},
                         [&](const QString& expected) {
                             return QStringLiteral("is not what the engine knows of the condact "
                                                   "%1 (%2): %3")
                                 .arg(QString::number(number), QLatin1String(def->name),
                                      quoted(expected));
                         });
            // Fields after 8 are not compared with anything and go into the model as the file
            // gives them; the number in field 0 is already proved by the lookup.
            m_.condacts.push_back(std::move(row));
        }
    }

    // Two lines an entry: "/" and the table's number, then the columns of
    // Databases after dbnum.
    void tree(const SectionLines& s) {
        std::map<int16_t, std::pair<int, QString>> numbers;
        const auto& lines = s.lines;
        // Two lines make an entry here, so a lost data line is noticed either as the section's end
        // or because the next "/" line does not read as the columns of Databases.
        for (std::size_t i = 0; i < lines.size(); i += 2) {
            TreeEntry entry;
            entry.number = s.EntryNumber(lines[i], "an entry of the table tree");
            entry.numberAt = s.At(lines[i].number);
            const schema::TableSchema* table = schema::FindTable(entry.number);
            if (!table)
                s.Fail(lines[i].number,
                       QStringLiteral("the engine knows no table numbered %1").arg(entry.number));
            if (i + 1 >= lines.size())
                s.Fail(lines[i].number, QStringLiteral("the entry has no data line"));
            const Line& data = lines[i + 1];
            entry.data.at = s.At(data.number);
            s.Read(data, entry.data, "an entry's data line");
            // Number and name must belong together exactly, which catches an entry whose "/" line
            // and data line come from different tables although each is valid by itself.
            if (entry.data.dbName != table->name)
                s.Fail(data.number, QStringLiteral("field 0 (%1) is not the name of the table "
                                                   "numbered %2, %3")
                                        .arg(ShownValue(entry.data.dbName),
                                             QString::number(entry.number), quoted(table->name)));
            if (repeated(s, numbers, entry.number, lines[i].number, data.text,
                         QStringLiteral("the entry %1").arg(entry.number)))
                continue;
            m_.tree.push_back(std::move(entry));
        }
    }

    void codes(const SectionLines& s) {
        for (auto& [line, row] : keyedRows(s, &CodeLine::codeNum, "a code line", "code")) {
            const int16_t code = row.codeNum;
            // This test guards the index into kTags on the lines below: a code outside the range,
            // negative ones included, must not reach the array.
            const bool isTag = code >= kFirstTagCode && code <= kLastTagCode;
            // A code that is no tag is held to this blank entry, so it must have empty names, the
            // parameter 0 and an empty kind. Code 1 must give "ink" in fields 4 and 5, 2 in field
            // 6 and "CO" in field 7; code 16 must give empty texts and 0 there.
            const KnownTag none{"", 0, ""};
            const KnownTag& known = isTag ? kTags[code] : none;
            requireKnown(s, *line, row,
                         {{4, Variant(QLatin1String(known.name))},
                          {5, Variant(QLatin1String(known.name))},
                          {6, Variant::FromLong(known.param)},
                          {7, Variant(QLatin1String(known.value))}},
                         [&](const QString& expected) {
                             return isTag ? QStringLiteral("is not what the engine knows of the "
                                                           "mark-up tag of code %1: %2")
                                                .arg(QString::number(code), quoted(expected))
                                          : QStringLiteral("is given for code %1, which is no "
                                                           "mark-up tag: the engine's tags are "
                                                           "codes 0 to 15")
                                                .arg(code);
                         });
            m_.codes.push_back(std::move(row));
        }
    }

    // The engine acts on no command (they are the authoring tool's drawing
    // commands) and holds no list of them: which commands the file lists,
    // and their names, are the file's to give, as the characters and the
    // voices of the codes are.
    void commands(const SectionLines& s) {
        // Number and repetition are checked by keyedRows; beyond that a command needs only a name,
        // since there is no catalogue to hold it against.
        for (auto& [line, row] : keyedRows(s, &CommandLine::coNum, "a command line", "command")) {
            if (row.coName.isEmpty())
                s.Fail(line->number, QStringLiteral("the command has no name"));
            m_.commands.push_back(std::move(row));
        }
    }

    void characters(const SectionLines& s) {
        std::map<int32_t, std::pair<int, QString>> keys;
        for (const Line& line : s.lines) {
            // These lines are split and parsed here and not through Read(), because eight of the
            // fields are hexadecimal bytes that go into one array.
            const QStringList fields = s.Fields(line, 11, "a character line");
            CharacterLine c;
            c.at = s.At(line.number);
            // A key is the set times 1000 plus the character, which a
            // 16-bit key holds for the sets up to 32.
            c.set = static_cast<int16_t>(s.Number(line, 0, fields[0], 0, 32));
            // A character below 1000 keeps the keys of different sets apart: set 1, character 5
            // gives 1005. The largest key is 32 * 1000 + 255 = 32255, still within 32767, while
            // set 33 would begin at 33000.
            c.character = static_cast<int16_t>(s.Number(line, 1, fields[1], 0, 255));
            c.setName = fields[2];
            for (int f = 3; f <= 10; ++f) {
                static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,2}$"));
                if (!hex.match(fields[f]).hasMatch())
                    s.Fail(line.number,
                           QStringLiteral("field %1 (%2) is not a byte in hexadecimal, 00 to FF")
                               .arg(QString::number(f), ShownValue(fields[f])));
                // Fields 3 to 10 fill rows 0 to 7. The pattern above allows at most two digits, so
                // the conversion cannot fail and the value fits the byte: "FF" gives 255, "A"
                // gives 10.
                c.rows[f - 3] = static_cast<uint8_t>(fields[f].toInt(nullptr, 16));
            }
            // The texts of the lines are compared, so a second line that writes "0a" for "0A" is
            // refused as a different one.
            if (repeated(s, keys, c.Key(), line.number, line.text,
                         QStringLiteral("the character %1 of set %2")
                             .arg(QString::number(c.character), QString::number(c.set))))
                continue;
            m_.characters.push_back(std::move(c));
        }
    }

    // A line naming columns of the adventure row, then a line of their
    // values; level 43 takes the sort settings from it.
    void adventureRecord(const SectionLines& s) {
        AdventureRecord& record = m_.adventure;
        // With too many lines the third is named, with too few the marker, as there may be no line
        // to point to. Below this check, both indexes are valid.
        if (s.lines.size() != 2)
            s.Fail(s.lines.size() > 2 ? s.lines[2].number : s.Marker().line,
                   QStringLiteral("the adventure record is two lines, the names of its fields "
                                  "and their values"));
        const Line& names = s.lines[0];
        const Line& values = s.lines[1];
        record.namesAt = s.At(names.number);
        record.valuesAt = s.At(values.number);
        const QStringList fieldNames = names.text.split(kBar);
        const schema::TableSchema* adventure = &EngineTable(tbl::Adventure);
        std::map<QString, int> seen;
        for (int f = 0; f < fieldNames.size(); ++f) {
            const QString& name = fieldNames[f];
            // The lookup alone is not enough: the name found must also equal the one given, so a
            // spelling in another case is refused. That is why the check for repeats below needs
            // no lowering.
            const db::ColumnDef* column = adventure->FindColumn(name);
            if (!column || column->name != name)
                s.Fail(names.number, QStringLiteral("field %1 (%2) names no column of the "
                                                    "adventure row that the engine knows")
                                         .arg(QString::number(f), ShownValue(name)));
            once(s, seen, name, names.number, QStringLiteral("the field %1").arg(quoted(name)));
        }
        // The sort settings are found by position, so each must stand at its fixed place in the
        // names line, in the order of kSortSettings. A name moved elsewhere would make the value
        // of another column pass for an order.
        for (int i = 0; i < static_cast<int>(std::size(kSortSettings)); ++i) {
            const int f = kFirstSortField + i;
            const QLatin1String sort(kSortSettings[i].column);
            // value(f) gives an empty text beyond the end of the list, so a names line that stops
            // too early is refused here and not read out of bounds.
            if (fieldNames.value(f) != sort)
                s.Fail(names.number,
                       QStringLiteral("field %1 of the record names %2, not %3, "
                                      "which the upgrade stores")
                           .arg(QString::number(f), ShownValue(fieldNames.value(f)), quoted(sort)));
        }
        // Level 43 takes the sort settings from fields 25 to 29; a record
        // that ends before one gives the engine's own order for it.
        QStringList fieldValues = values.text.split(kBar);
        if (fieldValues.size() > fieldNames.size())
            s.Fail(values.number, QStringLiteral("the record has %1 values for %2 names")
                                      .arg(QString::number(fieldValues.size()),
                                           QString::number(fieldNames.size())));
        // After the padding there is a value for every name, so the loop below can index the sort
        // fields without a test. A missing value and an empty one mean the same from here on.
        while (fieldValues.size() < fieldNames.size())
            fieldValues << QString();
        for (int i = 0; i < static_cast<int>(std::size(kSortSettings)); ++i) {
            const SortSetting& sort = kSortSettings[i];
            const int f = kFirstSortField + i;
            // An order: columns of the table it orders, each perhaps with
            // its direction. Empty: the engine's own order.
            const QString& order = fieldValues[f];
            // sort.order is a pointer to a member of the record, so each turn of the loop writes
            // another text of it. The order is stored as the file writes it; the parsing below
            // only checks it.
            record.*sort.order = order;
            if (order.isEmpty()) continue;
            const schema::TableSchema* table = &EngineTable(sort.table);
            for (const QString& part : order.split(QLatin1Char(','))) {
                // Simplified first, so that blanks around a comma or between the words do not
                // produce empty words: in "Name  DESC, Number" the parts become "Name DESC" and
                // "Number".
                QStringList words = part.simplified().split(QLatin1Char(' '));
                // A direction is dropped only from a part of two words. A part "DESC" alone is
                // thus looked up as a column, and one of three words fails the test below.
                if (words.size() == 2 &&
                    (words[1].compare(QLatin1String("ASC"), Qt::CaseInsensitive) == 0 ||
                     words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0))
                    words.removeLast();
                if (words.size() != 1 || !table->FindColumn(words[0]))
                    s.Fail(values.number,
                           QStringLiteral("field %1 (%2) is no order of the table %3: each part "
                                          "names one of its columns")
                               .arg(QString::number(f), ShownValue(order), table->name));
            }
        }
    }

    DefinitionsReader& r_;
    DefinitionsModel& m_;
    // Starts as the header because a stray line before the first section follows the header's
    // "::END".
    QString previous_ = kInfo;
    std::map<QString, int> seenSections_;
};

} // namespace

// ---- messages ----

bool IsFileError(const RuntimeError& e) {
    // Tests the kind alone, so it also recognises an error that refuseStored raised under the
    // number of the original failure.
    return e.Kind() == ErrorKind::DefinitionsFile;
}

QString ShownValue(const QString& value) {
    // Values in messages go through this so that long or unprintable text from the file does not
    // spoil them. The quotes are put on last, outside the blanks added below, so that these can be
    // seen.
    QString shown = QuotedExtract(value);
    // A blank at either end is what is wrong with many a value ("Key "):
    // it stays in sight, as one blank, where the extract would drop it.
    const auto blank = [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control ||
               c.category() == QChar::Other_Format;
    };
    // An extract ending in "..." was shortened, so the value's last character is not the one
    // shown, and a blank after the dots would mislead. "Key " comes out as "Key " inside the
    // quotes, with its blank kept.
    if (!value.isEmpty() && !shown.isEmpty() && !shown.endsWith(QStringLiteral("..."))) {
        if (blank(value.front())) shown.prepend(QLatin1Char(' '));
        if (blank(value.back())) shown.append(QLatin1Char(' '));
    }
    return quoted(shown);
}

// ---- the model's parts ----

const schema::TableSchema& EngineTable(int table) {
    // For tables the code itself names, where a null result would be a disagreement with the
    // layout and not a fault of the file. It returns a reference so callers need no check; a
    // number read from the file is looked up with FindTable and refused with its line.
    if (const schema::TableSchema* t = schema::FindTable(table)) return *t;
    Raise(err::ProviderFailure,
          QStringLiteral("The definitions model names the table %1, which the engine's layout "
                         "lacks.")
              .arg(table));
}

const db::ColumnDef& EngineColumn(int table, const QString& column) {
    const schema::TableSchema& t = EngineTable(table);
    if (const db::ColumnDef* c = t.FindColumn(column)) return *c;
    Raise(err::ProviderFailure,
          QStringLiteral("The definitions model names the column %1 of the table %2, which the "
                         "engine's layout lacks.")
              .arg(column, t.name));
}

// Pairs the number of a field in a column definition with the column of the Tables table that
// takes it. Field 18 has no entry, so columnSection keeps its text without checking it. The names
// must exist in the layout, as EngineColumn raises an error otherwise.
const std::vector<ColumnSetting>& ColumnSettings() {
    static const std::vector<ColumnSetting> settings = {
        {3, "Search"},       {4, "See"},           {5, "Export"},      {6, "Expand"},
        {7, "AllowAdd"},     {8, "AllowAddBef"},   {9, "AllowDelete"}, {10, "AllowEdit"},
        {11, "AllowLoad"},   {12, "AllowSave"},    {13, "AllowPrint"}, {14, "AllowPrPre"},
        {15, "AllowKeyChg"}, {16, "AllowImpExp"},  {17, "AllowExp"},   {19, "WpbExp"},
        {20, "AltName"},     {21, "AllowChgSort"},
    };
    return settings;
}

// Joins a section's word to its table and to the columns it may leave out.
// CheckDefinitionsComplete excuses just the columns named here, so a column that a later level
// adds to the engine's layout must be listed, or files without it are refused. The vector is built
// once and its entries stay in place, so pointers to them can be kept during parsing.
const std::vector<ColumnSectionTable>& ColumnSectionTables() {
    // In the order in which a missing one is named.
    static const std::vector<ColumnSectionTable> tables = {
        // Level 12 rebuilds the dictionary from its section; the levels from
        // 19 on add the settings that came after.
        {"tables",
         tbl::Tables,
         {"AllowAdd", "AllowAddBef", "AllowDelete", "AllowEdit", "AllowLoad", "AllowSave",
          "AllowPrint", "AllowPrPre", "AllowKeyChg", "AllowImpExp", "AllowExp", "GridWidth",
          "WpbExp", "AltName", "AllowChgSort"},
         false},
        {"locations", tbl::Locations, {}},
        {"messages", tbl::Messages, {}},
        {"sounds", tbl::Sounds, {}},
        {"object", tbl::Objects, {}, false},
        // Level 18 rebuilds the adventure row's table; its switches, pictures,
        // sort settings and source come with later levels.
        {"adventure",
         tbl::Adventure,
         {"AdvenType", "Graphics", "Sound", "CharSets", "AdvPicGraphic", "DefPicGraphic",
          "GraphicsInDB", "GraphicsAdded", "OldAdvPicLoc", "OldDefPicLoc", "SortObjects",
          "SortVocabulary", "SortTables", "SortCondActs", "SortCommands", "Source"},
         false},
        {"processtables", tbl::ProcessTables, {}, false},
        {"sysmess", tbl::SystemMessages, {}, false},
        {"vocabulary", tbl::Vocabulary, {}, false},
        {"flags", tbl::Flags, {}},
        {"condact", tbl::CondActs, {}},
        {"database", tbl::Databases, {}},
        {"package", tbl::Package, {}},
        {"procdesc", tbl::ProcDesc, {}},
        {"header", tbl::Header, {}, false},
        {"system", tbl::System, {}},
        {"codes", tbl::Codes, {}},
        // Level 17 makes the table from its section; level 22 adds the
        // dialect flags.
        {"commands", tbl::Commands, {"Vostry", "Zun", "Tivek"}},
        {"characters", tbl::Characters, {}},
        {"pictures", tbl::Pictures, {}},
        {"templates", tbl::Templates, {}, false},
    };
    return tables;
}

// Copies the parsed columns in the file's order, including those the engine does not know.
std::vector<db::ColumnDef> ColumnSection::Layout() const {
    std::vector<db::ColumnDef> layout;
    for (const ColumnLine& line : lines)
        layout.push_back(line.column);
    return layout;
}

// The pointer leads into this section's lines and holds only as long as they are not changed. Null
// means that the file does not list the column.
const ColumnLine* ColumnSection::Find(const QString& name) const {
    for (const ColumnLine& line : lines)
        if (line.column.name.compare(name, Qt::CaseInsensitive) == 0) return &line;
    return nullptr;
}

QString CharacterLine::SetNumberText() const {
    return upgrade::FormatLine(QStringLiteral("SET !%z4"), {Variant::FromInteger(set)});
}

// The bytes are written in decimal with a blank between them: rows read from "00" and "FF" give "0
// 255".
QString CharacterLine::RowsText() const {
    QStringList numbers;
    for (const uint8_t row : rows)
        numbers << QString::number(row);
    return numbers.join(QLatin1Char(' '));
}

const ColumnSection* DefinitionsModel::FindColumns(int table) const {
    for (const ColumnSection& s : columnSections)
        if (s.table == table) return &s;
    return nullptr;
}

// For callers that know the section is there, as after CheckDefinitionsComplete has required its
// marker. Its absence is then an internal error; where it may be missing, FindColumns gives null
// instead.
const ColumnSection& DefinitionsModel::Columns(int table) const {
    if (const ColumnSection* s = FindColumns(table)) return *s;
    Raise(err::ProviderFailure,
          QStringLiteral("The definitions model has no column section of table %1.").arg(table));
}

const Place* DefinitionsModel::Section(const QString& marker) const {
    for (const Place& at : sections)
        if (at.section == marker) return &at;
    return nullptr;
}

namespace {

// Finds the file's line that a stored value came from, so that an error can point to it. Key and
// value must both agree: a row whose value was changed since it was read from the file is not
// blamed on the line.
template <typename Line>
const Place* lineHolding(const std::vector<Line>& lines, const Variant& key, const QString& column,
                         const Variant& value) {
    const auto& shape = LineShape<Line>::fields;
    int field = -1;
    for (int f = 0; f < static_cast<int>(std::size(shape)); ++f)
        if (column.compare(QLatin1String(shape[f].column), Qt::CaseInsensitive) == 0) field = f;
    // A column that is no field of the line cannot have come from it, so the caller gets no place.
    if (field < 0) return nullptr;
    for (const Line& line : lines) {
        const std::vector<ColumnValue> values = Values(line);
        try {
            // Field 0 is the key in each of the line kinds used here. Comparing as floating-point
            // numbers lets a 16-bit key of the file match a 32-bit one of the database.
            if (values[0].value.CDbl() != key.CDbl()) continue;
            const Variant& held = values[field].value;
            // Texts must be the same to the letter, other kinds are compared as numbers, and a
            // null value matches no line. A conversion that fails raises a RuntimeError, which the
            // handler below turns into "not this line", so the search goes on.
            const bool same = held.VarType() == Variant::Type::String
                                  ? !value.IsNull() && held.CStr() == value.CStr()
                                  : !value.IsNull() && held.CDbl() == value.CDbl();
            if (same) return &line.at;
        } catch (const RuntimeError&) {
            // A value of another kind is not the line's.
        }
    }
    return nullptr;
}

} // namespace

const Place* DefinitionsModel::LineHolding(int table, const Variant& key, const QString& column,
                                           const Variant& value) const {
    // A null key could not be converted to a number and names no row, so it is turned away before
    // any line is looked at.
    if (key.IsNull()) return nullptr;
    switch (table) {
    case tbl::Codes:
        return lineHolding(codes, key, column, value);
    case tbl::Commands:
        return lineHolding(commands, key, column, value);
    case tbl::CondActs:
        return lineHolding(condacts, key, column, value);
    // The other tables have no lines searchable by key here; their values are stored without a
    // place to name.
    default:
        return nullptr;
    }
}

void CopyValue(const DefinitionsModel* file, const ValueCopy& copy, db::Recordset& from,
               db::Recordset& to) {
    // Read once before anything is written, so the value looked up in the file is the very one
    // stored.
    const Variant value = from.Fields(QLatin1String(copy.fromColumn)).Value();
    auto set = [&] { to.Fields(QLatin1String(copy.toColumn)) = value; };
    // With no model, or with a value that no line holds, there is no origin and the assignment
    // runs plainly; an error then stays as the database raised it.
    const Place* origin =
        file ? file->LineHolding(copy.fromTable, from.Fields(QLatin1String(copy.key)).Value(),
                                 QLatin1String(copy.fromColumn), value)
             : nullptr;
    if (origin)
        file->OnLine(*origin, set);
    else
        set();
}

void DefinitionsModel::Refuse(const Place& at, const QString& what) const {
    refuse(path, at, what);
}

void DefinitionsModel::refuseStored(const Place& at, const RuntimeError& e) const {
    // An error that already names its place in the file passes on unchanged. Wrapping it again
    // would put one full message inside another.
    if (IsFileError(e)) throw e;
    // The value the database or a conversion refused came from this line.
    QString what =
        QStringLiteral("a value of the line cannot be stored: %1").arg(e.Description().trimmed());
    if (!e.Where().isEmpty()) what += QStringLiteral(" (at %1)").arg(e.Where());
    // failure() adds a period of its own, so those of the description go first: "Overflow."
    // becomes "Overflow". This runs after the place is appended, so it trims the end of the whole
    // text.
    while (what.endsWith(QLatin1Char('.')))
        what.chop(1);
    // The original number is kept, so code that looks at it still sees what went wrong, while the
    // new kind marks it as the file's.
    Raise(e.Number(), failure(path, at, what), ErrorKind::DefinitionsFile);
}

// ---- reading ----

std::shared_ptr<DefinitionsModel> ParseDefinitions(const QString& path,
                                                   const std::function<void()>& yield) {
    auto model = std::make_shared<DefinitionsModel>();
    model->path = path;
    // The date the refresh stores: the file's as it is read.
    model->date = QDateTime::fromSecsSinceEpoch(QFileInfo(path).lastModified().toSecsSinceEpoch());
    // Only the undoing of the file's encoding reads the run-time services;
    // neither the clock nor the random generator of the run is used.
    Runtime runtime;
    // The reader is given the run-time object, which is declared before it and so destroyed after
    // it. Both end with this function; the model that is returned holds texts and values of its
    // own.
    DefinitionsReader reader(runtime, path, yield);
    Parser(reader, *model).Run();
    // Taken after the run, when the reader stands at the end, so it is the number of the last
    // line. The message about a missing section uses it to say where the file ends.
    model->lineCount = reader.LineNumber();
    return model;
}

// Parsing refuses wrong lines but accepts a file that lacks whole sections or rows; this asks for
// what must be there. The order counts: sections come first, because the checks of single entries
// look up the place of their section without testing for null.
void CheckDefinitionsComplete(const DefinitionsModel& model) {
    auto section = [&](const QString& marker) { return model.Section(marker); };
    // A missing section has no line to point to, so the message is built here from the end of the
    // file and not through Refuse(). The error number differs as well, but the kind is the same,
    // so IsFileError holds for both.
    auto requireSection = [&](const QString& marker) {
        const Place* at = section(marker);
        if (!at)
            Raise(
                err::InputPastEndOfFile,
                kFileError +
                    QStringLiteral("%1 ends at line %2 without the section %3.")
                        .arg(quoted(model.path), QString::number(model.lineCount), quoted(marker)) +
                    kWhatToDo,
                ErrorKind::DefinitionsFile);
        return *at;
    };
    for (const ColumnSectionTable& t : ColumnSectionTables()) {
        requireSection(QStringLiteral("::ZUN%1DB").arg(QString::fromLatin1(t.word).toUpper()));
        // Columns() cannot fail here: the marker was just required, and section() stores the
        // columns of every such marker it accepts.
        const ColumnSection& found = model.Columns(t.table);
        if (found.lines.empty())
            model.Refuse(found.at, QStringLiteral("the section defines no column"));
        // Every column of the engine's layout that no later level adds.
        QStringList missing;
        for (const db::ColumnDef& c : EngineTable(t.table).columns) {
            bool later = false;
            for (const char* name : t.addedLater)
                later = later || c.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            // Missing names are gathered first, so that one message lists them all instead of one
            // at each attempt. A column marked as added later may still be in the file; it is just
            // not demanded.
            if (!later && !found.Find(c.name)) missing << quoted(c.name);
        }
        if (!missing.isEmpty())
            model.Refuse(found.at,
                         QStringLiteral("the section lists no column %1, which the engine needs "
                                        "in the table %2")
                             .arg(missing.join(QStringLiteral(", ")), EngineTable(t.table).name));
    }
    // Has to run before the calls of requireAll below, which dereference the place of their
    // section.
    for (const QString& marker : kDataSections)
        requireSection(marker);
    // The entries the stages and the adventure refer to; the first one
    // missing refuses the file at its section.
    struct Wanted {
        const char* one;
        const char* many;
        const char* why;
    };
    // `has` answers whether the model holds an entry of that number, so one function serves rows
    // of different types. The entries come from the engine's own lists, and extra ones in the file
    // are not objected to here.
    auto requireAll = [&](const QString& marker, const std::vector<int>& numbers, auto has,
                          const Wanted& what) {
        QStringList missing;
        for (const int n : numbers)
            if (!has(n)) missing << QString::number(n);
        if (missing.isEmpty()) return;
        // A message names a few.
        if (missing.size() > 8) missing = missing.mid(0, 8) << QStringLiteral("...");
        // The word is chosen by the length of the shortened list: one missing number takes the
        // singular. Ten missing ones appear as the first eight and "...", nine items, and take the
        // plural.
        model.Refuse(*section(marker),
                     QStringLiteral("the section has no %1 %2, which %3")
                         .arg(QLatin1String(missing.size() == 1 ? what.one : what.many),
                              missing.join(QStringLiteral(", ")), QLatin1String(what.why)));
    };
    // Level 6 and level 37 load the table tree from the file, and the tree
    // has an entry for every table of the engine (level 6 knows the tree is
    // there by its entry 15).
    std::vector<int> tables;
    for (const schema::TableSchema& t : schema::CurrentTables())
        tables.push_back(t.number);
    requireAll(kTree, tables,
               [&](int n) {
                   return std::any_of(model.tree.begin(), model.tree.end(),
                                      [n](const TreeEntry& e) { return e.number == n; });
               },
               {"entry for the table", "entries for the tables",
                "the table tree of every adventure lists"});
    // The codes of the engine's mark-up tags (its texts name them; code 0
    // is also the font the load reads) and of its special font sizes.
    std::vector<int> codes;
    for (int c = kFirstTagCode; c <= kLastTagCode; ++c)
        codes.push_back(c);
    // The position in kSpecialFontSizes gives the code: the first entry is kFirstSpecialSizeCode,
    // the next one more. A size added to that table makes its code compulsory here, and the range
    // written in the message below has to follow.
    for (int i = 0; i < static_cast<int>(std::size(kSpecialFontSizes)); ++i)
        codes.push_back(kFirstSpecialSizeCode + i);
    requireAll(
        kCodes, codes,
        [&](int n) {
            return std::any_of(model.codes.begin(), model.codes.end(),
                               [n](const CodeLine& c) { return c.codeNum == n; });
        },
        {"code", "codes",
         "the engine gives a meaning (its mark-up tags are codes 0 to 15, its special font sizes "
         "codes 128 to 144)"});
    // Every condact of the engine's catalogue: the refresh takes their
    // dialects and pages from the file.
    std::vector<int> condacts;
    // The parser has already refused condacts the engine does not know, so with this check the
    // file's list and the catalogue hold the same numbers.
    for (const CondActDef& c : kCondActs)
        condacts.push_back(c.number);
    requireAll(kCondacts, condacts,
               [&](int n) {
                   return std::any_of(model.condacts.begin(), model.condacts.end(),
                                      [n](const CondactLine& c) { return c.caNum == n; });
               },
               {"condact", "condacts", "the engine knows"});
    // The flags the corrections take by number, and the engine's flags
    // that the move of its flags adds after flag 59.
    std::vector<int> flags(std::begin(kFlagsTakenByNumber), std::end(kFlagsTakenByNumber));
    for (int f = kFirstEngineFlag; f <= kLastEngineFlag; ++f)
        flags.push_back(f);
    // Searches the flags in file order by number. Repeats were dropped while parsing, so at most
    // one flag can match.
    auto hasFlag = [&](int n) {
        return std::any_of(model.flags.begin(), model.flags.end(),
                           [n](const FlagEntry& f) { return f.number == n; });
    };
    requireAll(kFlags, flags, hasFlag,
               {"flag", "flags",
                "the corrections take from the file (flags 40, 58 and 59, and the engine's "
                "flags 1000 to 1024)"});
    // The move adds the flags the file lists after flag 59: only the
    // engine's own.
    const auto fiftyNine = std::find_if(model.flags.begin(), model.flags.end(),
                                        [](const FlagEntry& f) { return f.number == 59; });
    // Going on from the flag found is valid only because flag 59 was required just above;
    // kFlagsTakenByNumber must keep it. Flags before 59 may have any number. After it, 1000 to
    // 1024 are accepted and a flag 60, for example, is refused at its "/" line.
    for (auto it = fiftyNine + 1; it < model.flags.end(); ++it)
        if (it->number < kFirstEngineFlag || it->number > kLastEngineFlag)
            model.Refuse(it->numberAt,
                         QStringLiteral("the flag %1 stands after flag 59, where the file lists "
                                        "the engine's flags %2 to %3 that the move of its flags "
                                        "adds")
                             .arg(QString::number(it->number), QString::number(kFirstEngineFlag),
                                  QString::number(kLastEngineFlag)));
}

} // namespace vostry::definitions
