// SPDX-License-Identifier: MIT
// Every section of the shipped definitions file damaged in the ways a file
// is damaged (a name misspelt in several ways, an empty value, a value one
// past what its column holds, a missing field, a repeated key, a misspelt
// marker or "::END", an empty line, a section missing, a column line in the
// next section), used to open the lighthouse adventure as it was written at
// level 0 and at level 20: each open is refused with the adventure left
// byte for byte as it was, naming the file, the section and the line that
// holds the fault (or the section the file lacks), or it ends with every
// table as the open with the shipped file leaves it; and each adventure
// then opens with the shipped file and plays. A free text that the engine
// cannot know (a description, a voice's name) is damaged only past its
// column's size: any other text there is the file's to give. The cases are
// split into shards, each a test of its own that converts the adventure
// once and copies it for every case.
#include "damaged_opens.h"
#include "data/schema.h"
#include "upgrade/definitions/definitions_model.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace vostry;

namespace {

constexpr int kShards = 8;

using Lines = QList<QByteArray>;

struct Case {
    QString what;
    Lines lines;       // the damaged file
    QByteArray marker; // the section a refusal names
    int line;          // the line a refusal names; 0: the file lacks the section
};

// What a damaged field is: a name the engine knows, a True or False, a Y or
// N setting, or a value of another kind (only emptied or made too long).
enum Kind { Name = 1, Boolean = 2, YesNo = 4, Empty = 8 };

struct Field {
    int field;
    int kinds;
    QByteArray past;       // one past what its column holds ("": none)
    QByteArray wrong = {}; // another value the engine does not know
};

QByteArray text(int size) {
    return QByteArray(size, 'x');
}

// A name misspelt: a letter inserted, one dropped, two swapped, the first
// in the other case, a trailing blank.
std::vector<std::pair<const char*, QByteArray>> misspelt(const QByteArray& name, bool cases) {
    std::vector<std::pair<const char*, QByteArray>> out;
    const int mid = static_cast<int>(name.size() / 2);
    QByteArray inserted = name;
    inserted.insert(mid, 'q');
    out.emplace_back("a letter inserted", inserted);
    if (name.size() > 1) {
        QByteArray dropped = name;
        dropped.remove(mid, 1);
        out.emplace_back("a letter dropped", dropped);
        for (int k = 0; k + 1 < name.size(); ++k) {
            const int at = (std::max(mid - 1, 0) + k) % static_cast<int>(name.size() - 1);
            if (name[at] == name[at + 1]) continue;
            QByteArray swapped = name;
            std::swap(swapped[at], swapped[at + 1]);
            out.emplace_back("two letters swapped", swapped);
            break;
        }
    }
    if (cases && !name.isEmpty() && QChar::fromLatin1(name[0]).isLetter()) {
        QByteArray other = name;
        const QChar first = QChar::fromLatin1(name[0]);
        other[0] = (first.isUpper() ? first.toLower() : first.toUpper()).toLatin1();
        out.emplace_back("the first letter in the other case", other);
    }
    out.emplace_back("a trailing blank", name + ' ');
    return out;
}

class CaseList {
  public:
    explicit CaseList(const Lines& shipped) : shipped_(shipped) {}

    std::vector<Case> cases;

    int lineOf(const QByteArray& text) const {
        const qsizetype i = shipped_.indexOf(text);
        EXPECT_GE(i, 0) << text.toStdString();
        return static_cast<int>(i) + 1;
    }
    // The line of a section that equals `text`.
    int lineIn(const QByteArray& marker, const QByteArray& text) const {
        const qsizetype i = shipped_.indexOf(text, shipped_.indexOf(marker));
        EXPECT_GE(i, 0) << text.toStdString();
        return static_cast<int>(i) + 1;
    }
    int lineStarting(const QByteArray& start, const QByteArray& marker = "::INFO") const {
        for (int i = static_cast<int>(shipped_.indexOf(marker)); i < shipped_.size(); ++i)
            if (shipped_[i].startsWith(start)) return i + 1;
        ADD_FAILURE() << start.toStdString();
        return 0;
    }
    // The marker of the section that holds the line.
    QByteArray markerOf(int line) const {
        for (int i = line - 1; i >= 0; --i)
            if (shipped_[i].startsWith("::") && shipped_[i] != "::END") return shipped_[i];
        return "::INFO";
    }
    const QByteArray& at(int line) const { return shipped_[line - 1]; }

    // The file with lines from `line` on replaced: `count` lines by `with`.
    void add(const QString& what, int line, int count, const Lines& with, int faultLine,
             const QByteArray& marker = {}) {
        Lines lines = shipped_;
        for (int i = 0; i < count; ++i)
            lines.removeAt(line - 1);
        for (int i = 0; i < with.size(); ++i)
            lines.insert(line - 1 + i, with[i]);
        cases.push_back({what, lines, marker.isEmpty() ? markerOf(line) : marker, faultLine});
    }
    void replace(const QString& what, int line, const QByteArray& with) {
        add(what, line, 1, {with}, line);
    }
    void setField(const QString& what, int line, int field, const QByteArray& value) {
        QList<QByteArray> fields = at(line).split('|');
        fields[field] = value;
        replace(QStringLiteral("%1, field %2: %3").arg(what).arg(field).arg(QLatin1String(value)),
                line, fields.join('|'));
    }

    // The damage of one field of a data line.
    void field(const QString& what, int line, const Field& f, bool inOtherCase = true) {
        const QByteArray value = at(line).split('|')[f.field];
        if (f.kinds & Name)
            for (const auto& [how, name] : misspelt(value, inOtherCase))
                setField(what + QLatin1String(", ") + QLatin1String(how), line, f.field, name);
        if (f.kinds & Boolean)
            for (const QByteArray& b : {QByteArray("Ture"), QByteArray("true"), value + ' '})
                setField(what, line, f.field, b);
        if (f.kinds & YesNo)
            for (const QByteArray& yn : {QByteArray("YY"), QByteArray("y"), value + ' '})
                setField(what, line, f.field, yn);
        if (f.kinds & Empty) setField(what + QLatin1String(", empty"), line, f.field, "");
        if (!f.past.isEmpty()) setField(what + QLatin1String(", one past"), line, f.field, f.past);
        if (!f.wrong.isEmpty()) setField(what, line, f.field, f.wrong);
    }
    // An entry's line, "/" and its number: without the number, without the
    // "/", with a letter, and one past a 16-bit number.
    void entryLine(const QString& what, int line) {
        const QByteArray entry = at(line);
        replace(what + QLatin1String(" without its number"), line, "/");
        replace(what + QLatin1String(" without its \"/\""), line, entry.mid(1));
        replace(what + QLatin1String(" with a letter"), line, entry + "x");
        replace(what + QLatin1String(" one past"), line, "/32768");
    }
    // A data line: its fields, the line without its last field, and the
    // line again after itself, as it is (passed over) and otherwise.
    void dataLine(const QString& what, int line, const std::vector<Field>& fields,
                  bool repeat = true) {
        for (const Field& f : fields)
            field(what, line, f);
        const QByteArray& l = at(line);
        replace(what + QLatin1String(", its last field missing"), line, l.left(l.lastIndexOf('|')));
        if (!repeat) return;
        add(what + QLatin1String(", repeated"), line, 1, {l, l}, 0);
        cases.back().line = -1; // passed over: the open ends as the shipped file's
        QList<QByteArray> other = l.split('|');
        other.last() = other.last() + "9";
        add(what + QLatin1String(", repeated otherwise"), line, 1, {l, other.join('|')}, line + 1);
    }

  private:
    const Lines& shipped_;
};

std::vector<Case> allCases(const Lines& shipped) {
    CaseList c(shipped);

    // ---- the header ----
    for (const char* key : {"Delimiter", "ExportVersion"}) {
        const int line = c.lineStarting(QByteArray(key) + '=');
        const QByteArray value = c.at(line).mid(qstrlen(key) + 1);
        for (const auto& [how, name] : misspelt(key, true))
            c.replace(
                QStringLiteral("header key %1, %2").arg(QLatin1String(key), QLatin1String(how)),
                line, name + '=' + value);
        c.replace(QStringLiteral("%1 empty").arg(QLatin1String(key)), line, QByteArray(key) + '=');
        c.replace(QStringLiteral("%1 without \"=\"").arg(QLatin1String(key)), line, key);
        c.replace(QStringLiteral("%1 misspelt").arg(QLatin1String(key)), line,
                  QByteArray(key) + '=' + value + value.right(1) + 'x');
        c.add(QStringLiteral("%1 twice").arg(QLatin1String(key)), line, 1, {c.at(line), c.at(line)},
              line + 1);
    }
    c.replace("the export version one past its column's 10 characters",
              c.lineStarting("ExportVersion="), "ExportVersion=6.0.0.00000");

    // ---- the sections as a whole ----
    Lines markers;
    for (const QByteArray& line : shipped)
        if (line.startsWith("::") && line != "::END") markers << line;
    for (const QByteArray& marker : markers) {
        const int line = c.lineOf(marker);
        int end = line + 1;
        while (c.at(end) != "::END")
            ++end;
        // The header's refusal names its own marker; a section's names the
        // marker as the file writes it.
        const bool header = marker == "::INFO";
        for (const auto& [how, name] : misspelt(marker, false))
            c.add(QStringLiteral("marker %1, %2").arg(QLatin1String(marker), QLatin1String(how)),
                  line, 1, {name}, line, header ? marker : name);
        c.add(QStringLiteral("marker %1 in small letters").arg(QLatin1String(marker)), line, 1,
              {marker.toLower()}, line, header ? marker : marker.toLower());
        for (const QByteArray& wrong :
             {QByteArray("::ENDD"), QByteArray("::end"), QByteArray("::END "), QByteArray("::EDN")})
            c.add(QStringLiteral("the end of %1 as %2")
                      .arg(QLatin1String(marker), QLatin1String(wrong)),
                  end, 1, {wrong}, end, marker);
        c.add(QStringLiteral("an empty line in %1").arg(QLatin1String(marker)), line + 1, 0, {""},
              line + 1, marker);
        if (header) continue;
        c.add(QStringLiteral("%1 missing").arg(QLatin1String(marker)), line, end - line + 1, {}, 0,
              marker);
    }
    // The last line of each column section taken to the next section: it is
    // refused there, unless the table there has that column too (not listed
    // yet), and then the section it left lacks it.
    for (int i = 0; i + 1 < markers.size(); ++i) {
        if (!markers[i].endsWith("DB")) continue;
        const int next = c.lineOf(markers[i + 1]);
        const int last = next - 2;
        const QByteArray moved = c.at(last);
        const QString name = QString::fromLatin1(moved.left(moved.indexOf('|')));
        bool listed = false;
        for (int l = next + 1; c.at(l) != "::END"; ++l)
            listed = listed || QString::fromLatin1(c.at(l).left(c.at(l).indexOf('|')))
                                       .compare(name, Qt::CaseInsensitive) == 0;
        const schema::TableSchema* table = nullptr;
        for (const auto& t : definitions::ColumnSectionTables())
            if (markers[i + 1] == "::ZUN" + QByteArray(t.word).toUpper() + "DB")
                table = schema::FindTable(t.table);
        const bool taken = table && table->FindColumn(name) && !listed;
        c.add(QStringLiteral("%1's last column moved to %2")
                  .arg(QLatin1String(markers[i]), QLatin1String(markers[i + 1])),
              last, 3, {"::END", markers[i + 1], moved}, taken ? c.lineOf(markers[i]) : next,
              taken ? markers[i] : markers[i + 1]);
    }

    // ---- column sections: the first line of each, the last of some ----
    const QByteArray pastSize = "32768";
    for (const QByteArray& marker : markers) {
        if (!marker.endsWith("DB")) continue;
        const int first = c.lineOf(marker) + 1;
        const QString what = QString::fromLatin1(marker);
        // Level 17 keeps the type names of its three sections as written.
        const bool typesAsWritten = marker == "::ZUNCOMMANDSDB" || marker == "::ZUNCHARACTERSDB" ||
                                    marker == "::ZUNPICTURESDB";
        c.dataLine(what + QLatin1String(" column line"), first,
                   {{0, Name | Empty, {}},
                    {2, Empty, pastSize, "ten"},
                    {3, YesNo | Empty, {}},
                    {4, Empty, "256"},
                    {5, 0, "256"},
                    {19, 0, "256"},
                    {20, 0, text(256)},
                    {21, YesNo, {}}},
                   false);
        c.field(what + QLatin1String(" type name"), first, {1, Name | Empty, {}}, !typesAsWritten);
        c.add(what + QLatin1String(" column line twice"), first, 1, {c.at(first), c.at(first)},
              first + 1);
        int last = first;
        while (c.at(last + 1) != "::END")
            ++last;
        if (last > first) c.field(what + QLatin1String(" last column"), last, {0, Name, {}}, false);
    }

    // ---- the table tree ----
    for (const QByteArray& entry : {QByteArray("/1"), QByteArray("/15"), QByteArray("/33")}) {
        const int line = c.lineIn("::ZUNDATABASE", entry);
        const QString what = QStringLiteral("tree entry %1").arg(QLatin1String(entry));
        c.entryLine(what, line);
        c.dataLine(what, line + 1,
                   {{0, Name | Empty, {}},
                    {1, 0, text(256)},
                    {2, 0, text(256)},
                    {3, Empty, pastSize},
                    {4, 0, text(256)},
                    {5, 0, text(256)},
                    {6, 0, text(256)},
                    {7, 0, text(6)}},
                   false);
        c.add(what + QLatin1String(" repeated"), line, 2,
              {c.at(line), c.at(line + 1), c.at(line), c.at(line + 1)}, -1);
        c.add(what + QLatin1String(" repeated otherwise"), line, 2,
              {c.at(line), c.at(line + 1), c.at(line), c.at(line + 1) + "x"}, line + 2);
    }

    // ---- the codes: a tag with a value, a tag without, no tag ----
    for (const QByteArray& code : {QByteArray("1|"), QByteArray("3|"), QByteArray("20|")}) {
        const int line = c.lineStarting(code, "::ZUNCODES");
        const bool tag = code != "20|";
        c.dataLine(QStringLiteral("code %1").arg(QLatin1String(code.chopped(1))), line,
                   {{0, Empty, pastSize, "1x"},
                    {1, 0, text(256)},
                    {2, 0, text(256)},
                    {3, Empty, "2147483648"},
                    {4, tag ? Name | Empty : 0, {}, tag ? QByteArray() : "ink"},
                    {5, tag ? Name | Empty : 0, {}, tag ? QByteArray() : "ink"},
                    {6, Empty, "2147483648", "7"},
                    {7, code == "1|" ? Name | Empty : 0, "COO"}});
    }

    // ---- commands ----
    {
        const int line = c.lineStarting("1|PLOT|", "::ZUNCOMMANDS");
        c.dataLine("command 1", line,
                   {{0, Empty, pastSize, "1x"},
                    {1, Empty, text(256)},
                    {2, 0, text(256)},
                    {3, 0, text(256)},
                    {4, Empty, pastSize},
                    {14, Empty, pastSize},
                    {15, 0, text(256)},
                    {16, Boolean | Empty, {}},
                    {18, Boolean | Empty, {}}});
    }

    // ---- characters ----
    {
        const int line = c.lineStarting("1|33|", "::ZUNCHARACTERS");
        c.dataLine("character 33 of set 1", line,
                   {{0, Empty, "33", "1x"},
                    {1, Empty, "256"},
                    {2, 0, text(256)},
                    {3, Empty, "100", "G0"},
                    {10, Empty, "100"}});
    }

    // ---- flags: the first, flag 59, and the last the move adds ----
    for (const QByteArray& flag : {QByteArray("/0"), QByteArray("/59"), QByteArray("/1024")}) {
        const int line = c.lineIn("::ZUNFLAGS", flag);
        const QString what = QStringLiteral("flag %1").arg(QLatin1String(flag));
        c.entryLine(what, line);
        c.dataLine(what, line + 1,
                   {{0, Name | Empty, {}},
                    {1, 0, text(256)},
                    {2, Empty, pastSize},
                    {3, Boolean | Empty, {}}},
                   false);
        c.replace(what + QLatin1String(" without a description"), line + 2, "");
        // The adventure keeps a flag's description in a text of 255.
        c.replace(what + QLatin1String(", its description one past 255"), line + 2, text(256));
        c.add(what + QLatin1String(", an empty line before the description"), line + 2, 0, {""},
              line + 2);
        c.add(what + QLatin1String(" repeated"), line, 3,
              {c.at(line), c.at(line + 1), c.at(line + 2), c.at(line), c.at(line + 1),
               c.at(line + 2)},
              -1);
        c.add(what + QLatin1String(" repeated otherwise"), line, 3,
              {c.at(line), c.at(line + 1), c.at(line + 2), c.at(line), c.at(line + 1),
               c.at(line + 2) + "x"},
              line + 3);
    }
    // The moved flags are kept with a blank after their description.
    c.replace("flag 1024, its description 255 long", c.lineIn("::ZUNFLAGS", "/1024") + 2,
              text(255));

    // ---- condacts: the first and the last ----
    for (const QByteArray& condact : {QByteArray("101|"), QByteArray("294|")}) {
        const int line = c.lineStarting(condact, "::ZUNCONDACT");
        c.dataLine(QStringLiteral("condact %1").arg(QLatin1String(condact.chopped(1))), line,
                   {{0, Empty, pastSize, "100"},
                    {1, Name | Empty, {}},
                    {2, Name | Empty, {}},
                    {3, Name | Empty, {}},
                    {4, Empty, pastSize, "3"},
                    {6, Empty, pastSize},
                    {9, Empty, pastSize},
                    {10, 0, text(256)},
                    {11, Boolean | Empty, {}},
                    {14, Boolean | Empty, {}}});
    }

    // ---- the adventure record ----
    {
        const int names = c.lineOf("::ZUNADVENTURE") + 1;
        std::vector<Field> fields = {{0, Name | Empty, {}}};
        for (int f = 25; f <= 29; ++f)
            fields.push_back({f, Name | Empty, {}});
        c.dataLine("the record's names", names, fields, false);
        // Only the sort orders are stored; the other values are no stage's.
        c.dataLine("the record's values", names + 1,
                   {{0, Empty, text(256)},
                    {25, Empty, text(256), "ObjNumm"},
                    {26, Empty, text(256), "VocTypeN, VocNum, Wrd"},
                    {29, Empty, text(256), "CONum up"}},
                   false);
        for (Case& k : c.cases)
            if (k.what.startsWith("the record's values") &&
                (k.what.contains(", empty") || k.what.contains("field 0:") ||
                 k.what.contains("last field missing")))
                k.line = -1;
    }
    return c.cases;
}

class DamagedSections : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(DamagedSections, AreRefusedAtTheirLineLeavingTheAdventureAsItWasOrEndAsTheShippedFileEnds) {
    REQUIRE_SAMPLE_FILES();
    const auto [level, shard] = GetParam();
    test::DamagedOpens opens;
    opens.Prepare(QStringLiteral("lighthouse-L%1").arg(level));
    if (HasFatalFailure()) return;
    const QString& ini = opens.Ini();
    const std::vector<Case> cases = allCases(test::DamagedOpens::ShippedLines());
    ASSERT_GT(cases.size(), 700u);
    for (std::size_t i = shard; i < cases.size(); i += kShards) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what.toStdString());
        const QString refused = opens.Open(c.lines);
        if (refused.isEmpty()) continue;
        const QString where =
            c.line > 0 ? QStringLiteral("Definitions file \"%1\", section \"%2\", line %3: ")
                             .arg(ini, QString::fromLatin1(c.marker), QString::number(c.line))
            : c.line == 0
                ? QStringLiteral("Definitions file \"%1\" ends at line %2 without the section "
                                 "\"%3\".")
                      .arg(ini, QString::number(c.lines.size()), QString::fromLatin1(c.marker))
                : QStringLiteral("(not refused)");
        EXPECT_TRUE(refused.contains(where)) << refused.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndShards, DamagedSections,
                         ::testing::Combine(::testing::Values(0, 20),
                                            ::testing::Range(0, kShards)));

} // namespace
