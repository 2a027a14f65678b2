// SPDX-License-Identifier: MIT
#pragma once

// A current-level adventure with rows arranged for one correction, the
// shipped definitions file copied beside it, and the correction stage run
// on it as an opening runs it.

#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
#include "row_writes.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vostry::test {

class CorrectionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ini = folder.file("Vostry.ini");
        WriteAllBytes(ini, ReadAllBytes(kShippedDefinitions));
        path = folder.file("adventure.zvd");
    }

    // Runs the correction stage once, answering every report with `answer`.
    RecordingWindows run(UpgradeWindows::ReportAnswer answer = UpgradeWindows::ReportAnswer::OK) {
        UpgradeHarness h(path);
        h.ctx().startUp.strIniPath = ini;
        h.windows.reportAnswer = answer;
        if (!watched.empty()) {
            h.ctx().db.OpenTable(0, QStringLiteral("def"));
            writes.Watch(h.ctx().db.cnAdv);
        }
        DoDBCorrections(h.session(), path, true);
        h.ctx().db.CloseDatabase();
        return h.windows;
    }

    // The rows a statement selects, each value as text ("<Null>" for Null).
    std::vector<std::map<QString, QString>> rows(const QString& sql) const {
        std::vector<std::map<QString, QString>> out;
        db::Connection c;
        c.Open(path, fixtures::DerivedPassword(path));
        db::Recordset rs;
        rs.Open(sql, c);
        for (; !rs.Eof(); rs.MoveNext()) {
            std::map<QString, QString> row;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                const Variant v = rs.Fields(i).Value();
                row[rs.Fields(i).Name().toLower()] =
                    v.IsNull() ? QStringLiteral("<Null>") : v.CStr();
            }
            out.push_back(std::move(row));
        }
        rs.Close();
        c.Close();
        return out;
    }
    QString value(const QString& sql) const {
        const auto r = rows(sql);
        return r.empty() ? QStringLiteral("<none>") : r.front().begin()->second;
    }

    // Counts every row written to or added to the tables, by table, in the
    // runs from now on.
    void countChanges(fixtures::AdventureSpec&, const QStringList& tables) {
        watched.assign(tables.begin(), tables.end());
    }
    std::map<QString, int> changes() const { return writes.ByTable(watched); }

    // Gives a file a date of last change.
    static void setFileDate(const QString& file, const QDateTime& when) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    TempFolder folder;
    QString ini, path;
    std::vector<QString> watched;
    RowWrites writes;
};

} // namespace vostry::test
