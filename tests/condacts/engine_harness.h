// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/condacts.h"
#include "data/condact_catalog.h"
#include "data/trace_file.h"
#include "platform/runtime.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <vector>

namespace vostry::test {

// A process-table entry written as text: words as vocabulary numbers and
// the condacts by name with their parameters ("AT 5 SET 10").
struct EntryText {
    int table;
    int w1;
    int w2;
    QString condacts;
};

// An engine state built by hand, without a window or a database, with the
// interpreter and every condact registered. System messages are recorded.
class EngineHarness {
  public:
    // The sizes have to be filled in before Create is given them. The runtime gets its own copy of
    // the clock, so changing clock_ later would not reach it.
    explicit EngineHarness(const QString& type = QStringLiteral("Vostry"), int objects = 4,
                           int lastLocation = 5, int maxExits = 6)
        : clock_(QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30))),
          runtime_(std::make_unique<ManualClock>(clock_)), trace_(runtime_.clock()),
          ca_(state_, trace_, runtime_) {
        sizes_.objects = objects;
        sizes_.lastLocation = lastLocation;
        sizes_.maxExits = maxExits;
        state_.strAdvType = type;
        state_.strAdvTypeLCase = type.toLower();
        state_.Create(sizes_);
        fillParamCounts();
        for (int n = 33; n <= 47; ++n)
            state_.strWordTexts(n) = QStringLiteral("Null");
        trace_.SetFolder(folder_.path());
        trace_.SetFlagReader([this](int f) { return state_.Flag(f); });
        RegisterAllCondActs(ca_);
        // Message numbers go into the list instead of being shown. This lambda and the flag reader
        // both keep the harness's address, so a harness must stay where it was built.
        ca_.sysMessOutput = [this](int16_t n) { sysMessages.push_back(n); };
    }

    // Replaces the process tables with these entries, numbered in the order
    // given within each table.
    void SetEntries(const std::vector<EntryText>& entries) {
        int lastTable = 0, maxStream = 0;
        std::map<int, std::vector<std::vector<int16_t>>> tables;
        std::map<int, std::vector<std::pair<int, int>>> words;
        for (const auto& e : entries) {
            std::vector<int16_t> stream;
            const QStringList parts = e.condacts.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& p : parts) {
                bool isNumber = false;
                int v = p.toInt(&isNumber);
                if (isNumber) {
                    stream.push_back(static_cast<int16_t>(v));
                } else {
                    const CondActDef* def = FindCondAct(QStringView(p));
                    // "AT 5 SET 10" becomes four numbers: that of AT, 5, that of SET, 10. A name
                    // that is not found goes in as 0 without an error, so check the spelling in a
                    // new test.
                    stream.push_back(def ? def->number : 0);
                }
            }
            // Streams and word pairs are appended together, so position e in one list belongs to
            // position e in the other when the rows are filled below.
            tables[e.table].push_back(stream);
            words[e.table].push_back({e.w1, e.w2});
            lastTable = std::max(lastTable, e.table);
            maxStream = std::max(maxStream, static_cast<int>(stream.size()));
        }
        int maxEntries = 0;
        for (auto& [t, list] : tables)
            maxEntries = std::max(maxEntries, static_cast<int>(list.size()));
        // The upper bounds are inclusive. Columns 0 to 3 describe the entry and the stream starts
        // at column 4, so the longest one ends at maxStream + 3: four numbers take columns 4 to 7.
        state_.intProcTables.ReDim({{{0, lastTable}, {0, maxEntries}, {0, maxStream + 3}}});
        for (auto& [t, list] : tables) {
            for (size_t e = 0; e < list.size(); ++e) {
                // The index of the table's last entry, repeated in each of its rows: three entries
                // give 2.
                state_.intProcTables(t, e, 0) = static_cast<int16_t>(list.size() - 1);
                state_.intProcTables(t, e, 1) = static_cast<int16_t>(words[t][e].first);
                state_.intProcTables(t, e, 2) = static_cast<int16_t>(words[t][e].second);
                state_.intProcTables(t, e, 3) = static_cast<int16_t>(list[e].size());
                for (size_t s = 0; s < list[e].size(); ++s)
                    state_.intProcTables(t, e, 4 + s) = list[e][s];
            }
        }
    }

    void Run(int table) {
        int16_t t = static_cast<int16_t>(table);
        ca_.RunProcessTable(t);
    }

    // Both flags are needed: with the first set and the second clear, nothing is written.
    void TraceOn() {
        state_.SetFlagValue(flag::Trace1, 1);
        state_.SetFlagValue(flag::Trace2, 1);
    }

    // The lines of the trace file written so far (CR LF split off).
    QStringList TraceLines() const {
        const QStringList files = QDir(folder_.path()).entryList({QStringLiteral("TRC*.trc")});
        // If no trace file has been written, that counts as no lines rather than as a failure.
        if (files.isEmpty()) return {};
        const QString text =
            QString::fromLatin1(ReadAllBytes(QDir(folder_.path()).filePath(files.first())));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        // Text that ends in CR LF splits into one empty piece too many, and an empty file into a
        // single empty piece; dropping the last one gives the true count in both cases.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    EngineState& state() { return state_; }
    CondActs& ca() { return ca_; }
    Runtime& runtime() { return runtime_; }
    // Grows from run to run, since nothing in the harness empties it.
    std::vector<int16_t> sysMessages;

  private:
    void fillParamCounts() {
        for (const auto& def : AllCondActs())
            state_.intCAParamCount(def.number) = def.paramCount;
    }

    // Members are built in the order they are declared, and the constructor relies on it: trace_
    // needs runtime_, and ca_ needs state_, trace_ and runtime_. Coming first, the folder also
    // outlives the trace that writes into it.
    TempFolder folder_;
    ManualClock clock_;
    Runtime runtime_;
    TraceFile trace_;
    EngineState state_;
    CondActs ca_;
    EngineSizes sizes_;
};

} // namespace vostry::test
