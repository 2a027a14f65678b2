#pragma once

// A current-level adventure with rows arranged for one correction, the
// shipped definitions file copied beside it, and the correction stage run
// on it as an opening runs it.

#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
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

    // Counts every row written to or added to the tables, by table, in a
    // table of the test's own.
    static void countChanges(fixtures::AdventureSpec& story, const QStringList& tables) {
        story.execute(QStringLiteral("CREATE TABLE zz_changes (tbl TEXT, rid INTEGER)"));
        for (const QString& t : tables)
            for (const char* event : {"UPDATE", "INSERT"})
                story.execute(QStringLiteral("CREATE TRIGGER zz_%1_%2 AFTER %2 ON %1 BEGIN INSERT "
                                             "INTO zz_changes VALUES ('%1', NEW.rowid); END")
                                  .arg(t, QLatin1String(event)));
    }
    // The tables and row ids written, in order (read without the engine's
    // connection: the table is the test's own).
    std::vector<std::pair<QString, int64_t>> changedRows() const {
        std::vector<std::pair<QString, int64_t>> out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT tbl, rid FROM zz_changes", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                sqlite3_column_int64(st, 1));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    std::map<QString, int> changes() const {
        std::map<QString, int> out;
        for (const auto& [table, rowid] : changedRows())
            ++out[table];
        return out;
    }

    // Gives a file a date of last change.
    static void setFileDate(const QString& file, const QDateTime& when) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    TempFolder folder;
    QString ini, path;
};

} // namespace vostry::test
