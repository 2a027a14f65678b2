#include "upgrade/tools/upgrade_tools.h"

#include "data/table_access.h"

namespace vostry::upgrade {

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
        db.OpenTable(t.table, QStringLiteral("*"), tests.join(QLatin1String(" or ")));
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
