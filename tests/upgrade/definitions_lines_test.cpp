// SPDX-License-Identifier: MIT
// Every line of the shipped definitions file deleted, and every value of it
// one past its column's size, past 16 bits (a number) and with a NUL byte,
// used to open the lighthouse adventure as it was written at level 0 and at
// level 20.
//
// The open decides before any stage whether the file is fit for this
// adventure: it reads the file into its model and fits the model to the
// adventure, and changes nothing before that. So each case is first put to
// that reading, as the open makes it, on the adventure as it was (a few
// milliseconds a case): a value's fault must be refused at the value's
// line, and any refusal names the definitions file. Every case the reading
// accepts is then opened whole: the open must go through and load, and end
// with every table as the open with the shipped file leaves it, but where
// the case is a deleted line that no list of the engine asks for (a
// command, a character, a voice), whose own table alone may then differ; and
// the adventure must then open with the shipped file without a report. The
// first refused case of each kind (a section and a damage) is opened whole
// too: the open refuses it as the reading did, with the adventure byte for
// byte as it was. A shard holds every case of its kinds.
#include "damaged_opens.h"
#include "data/schema.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/framework/stage_frame.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <tuple>

using namespace vostry;

namespace {

constexpr int kShards = 8;

using Lines = QList<QByteArray>;

struct Case {
    QString what;
    Lines lines;       // the damaged file
    QByteArray marker; // the section of the damaged line
    int line;          // the damaged value's line, which a refusal names; 0: a line deleted
    QString kind;      // its section and how it is damaged
};

// The column a field of a line goes to, as the engine declares it; nothing
// for a field no column takes.
std::optional<db::ColumnDef> engineColumn(int table, const char* column) {
    const schema::TableSchema* t = schema::FindTable(table);
    const db::ColumnDef* c = t ? t->FindColumn(QLatin1String(column)) : nullptr;
    if (!c) ADD_FAILURE() << "no column " << column;
    return c ? std::optional<db::ColumnDef>(*c) : std::nullopt;
}

template <typename Line> std::optional<db::ColumnDef> shapeColumn(int field) {
    const auto& shape = definitions::LineShape<Line>::fields;
    if (field >= static_cast<int>(std::size(shape))) return std::nullopt;
    return engineColumn(definitions::LineShape<Line>::table, shape[field].column);
}

// The sections of which no list of the engine asks for any line (the engine
// acts on no command, draws whatever glyphs the file gives, and names the
// voices of the codes 16 to 127 nowhere), and the table each line of them
// gives a row: a deleted line leaves out that row and nothing else.
std::set<QString> freeRows(const QByteArray& marker) {
    if (marker == "::ZUNCOMMANDS") return {QStringLiteral("commands")};
    if (marker == "::ZUNCHARACTERS") return {QStringLiteral("characters")};
    if (marker == "::ZUNCODES") return {QStringLiteral("codes")};
    return {};
}

class CaseList {
  public:
    explicit CaseList(Lines shipped) : shipped_(std::move(shipped)) {}

    std::vector<Case> cases;

    void Build() {
        for (int line = 1; line <= shipped_.size(); ++line) {
            Lines lines = shipped_;
            lines.removeAt(line - 1);
            cases.push_back(
                {QStringLiteral("line %1 (%2) deleted")
                     .arg(line)
                     .arg(QString::fromLatin1(shipped_[line - 1].left(40))),
                 lines, markerOf(line), 0,
                 QStringLiteral("%1 deleted").arg(QString::fromLatin1(markerOf(line)))});
        }
        QByteArray marker;
        int first = 0;
        for (int line = 2; line <= shipped_.size(); ++line) {
            const QByteArray& text = shipped_[line - 1];
            if (text.startsWith("::")) {
                marker = text == "::END" ? QByteArray() : text;
                first = line + 1;
                continue;
            }
            values(marker, line, line - first);
        }
    }

  private:
    QByteArray markerOf(int line) const {
        for (int i = line - 1; i >= 0; --i)
            if (shipped_[i].startsWith("::") && shipped_[i] != "::END") return shipped_[i];
        return "::INFO";
    }

    // The damaged values of one line: `index` is its place in its section.
    void values(const QByteArray& marker, int line, int index) {
        const QByteArray& text = shipped_[line - 1];
        if (marker == "::INFO") {
            const qsizetype equals = text.indexOf('=');
            const QByteArray key = text.left(equals + 1);
            const auto column = key == "ExportVersion="
                                    ? engineColumn(tbl::System, "SysExportVersion")
                                    : std::nullopt;
            damage(marker, line, "value", text.mid(equals + 1), column,
                   [&](const QByteArray& v) { return key + v; });
            return;
        }
        // "/" and a number: an entry of the table tree or a flag.
        if (text.startsWith('/')) {
            damage(marker, line, "number", text.mid(1),
                   engineColumn(marker == "::ZUNFLAGS" ? tbl::Flags : tbl::Databases,
                                marker == "::ZUNFLAGS" ? "flgnum" : "dbnum"),
                   [](const QByteArray& v) { return "/" + v; });
            return;
        }
        if (marker == "::ZUNFLAGS" && index % 3 == 2) {
            damage(marker, line, "description", text, engineColumn(tbl::Flags, "flgdesc"),
                   [](const QByteArray& v) { return v; });
            return;
        }
        const QList<QByteArray> fields = text.split('|');
        for (int f = 0; f < fields.size(); ++f) {
            auto with = [&](const QByteArray& v) {
                QList<QByteArray> changed = fields;
                changed[f] = v;
                return changed.join('|');
            };
            damage(marker, line, QStringLiteral("field %1").arg(f), fields[f],
                   columnOf(marker, line, index, f), with);
        }
    }

    std::optional<db::ColumnDef> columnOf(const QByteArray& marker, int line, int index,
                                          int field) const {
        using namespace definitions;
        if (marker.endsWith("DB")) {
            static const char* const first[] = {"FieldName", "FieldType", "FieldSize"};
            if (field < 3) return engineColumn(tbl::Tables, first[field]);
            for (const ColumnSetting& s : ColumnSettings())
                if (s.field == field) return engineColumn(tbl::Tables, s.column);
            return std::nullopt;
        }
        if (marker == "::ZUNFLAGS") return shapeColumn<FlagEntry>(field);
        if (marker == "::ZUNCONDACT") return shapeColumn<CondactLine>(field);
        if (marker == "::ZUNDATABASE") return shapeColumn<TreeData>(field);
        if (marker == "::ZUNCODES") return shapeColumn<CodeLine>(field);
        if (marker == "::ZUNCOMMANDS") return shapeColumn<CommandLine>(field);
        if (marker == "::ZUNCHARACTERS") {
            static const char* const columns[] = {"CharSet", "charnum", "charsetname"};
            // The rows of the glyph: bytes, kept together as a text.
            if (field >= 3)
                return db::ColumnDef{QStringLiteral("row"), db::JetType::UnsignedTinyInt, 0, false};
            return engineColumn(tbl::Characters, columns[field]);
        }
        if (marker == "::ZUNADVENTURE") {
            // The names line names columns; the values line has one value
            // for each.
            if (index == 0) return engineColumn(tbl::Tables, "FieldName");
            const QList<QByteArray> names = shipped_[line - 2].split('|');
            return field < names.size() ? engineColumn(tbl::Adventure, names[field].constData())
                                        : std::nullopt;
        }
        ADD_FAILURE() << "no section " << marker.toStdString();
        return std::nullopt;
    }

    // A value damaged: one past its column's size (a text of the provider's
    // default size for a long text), past 16 bits and the other ends of a
    // number's range, and with a NUL byte.
    template <typename With>
    void damage(const QByteArray& marker, int line, const QString& field, const QByteArray& value,
                const std::optional<db::ColumnDef>& column, With with) {
        std::vector<std::pair<QString, QByteArray>> damaged;
        if (column) {
            switch (column->type) {
            case db::JetType::SmallInt:
                damaged.emplace_back("one past", "32768");
                break;
            case db::JetType::UnsignedTinyInt:
                damaged.emplace_back("one past", "256");
                break;
            case db::JetType::Integer:
                damaged.emplace_back("one past", "2147483648");
                break;
            case db::JetType::VarWChar:
            case db::JetType::LongVarWChar:
                damaged.emplace_back(
                    "one past",
                    QByteArray((column->size > 0 ? column->size : db::kDefaultTextSize) + 1, 'x'));
                break;
            default:
                break;
            }
            if (column->type == db::JetType::SmallInt ||
                column->type == db::JetType::UnsignedTinyInt ||
                column->type == db::JetType::Integer)
                for (const char* n : {"40000", "70000", "-32769", "2147483647"})
                    damaged.emplace_back("past 16 bits", n);
        }
        damaged.emplace_back("a NUL byte",
                             value.left(value.size() / 2) + '\0' + value.mid(value.size() / 2));
        for (const auto& [how, v] : damaged) {
            Lines lines = shipped_;
            lines[line - 1] = with(v);
            cases.push_back(
                {QStringLiteral("line %1, %2: %3 (%4)")
                     .arg(QString::number(line), field, how,
                          QString::fromLatin1(v.left(20)).replace(QChar(0), QStringLiteral("\\0"))),
                 lines, marker, line,
                 QStringLiteral("%1 %2").arg(QString::fromLatin1(marker), how)});
        }
    }

    const Lines shipped_;
};

// The verdict of the open's reading of the file, before any stage, for the
// adventure the session opens: its refusal, or "".
QString readBeforeTheStages(UpgradeSession& s) {
    s.definitions = nullptr;
    s.definitionsRefused = nullptr;
    try {
        upgrade::OpenForTests(s);
        const db::ReadingTransaction reading(s.db.cnAdv);
        upgrade::ReadDefinitionsBeforeTheStages(s);
    } catch (const RuntimeError& e) {
        return e.Description();
    }
    return QString();
}

class DefinitionsLines : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(DefinitionsLines, AreRefusedBeforeAnyStageOrTakenThroughTheWholeOpen) {
    REQUIRE_SAMPLE_FILES();
    const auto [level, shard] = GetParam();
    const QString name = QStringLiteral("lighthouse-L%1").arg(level);
    test::DamagedOpens opens;
    opens.Prepare(name);
    if (HasFatalFailure()) return;
    const QString& ini = opens.Ini();

    // The reading's own copy of the adventure as it was, under its name.
    test::TempFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("read"));
    const QString path = folder.file("read/" + name + ".zvd");
    test::WriteAllBytes(path, opens.Adventure());
    test::UpgradeHarness h(path, ini);

    CaseList list(test::DamagedOpens::ShippedLines());
    list.Build();
    ASSERT_GT(list.cases.size(), 20000u);
    // A shard holds every case of its kinds (numbered in the order they
    // come). It opens whole every case the reading accepts, and the first
    // refused case of each kind.
    std::map<QString, int> kinds;
    std::set<QString> refusedKinds;
    int opened = 0;
    for (const Case& c : list.cases) {
        const int kind = kinds.emplace(c.kind, static_cast<int>(kinds.size())).first->second;
        if (kind % kShards != shard) continue;
        SCOPED_TRACE(c.what.toStdString());
        opens.WriteIni(c.lines);
        const QString verdict = readBeforeTheStages(h.session());
        const bool refused = !verdict.isEmpty();
        const bool first = refused && refusedKinds.insert(c.kind).second;
        if (refused) {
            // The file's fault, named by file (and the value's line).
            const QString where =
                c.line > 0 ? QStringLiteral("Definitions file \"%1\", section \"%2\", line %3: ")
                                 .arg(ini, QString::fromLatin1(c.marker), QString::number(c.line))
                           : QStringLiteral("Definitions file \"%1\"").arg(ini);
            EXPECT_TRUE(verdict.contains(where)) << verdict.toStdString();
            EXPECT_TRUE(verdict.contains("is left as it was")) << verdict.toStdString();
        }
        if (refused && !first) continue;
        ++opened;
        // A deleted line the reading accepts leaves out a row that no list
        // of the engine asks for: only its own table may differ.
        const QString open =
            opens.Open(c.lines, c.line > 0 ? std::set<QString>() : freeRows(c.marker));
        // The open decides as its reading did (the reading names its own
        // copy of the adventure).
        auto fault = [](const QString& m) { return m.mid(m.indexOf("Definitions file")); };
        EXPECT_EQ(fault(open), fault(verdict));
    }
    EXPECT_GT(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndShards, DefinitionsLines,
                         ::testing::Combine(::testing::Values(0, 20),
                                            ::testing::Range(0, kShards)));

} // namespace
