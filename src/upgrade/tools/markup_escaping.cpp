// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include "data/schema.h"
#include "data/table_access.h"

#include <QSet>

namespace vostry::upgrade {
namespace {

// Widens to long text each short-text column of the table in which some
// text of the open recordset would no longer fit once escaped: the texts
// grow by the entities, and none may be cut or left unescaped.
void widenForEscaping(DatabaseLayer& db, int table, const QStringList& columns) {
    const QString name = definitions::EngineTable(table).name;
    db::Recordset& rs = db.Recordset(table);
    QSet<QString> tooNarrow;
    for (; !rs.Eof(); rs.MoveNext())
        for (const QString& c : columns) {
            const db::Field field = rs.Fields(c);
            if (field.Type() != db::JetType::VarWChar) continue;
            const int width = db::TextSize({c, field.Type(), field.DefinedSize(), false});
            const Variant escaped = EscapeMarkup(field.Value());
            if (!escaped.IsNull() && escaped.CStr().size() > width) tooNarrow.insert(c);
        }
    if (tooNarrow.isEmpty()) return;
    // No recordset may hold rows of the table while it is rebuilt.
    const bool keep = db.blnKeepConnection;
    db.blnKeepConnection = true;
    db.CloseDatabase();
    db.blnKeepConnection = keep;
    for (const QString& c : columns) {
        if (!tooNarrow.contains(c)) continue;
        std::optional<db::ColumnDef> column = db.cnAdv.Column(name, c);
        column->type = db::JetType::LongVarWChar;
        column->size = 0;
        db.cnAdv.AlterColumn(name, *column);
    }
}

} // namespace

Variant EscapeMarkup(const Variant& text) {
    if (text.IsNull() || text.IsEmpty()) return text;
    QString s = text.CStr();
    if (!s.contains(QLatin1Char('&')) && !s.contains(QLatin1Char('<')) &&
        !s.contains(QLatin1Char('>')))
        return text;
    // "&" first, so that the entities put in for "<" and ">" stay as they are.
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return Variant(s);
}

void EscapeMarkupInDB(DatabaseLayer& db) {
    struct Texts {
        int table;
        QStringList columns;
    };
    const Texts kTexts[] = {
        {tbl::Locations, {QStringLiteral("locdesc"), QStringLiteral("locshortdesc")}},
        {tbl::Messages, {QStringLiteral("msgmsg")}},
        {tbl::Objects, {QStringLiteral("objdesc")}},
        {tbl::Adventure,
         {QStringLiteral("advcontactinfo"), QStringLiteral("advdesc"), QStringLiteral("author")}},
        {tbl::SystemMessages, {QStringLiteral("smsgmsg")}},
    };
    for (const Texts& t : kTexts) {
        QStringList tests;
        for (const QString& c : t.columns)
            for (const char* ch : {"&", "<", ">"})
                tests << QStringLiteral("%1 like '%%2%'").arg(c, QLatin1String(ch));
        const QString where = tests.join(QLatin1String(" or "));
        db.OpenTable(t.table, QStringLiteral("*"), where);
        if (db.Recordset(t.table).Eof()) continue;
        widenForEscaping(db, t.table, t.columns);
        db.OpenTable(t.table, QStringLiteral("*"), where);
        db::Recordset& rs = db.Recordset(t.table);
        for (; !rs.Eof(); rs.MoveNext()) {
            bool changed = false;
            for (const QString& c : t.columns) {
                // A Null text has nothing to escape.
                const Variant old = rs.Fields(c).Value();
                const Variant escaped = EscapeMarkup(old);
                if (escaped == old) continue;
                rs.Fields(c).SetValue(escaped);
                changed = true;
            }
            if (changed) rs.Update();
        }
    }
    db.OpenTable(tbl::Adventure, QStringLiteral("def"));
}

} // namespace vostry::upgrade
