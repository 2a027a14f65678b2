// SPDX-License-Identifier: MIT
// A file's password: kept as a salted hash in a table of ours, set when the
// file is made and replaced by re-keying, with the base name it was derived
// from.
#include "platform/database/connection_internal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace vostry::db {

using namespace detail;

namespace detail {

QByteArray PasswordHash(const QByteArray& salt, const QString& password) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(password.toUtf8());
    return h.result();
}

QByteArray NewSalt() {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(salt.data()),
                                         reinterpret_cast<quint32*>(salt.data() + salt.size()));
    return salt;
}

} // namespace detail

QString Connection::PasswordName(const QString& path) {
    if (!IsOurFormat(path)) return QString();
    sqlite3* db = nullptr;
    if (OpenGuarded(path, SQLITE_OPEN_READONLY, &db) != SQLITE_OK) return QString();
    QString name;
    sqlite3_stmt* st = nullptr;
    // The name is read only from a table as we make it (a generated column
    // would compute it); the open says why a file is refused.
    if (!JudgeSchema(db).Admitted()) {
        sqlite3_close(db);
        return name;
    }
    // A file from before names were recorded has no such column: no name.
    const QByteArray sql = QStringLiteral("SELECT name FROM %1 WHERE id = 0")
                               .arg(QLatin1String(kPasswordTable))
                               .toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        name = fromUtf8(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return name;
}

void Connection::CreateFile(const QString& path, const QString& password, Durability durability,
                            const QString& passwordName) {
    if (QFileInfo::exists(path))
        raiseFile(QStringLiteral("Database '%1' already exists.").arg(path));
    sqlite3* db = nullptr;
    QString why;
    if (OpenGuarded(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db, &why) != SQLITE_OK)
        raiseFile(QStringLiteral("Could not create '%1': %2.").arg(path, why));
    QByteArray salt = NewSalt();
    QByteArray hash = PasswordHash(salt, password);
    auto exec = [&](const QString& sql) {
        char* errmsg = nullptr;
        int r = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &errmsg);
        sqlite3_free(errmsg);
        if (r != SQLITE_OK) {
            sqlite3_close(db);
            QFile::remove(path);
            raiseFile(QStringLiteral("Could not create '%1'.").arg(path));
        }
    };
    if (durability == Durability::Unsynced) exec(QStringLiteral("PRAGMA synchronous = OFF"));
    exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    exec(OwnTableSql(QLatin1String(kColumnsTable)));
    exec(OwnTableSql(QLatin1String(kPasswordTable)));
    exec(QStringLiteral("INSERT INTO %1 VALUES (0, x'%2', x'%3', %4)")
             .arg(QLatin1String(kPasswordTable), QString::fromLatin1(salt.toHex()),
                  QString::fromLatin1(hash.toHex()),
                  passwordName.isEmpty() ? QStringLiteral("NULL") : SqlQuote(passwordName)));
    exec(QStringLiteral("COMMIT"));
    sqlite3_close(db);
}

void Connection::NewPassword(const QString& oldPassword, const QString& newPassword,
                             const QString& passwordName) {
    requireOpen();
    auto run = [this](const QString& sql, const std::vector<Variant>& params = {}) {
        Statement st(*this, sql);
        st.Bind(params);
        CountStatement();
        while (st.Step()) {
        }
    };
    // The password is compared and replaced, with the name it derives from,
    // in one transaction that begins as a writer: all or nothing of it
    // lands (a file made before names were recorded gains the column), and
    // no other program changes the row between.
    {
        WritingTransaction change(*this);
        QByteArray salt, hash;
        {
            Statement st(*this, QStringLiteral("SELECT salt, hash FROM %1 WHERE id = 0")
                                    .arg(QLatin1String(kPasswordTable)));
            if (!st.Step())
                raiseFile(QStringLiteral("Unrecognized database format '%1'.").arg(path_));
            salt = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)),
                              sqlite3_column_bytes(st.get(), 0));
            hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 1)),
                              sqlite3_column_bytes(st.get(), 1));
        }
        if (PasswordHash(salt, oldPassword) != hash) Raise(err::BadPassword);
        bool hasName = false;
        {
            Statement info(*this,
                           QStringLiteral("SELECT 1 FROM pragma_table_info('%1') WHERE name = "
                                          "'name'")
                               .arg(QLatin1String(kPasswordTable)));
            hasName = info.Step();
        }
        if (!hasName && !passwordName.isEmpty())
            run(QStringLiteral("ALTER TABLE %1 ADD COLUMN name TEXT")
                    .arg(QLatin1String(kPasswordTable)));
        QByteArray s2 = NewSalt();
        std::vector<Variant> values{Variant::FromBytes(s2),
                                    Variant::FromBytes(PasswordHash(s2, newPassword))};
        QString set = QStringLiteral("salt = ?, hash = ?");
        if (hasName || !passwordName.isEmpty()) {
            set += QStringLiteral(", name = ?");
            values.push_back(passwordName.isEmpty() ? Variant::Null() : Variant(passwordName));
        }
        run(QStringLiteral("UPDATE %1 SET %2 WHERE id = 0").arg(QLatin1String(kPasswordTable), set),
            values);
        change.Commit();
    }
}

} // namespace vostry::db
