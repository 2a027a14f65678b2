// SPDX-License-Identifier: MIT
// Damaged copies of the shipped definitions file, made from fixed seeds (cut
// lines, repeated lines, junk bytes, missing sections, misspelt names,
// numbers out of range), each used to open an adventure written at level 0:
// the open never crashes, hangs or ends the program, no value the adventure
// holds is lost, and every refusal names the definitions file and a line and
// leaves the adventure byte for byte as it was before the first stage.
// The variants are split into shards, each a test of its own, so that a
// parallel run spreads them.
#include "adventure_open.h"
#include "fixtures/old_levels.h"
#include "upgrade_harness.h"

#include <QDir>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>

using namespace vostry;

namespace {

constexpr int kShards = 8;
constexpr int kVariantsPerShard = 40;

// The values the adventure holds that no level or correction changes:
// (table, key column, column) -> key -> value.
struct Held {
    const char* table;
    const char* key;
    const char* column;
};
const Held kHeld[] = {
    {"Adventure", "rowid", "advname"},      {"Adventure", "rowid", "author"},
    {"Adventure", "rowid", "defsndvol"},    {"Adventure", "rowid", "maxweight"},
    {"Locations", "locnum", "locdesc"},     {"Messages", "msgnum", "msgmsg"},
    {"Objects", "objnum", "objdesc"},       {"Vocabulary", "vocnum", "Word"},
    {"ProcessTables", "rowid", "CondActs"},
};

using Values = std::vector<std::map<qint64, QString>>;
Values heldValues(const QString& path) {
    Values out;
    for (const Held& h : kHeld)
        out.push_back(test::ColumnValues(path, h.table, h.key, h.column));
    return out;
}

// One damaged copy: its lines (without their line ends) and what was done.
struct Variant {
    QList<QByteArray> lines;
    QStringList done;
};

class Damage {
  public:
    explicit Damage(uint32_t seed) : random_(seed) {}

    Variant Make(const QList<QByteArray>& shipped) {
        Variant v{shipped, {}};
        const int count = below(4) == 0 ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            switch (below(6)) {
            case 0:
                cutLine(v);
                break;
            case 1:
                repeatLine(v);
                break;
            case 2:
                junkBytes(v);
                break;
            case 3:
                dropSection(v);
                break;
            case 4:
                misspell(v);
                break;
            default:
                numberOutOfRange(v);
                break;
            }
        }
        return v;
    }

  private:
    // A whole number from 0 to n - 1, the same on every platform.
    int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
    int anyLine(const Variant& v) { return 1 + below(v.lines.size() - 1); }

    void cutLine(Variant& v) {
        const int n = anyLine(v);
        const int keep = below(v.lines[n].size() + 1);
        v.lines[n].truncate(keep);
        v.done << QStringLiteral("line %1 cut to %2 characters").arg(n + 1).arg(keep);
    }
    void repeatLine(Variant& v) {
        const int n = anyLine(v);
        const int times = 1 + below(3);
        for (int i = 0; i < times; ++i)
            v.lines.insert(n, v.lines[n]);
        v.done << QStringLiteral("line %1 repeated %2 times").arg(n + 1).arg(times);
    }
    void junkBytes(Variant& v) {
        const int n = anyLine(v);
        const int at = below(v.lines[n].size() + 1);
        QByteArray junk;
        for (int i = 1 + below(8); i > 0; --i)
            junk += static_cast<char>(below(256));
        junk.replace('\n', '|');
        v.lines[n].insert(at, junk);
        v.done << QStringLiteral("junk 0x%1 in line %2 at %3")
                      .arg(QString::fromLatin1(junk.toHex()))
                      .arg(n + 1)
                      .arg(at);
    }
    void dropSection(Variant& v) {
        std::vector<int> markers;
        for (int i = 0; i < v.lines.size(); ++i)
            if (v.lines[i].startsWith("::ZUN")) markers.push_back(i);
        if (markers.empty()) return;
        const int from = markers[below(static_cast<int>(markers.size()))];
        int to = from;
        while (to < v.lines.size() && v.lines[to] != "::END")
            ++to;
        v.done << QStringLiteral("section %1 removed").arg(QString::fromLatin1(v.lines[from]));
        v.lines.erase(v.lines.begin() + from,
                      v.lines.begin() + std::min<int>(to + 1, v.lines.size()));
    }
    void misspell(Variant& v) {
        const int n = anyLine(v);
        QByteArray& line = v.lines[n];
        if (line.isEmpty()) return;
        // A letter of the line's first field (a column name, a section
        // marker, a header key, a code number) changed, dropped or doubled.
        qsizetype end = line.indexOf('|');
        if (end < 0) end = line.size();
        const int at = below(static_cast<int>(end));
        switch (below(3)) {
        case 0:
            line[at] = static_cast<char>('a' + below(26));
            break;
        case 1:
            line.remove(at, 1);
            break;
        default:
            line.insert(at, line[at]);
            break;
        }
        v.done << QStringLiteral("line %1 misspelt at %2").arg(n + 1).arg(at);
    }
    void numberOutOfRange(Variant& v) {
        static const char* const kNumbers[] = {"-1",    "-32769", "32768", "65536", "2147483648",
                                               "1e308", "-1e308", "NaN",   "3.5",   ""};
        for (int tries = 0; tries < 50; ++tries) {
            const int n = anyLine(v);
            QList<QByteArray> fields = v.lines[n].split('|');
            const int f = below(fields.size());
            bool number = false;
            fields[f].toLongLong(&number);
            if (!number) continue;
            const QByteArray to = kNumbers[below(std::size(kNumbers))];
            v.done << QStringLiteral("line %1 field %2 %3 -> \"%4\"")
                          .arg(n + 1)
                          .arg(f)
                          .arg(QString::fromLatin1(fields[f]), QString::fromLatin1(to));
            fields[f] = to;
            v.lines[n] = fields.join('|');
            return;
        }
    }

    std::mt19937 random_;
};

// Fails the run, naming the variant, when one open takes so long that it
// can only be hanging (a limit far above any open's time, not a measure of
// speed).
class HangGuard {
  public:
    HangGuard() : thread_([this] { watch(); }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Starting(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
        ++generation_;
        wake_.notify_all();
    }

  private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            const uint64_t seen = generation_;
            if (!wake_.wait_for(lock, std::chrono::minutes(5),
                                [&] { return stop_ || generation_ != seen; })) {
                std::fprintf(stderr, "An open hangs with the definitions file damaged by: %s\n",
                             what_.c_str());
                std::abort();
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string what_;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

class DefinitionsFuzz : public ::testing::TestWithParam<int> {};

TEST_P(DefinitionsFuzz, DamagedDefinitionsNeitherEndTheProgramNorLoseAValue) {
    test::TempFolder folder;
    // Written under the name it is opened by: a renamed copy would be
    // re-keyed to its name when it is opened.
    ASSERT_TRUE(QDir(folder.path()).mkpath("original"));
    const QString original = folder.file("original/rooms.zvd");
    fixtures::WriteAdventureAtLevel(original, test::RoomsWithStoredValues(), 0);
    const QByteArray adventure = test::ReadAllBytes(original);
    const Values held = heldValues(original);
    ASSERT_EQ(held[2], (std::map<qint64, QString>{{1, "77"}}));

    QByteArray shippedBytes = test::ReadAllBytes(test::kShippedDefinitions);
    QList<QByteArray> shipped = shippedBytes.split('\n');
    for (QByteArray& line : shipped)
        if (line.endsWith('\r')) line.chop(1);

    const QString path = folder.file("rooms.zvd");
    const QString ini = folder.file("Vostry.ini");
    const QRegularExpression namesALine(QStringLiteral("line \\d+"));
    HangGuard guard;
    for (int i = 0; i < kVariantsPerShard; ++i) {
        const uint32_t seed = static_cast<uint32_t>(GetParam() * 1000 + i);
        const Variant v = Damage(seed).Make(shipped);
        const QString what = QStringLiteral("seed %1: %2").arg(seed).arg(v.done.join("; "));
        SCOPED_TRACE(what.toStdString());
        guard.Starting(what.toStdString());
        test::WriteAllBytes(path, adventure);
        test::WriteAllBytes(ini, v.lines.join("\r\n"));

        const test::OpenOutcome open = test::OpenHeadless(path, ini);
        EXPECT_EQ(open.ended, "") << "the program would end";
        EXPECT_EQ(heldValues(path), held) << "a stored value was lost";
        if (open.refused.isEmpty()) {
            EXPECT_TRUE(open.loaded);
        } else {
            EXPECT_TRUE(open.refused.contains(QStringLiteral("Definitions file \"%1\"").arg(ini)) &&
                        open.refused.contains(namesALine))
                << open.refused.toStdString();
            // The file is refused before the first stage: nothing of the
            // adventure has changed.
            EXPECT_TRUE(test::ReadAllBytes(path) == adventure)
                << "a refusal left the adventure changed: " << open.refused.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DefinitionsFuzz, ::testing::Range(0, kShards));

} // namespace
