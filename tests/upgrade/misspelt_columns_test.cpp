// SPDX-License-Identifier: MIT
// Every name of every column section of the shipped definitions file,
// misspelt three ways (a letter inserted, a letter dropped, two letters
// swapped), used to open the lighthouse adventure as it was written at
// level 0 and at level 20: each open is refused with the adventure left byte
// for byte as it was before the first stage, naming the file, the section,
// the line and the name, or it ends with every table as the open with the
// shipped file leaves it; and each adventure then opens with the shipped
// file and plays. The cases are split into shards, each a test of its own
// that converts the adventure once and copies it for every case.
#include "damaged_opens.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace vostry;

namespace {

constexpr int kShards = 6;

struct Misspelling {
    int line;           // the line of the file (from 1) whose name is misspelt
    QByteArray section; // the marker of its section
    QByteArray misspelt;
    const char* how;
};

// Each column-definition line's name misspelt in its middle.
std::vector<Misspelling> misspellings(const QList<QByteArray>& lines) {
    std::vector<Misspelling> out;
    QByteArray section;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.startsWith("::")) {
            section = line.startsWith("::ZUN") && line.endsWith("DB") ? line : QByteArray();
            continue;
        }
        if (section.isEmpty()) continue;
        const QByteArray name = line.left(line.indexOf('|'));
        const int mid = static_cast<int>(name.size() / 2);
        QByteArray inserted = name;
        inserted.insert(mid, 'q');
        QByteArray dropped = name;
        dropped.remove(mid, 1);
        // Two neighbours that differ, from the middle on.
        QByteArray swapped = name;
        for (int k = 0; k + 1 < name.size(); ++k) {
            const int at = (std::max(mid - 1, 0) + k) % static_cast<int>(name.size() - 1);
            if (name[at] == name[at + 1]) continue;
            std::swap(swapped[at], swapped[at + 1]);
            break;
        }
        out.push_back({i + 1, section, inserted, "a letter inserted"});
        out.push_back({i + 1, section, dropped, "a letter dropped"});
        out.push_back({i + 1, section, swapped, "two letters swapped"});
    }
    return out;
}

// The shipped file with the name of one line replaced.
QList<QByteArray> withMisspelling(QList<QByteArray> lines, const Misspelling& m) {
    QByteArray& line = lines[m.line - 1];
    line = m.misspelt + line.mid(line.indexOf('|'));
    return lines;
}

class MisspeltColumnNames : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(MisspeltColumnNames, AreRefusedLeavingTheAdventureAsItWasOrEndAsTheShippedFileEnds) {
    REQUIRE_SAMPLE_FILES();
    const auto [level, shard] = GetParam();
    test::DamagedOpens opens;
    opens.Prepare(QStringLiteral("lighthouse-L%1").arg(level));
    if (HasFatalFailure()) return;
    const QList<QByteArray> shipped = test::DamagedOpens::ShippedLines();
    const std::vector<Misspelling> cases = misspellings(shipped);
    ASSERT_GT(cases.size(), 400u);
    for (std::size_t i = shard; i < cases.size(); i += kShards) {
        const Misspelling& m = cases[i];
        SCOPED_TRACE(QStringLiteral("%1, line %2: \"%3\", %4")
                         .arg(QString::fromLatin1(m.section), QString::number(m.line),
                              QString::fromLatin1(m.misspelt), QLatin1String(m.how))
                         .toStdString());
        const QString refused = opens.Open(withMisspelling(shipped, m));
        if (refused.isEmpty()) continue;
        EXPECT_TRUE(refused.contains(
            QStringLiteral("Definitions file \"%1\", section \"%2\", line %3: ")
                .arg(opens.Ini(), QString::fromLatin1(m.section), QString::number(m.line))))
            << refused.toStdString();
        EXPECT_TRUE(
            refused.contains(QLatin1Char('"') + QString::fromLatin1(m.misspelt) + QLatin1Char('"')))
            << refused.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndShards, MisspeltColumnNames,
                         ::testing::Combine(::testing::Values(0, 20),
                                            ::testing::Range(0, kShards)));

} // namespace
