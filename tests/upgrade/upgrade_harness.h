// SPDX-License-Identifier: MIT
#pragma once

#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/jet/jet_import.h"
#include "test_support.h"
#include "upgrade/framework/upgrade_session.h"
#include "windows/frm_status.h"

#include <QCryptographicHash>
#include <map>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <utility>

namespace vostry::test {

// The definitions file the engine installs, which the level stages and the
// corrections read.
inline const QString kShippedDefinitions = QStringLiteral(VOSTRY_SOURCE_DIR "/data/Vostry.ini");

// Two rooms joined north and south, with their two verbs, and a lamp in the
// first: what the upgrade's tests build their adventures on.
inline fixtures::AdventureSpec TwoRoomsAndALamp() {
    fixtures::AdventureSpec s;
    s.location(0, "A small room.").exit("north", 1);
    s.location(1, "A hall.").exit("south", 0);
    s.word("north", 2, fixtures::WordType::Verb).word("south", 3, fixtures::WordType::Verb);
    s.word("lamp", 50, fixtures::WordType::Noun);
    s.object("A lamp", "lamp", "", 0);
    return s;
}

// The same rooms named, with a way north, a message and stored values in the
// Adventure row (author, sound volume, maximum weight) that no upgrade may
// lose: what the tests of damaged definitions files open.
inline fixtures::AdventureSpec RoomsWithStoredValues() {
    fixtures::AdventureSpec s = TwoRoomsAndALamp();
    s.name = "Rooms";
    s.entry(0, "north", "_", "GOTO 1 DESC");
    s.message("Well done.");
    s.author = "Ann";
    s.soundVolume = 77;
    s.maxWeight = 33;
    return s;
}

// Records what the upgrade would show instead of showing it.
class RecordingWindows final : public UpgradeWindows {
  public:
    void ShowUpdating(const QString& strDBLevel) override {
        shown.push_back(strDBLevel);
        open = true;
    }
    void UnloadUpdating() override {
        if (open) ++unloaded;
        open = false;
    }
    ReportAnswer ShowStatus(DatabaseLayer& db, const QString& caption,
                            const QString& text) override {
        reports.push_back({caption, text});
        // "&Cancel" on the flag-change report stores its acknowledgement, as
        // the window does.
        if (reportAnswer == ReportAnswer::Cancel && caption == kFlagChangeCaption)
            StoreFlagChangeAcknowledged(db);
        return reportAnswer;
    }
    void ShowSetup(DatabaseLayer&) override { ++setups; }
    void ShowMessage(const QString& title, const QString& text) override {
        messages.push_back({title, text});
    }
    std::vector<QString> shown;
    int unloaded = 0;
    bool open = false;
    // Reports and message boxes as (caption, text), in the order shown.
    std::vector<std::pair<QString, QString>> reports;
    std::vector<std::pair<QString, QString>> messages;
    ReportAnswer reportAnswer = ReportAnswer::OK;
    int setups = 0;
};

// Copies the Jet 4 sample adventure NAME.zvd to path and converts it into
// this engine's format, as an open does. Returns why the conversion failed,
// or "".
inline QString ImportJetAdventure(const QString& name, const QString& path) {
    WriteAllBytes(path, ReadAllBytes(JetSample(QStringLiteral("adventures/") + name +
                                               QStringLiteral(".zvd"))));
    QString why;
    if (jet::ImportJetIfNeeded(path, &why)) return QString();
    return why.isEmpty() ? QStringLiteral("the file was not converted") : why;
}

// A fresh application context and an upgrade session on one database file;
// the stages read the definitions file named, if one is.
class UpgradeHarness {
  public:
    explicit UpgradeHarness(const QString& path, const QString& definitions = QString()) {
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs_ = dialogs.get();
        ctx_ = std::make_unique<AppContext>(std::move(dialogs));
        ThrowOnEnd(ctx_->programEnd);
        ctx_->db.strDBPath = path;
        if (!definitions.isEmpty()) ctx_->startUp.strIniPath = definitions;
        session_ =
            std::make_unique<UpgradeSession>(UpgradeSession{ctx_->db, ctx_->startUp, windows});
    }
    UpgradeSession& session() { return *session_; }
    AppContext& ctx() { return *ctx_; }
    ScriptedDialogs& dialogs() { return *dialogs_; }
    RecordingWindows windows;

  private:
    ScriptedDialogs* dialogs_;
    std::unique_ptr<AppContext> ctx_;
    std::unique_ptr<UpgradeSession> session_;
};

// The adventure's tables by the numbers the field dictionary gives them,
// their names in lower case.
inline const std::map<QString, int>& TableNumbers() {
    static const std::map<QString, int> numbers = {
        {"locations", 1}, {"messages", 2},      {"sounds", 3},         {"objects", 4},
        {"adventure", 5}, {"processtables", 6}, {"systemmessages", 7}, {"vocabulary", 8},
        {"flags", 9},     {"condacts", 10},     {"databases", 11},     {"tables", 12},
        {"package", 14},  {"procdesc", 15},     {"header", 17},        {"system", 30},
        {"codes", 31},    {"commands", 32},     {"characters", 33},    {"pictures", 34},
        {"templates", 35}};
    return numbers;
}

// The rows a query gives, read straight from the file: each row's values
// joined by "|", a Null as nullText and bytes in hexadecimal.
inline QStringList QueryRows(const QString& path, const QString& sql, const QString& nullText) {
    db::Connection cn;
    cn.Open(path, fixtures::DerivedPassword(path));
    db::Recordset rs;
    rs.Open(sql, cn);
    QStringList out;
    for (; !rs.Eof(); rs.MoveNext()) {
        QStringList values;
        for (int i = 0; i < rs.FieldCount(); ++i) {
            const Variant v = rs.Fields(i).Value();
            values << (v.IsNull() ? nullText
                       : v.VarType() == Variant::Type::Bytes
                           ? QString::fromLatin1(v.Bytes().toHex())
                           : v.CStr());
        }
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

// (table number, column name in lower case) of every row of the field
// dictionary, and of every column the tables have, read straight from the
// file.
using DictionaryColumns = std::multiset<std::pair<int, QString>>;
inline std::pair<DictionaryColumns, DictionaryColumns> DictionaryAndColumns(const QString& path) {
    db::Connection cn;
    cn.Open(path, fixtures::DerivedPassword(path));
    DictionaryColumns rows, physical;
    db::Recordset rs;
    rs.Open("Select TableNum, FieldName from Tables", cn);
    for (; !rs.Eof(); rs.MoveNext())
        rows.insert({rs.Fields(0).Value().CInt(), rs.Fields(1).Value().CStr().toLower()});
    for (const QString& t : cn.TableNames())
        for (const auto& c : cn.Columns(t))
            physical.insert({TableNumbers().at(t.toLower()), c.name.toLower()});
    return {rows, physical};
}

// A digest of every table of a database file: its declared columns and
// every value of every row in row order. Read straight from the file, so it
// needs no password and changes nothing.
inline std::map<QString, QByteArray> TableChecksums(const QString& path) {
    std::map<QString, QByteArray> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    auto rows = [&](const QString& sql, QCryptographicHash& h) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const int type = sqlite3_column_type(st, i);
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, i));
                h.addData(QByteArray::number(type) + ":");
                h.addData(QByteArray(bytes, sqlite3_column_bytes(st, i)));
                h.addData("|");
            }
        sqlite3_finalize(st);
    };
    QStringList tables;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                           "LIKE 'sqlite%' AND name NOT LIKE '\\_vostry%' ESCAPE '\\'",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    for (const QString& table : tables) {
        QCryptographicHash h(QCryptographicHash::Sha256);
        rows(QStringLiteral("SELECT column_name, ordinal, jet_type, size, allow_zero_length FROM "
                            "_vostry_columns WHERE table_name = %1 ORDER BY ordinal")
                 .arg(db::SqlQuote(table)),
             h);
        rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(db::SqlName(table)), h);
        out[table] = h.result();
    }
    sqlite3_close(db);
    return out;
}

} // namespace vostry::test
