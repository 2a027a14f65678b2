// SPDX-License-Identifier: MIT
#include "upgrade/definitions/template_import.h"

#include "data/string_routines.h"
#include "data/table_access.h"
#include "platform/ansi.h"
#include "platform/regular_file.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QFileInfo>

namespace vostry::definitions {

// Builds the whole command text in memory, then adds it as one row through the database layer's
// rsTemplates. The file is read before the table is opened, so one that cannot be opened raises
// with the table untouched.
void ImportTemplateFile(DatabaseLayer& db, Runtime& runtime, const QString& Path) {
    RegularFile file(Path);
    if (!file.OpenForReading())
        Raise(err::FileNotFound, QStringLiteral("Template file \"%1\" cannot be opened: %2")
                                     .arg(Path, file.errorString()));
    QString text;
    const QByteArray all = file.readAll();
    file.close();
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        QByteArray raw = all.mid(start, end - start);
        if (raw.endsWith('\r')) raw.chop(1);
        start = end + 1;
        // Only blanks are trimmed: a tab before "!" keeps the line.
        const QString line = ApplyStrOps(runtime, DecodeAnsi(raw), QStringLiteral("trim"));
        if (line.startsWith(QLatin1Char('!'))) continue;
        // Keeps the last word of one line apart from the first of the next; surplus blanks go in
        // the compress below.
        text += line + QLatin1Char(' ');
    }
    text = ApplyStrOps(runtime, text, QStringLiteral("compress,trim"));

    db.OpenTable(tbl::Templates, QStringLiteral("def"));
    db::Recordset& rs = db.rsTemplates;
    rs.AddNew();
    try {
        // Only the last suffix is dropped: "a.b.txt" is stored as "a.b".
        rs.Fields(QStringLiteral("TempName")) = Variant(QFileInfo(Path).completeBaseName());
        rs.Fields(QStringLiteral("Commands")) = Variant(text);
        rs.Update();
    } catch (...) {
        // Drops the row begun by AddNew before the error goes on to the caller.
        rs.CancelUpdate();
        throw;
    }
}

} // namespace vostry::definitions
