// SPDX-License-Identifier: MIT
#include "platform/database/connection.h"

namespace vostry::db {

// Doubling each inner quote keeps it from ending the literal: it's becomes 'it''s', and empty text
// becomes ''.
QString SqlQuote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('\''));
    for (QChar c : text) {
        if (c == u'\'') out.append(QLatin1Char('\''));
        out.append(c);
    }
    out.append(QLatin1Char('\''));
    return out;
}

// QString::replace edits in place, hence the copy; a"b becomes "a""b".
QString SqlName(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// Rewrites the bare words true and false, in any case, as -1 and 0, the values BindOne binds for a
// Boolean, so literals and parameters compare equal.
QString TranslateSql(const QString& sql) {
    QString out;
    out.reserve(sql.size());
    const int n = sql.size();
    int i = 0;
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    while (i < n) {
        QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            // Quoted texts and names are copied as they stand.
            QChar close = c == u'[' ? QChar(u']') : c;
            int j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    // A doubled quote belongs to the text, so 'it''s' stays one run; in brackets
                    // the first ] ends the name.
                    if (close != u']' && j + 1 < n && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Without a closing mark j equals n: qMin keeps the slice inside the text, and i
            // becomes n + 1, ending the loop.
            out.append(QStringView(sql).mid(i, qMin(j + 1, n) - i));
            i = j + 1;
            continue;
        }
        if (isWordChar(c)) {
            // Taking the whole word first leaves names such as is_true or true1 unchanged.
            int j = i;
            while (j < n && isWordChar(sql[j]))
                ++j;
            QStringView word = QStringView(sql).mid(i, j - i);
            if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                out.append(QLatin1String("-1"));
            else if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                out.append(QLatin1String("0"));
            else
                out.append(word);
            i = j;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

} // namespace vostry::db
