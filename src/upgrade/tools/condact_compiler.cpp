// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include "data/condact_catalog.h"
#include "data/table_access.h"
#include "platform/ansi.h"
#include "platform/runtime_error.h"

namespace vostry::upgrade {
namespace {

// The significant length of a word in the vocabulary of the adventures that
// still lack their numeric condacts.
constexpr int kWordLength = 5;

// Whether a character separates tokens as the loader's compression of the
// numeric stream does: control characters, and every character above 126
// that is not a letter (the no-break space, the old and today's line-break
// markers, punctuation). Letters beyond ASCII stay in their words, which a
// word such as "AÑO" needs (splitting it would throw the rest of the stream
// out of step).
bool IsSeparator(QChar c) {
    if (c.unicode() < 32) return true;
    if (c.unicode() <= 126) return false;
    return c == kCurChr || !c.isLetter();
}

QString CompressSeparators(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (IsSeparator(c)) c = QChar(u' ');
        if (c != QLatin1Char(' ') || !out.endsWith(QLatin1Char(' '))) out.append(c);
    }
    return out;
}

QString TrimmedBlanks(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

// The condact definition of a name, in the recordset of table 10. Names
// and words reach the statement bound, so an apostrophe is just a letter.
db::Recordset& LookUpCondAct(DatabaseLayer& db, const QString& name) {
    db.OpenTable(tbl::CondActs, QStringLiteral("*"), QStringLiteral("caname = ?"), std::nullopt,
                 {Variant(name)});
    return db.rsCondActs;
}

// The token after a condact name; a text that ends before its parameters
// do is the subscript error.
const QString& TokenAt(const QStringList& tokens, qsizetype i) {
    if (i >= tokens.size()) Raise(err::SubscriptOutOfRange);
    return tokens.at(i);
}

// The vocabulary type a word parameter is looked up as, by the condact's
// name; -1 for a name without one.
int WordTypeOf(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("adject1") || lower == QLatin1String("adject2")) return 3;
    if (lower == QLatin1String("adverb")) return 1;
    if (lower == QLatin1String("noun2")) return 2;
    if (lower == QLatin1String("prep")) return 4;
    return -1;
}

} // namespace

QString CondActTextToNumbers(DatabaseLayer& db, const QString& Text, bool& Ok, QString& Errors) {
    QStringList tokens = TrimmedBlanks(CompressSeparators(Text)).split(QLatin1Char(' '));
    if (tokens.size() == 1 && tokens.front().isEmpty()) return QString();
    QStringList out;
    for (qsizetype p = 0; p < tokens.size();) {
        const QString name = tokens.at(p);
        db::Recordset& ca = LookUpCondAct(db, name);
        // An unknown name has no row: the no-current-record error.
        out << QString::number(ca.Fields(QStringLiteral("canum")).Value().CLng());
        const int16_t count = ca.Fields(QStringLiteral("canumparam")).Value().CInt();
        for (int16_t i = 1; i <= count; ++i) {
            TokenAt(tokens, p + i);
            if (i == 1 && ca.Fields(QStringLiteral("caparam1")).Value().CInt() ==
                              static_cast<int16_t>(ParamKind::Word)) {
                QString& word = tokens[p + 1];
                word = word.left(kWordLength);
                const int type = WordTypeOf(name);
                // A word parameter of a condact that has no word type of its
                // own is looked up as any word, as the loader does.
                if (type >= 0)
                    db.OpenTable(tbl::Vocabulary, QStringLiteral("vocnum"),
                                 QStringLiteral("word = ? and (voctypen = ? or voctypen = 7)"),
                                 std::nullopt, {Variant(word), Variant(type)});
                else
                    db.OpenTable(tbl::Vocabulary, QStringLiteral("vocnum"),
                                 QStringLiteral("word = ?"), std::nullopt, {Variant(word)});
                db::Recordset& voc = db.rsVocabulary;
                if (!voc.Eof()) {
                    out << QString::number(voc.Fields(QStringLiteral("vocnum")).Value().CLng());
                } else {
                    if (!Errors.isEmpty()) Errors += QStringLiteral(" and ");
                    Errors += QStringLiteral("word ") + word +
                              QStringLiteral(" Type doesn't agree with ") + name;
                    Ok = false;
                }
            } else {
                out << tokens.at(p + i);
            }
        }
        p += count + 1;
    }
    return out.join(QLatin1Char(' '));
}

QString CondActLocNamesToNumbers(DatabaseLayer& db, const QString& Text) {
    static const QStringList kKeywords = {QStringLiteral("NOTCR"), QStringLiteral("WORN"),
                                          QStringLiteral("CARRIED"), QStringLiteral("HERE")};
    QStringList tokens = TrimmedBlanks(Text).split(QLatin1Char(' '));
    for (qsizetype p = 0; p < tokens.size();) {
        db::Recordset& ca = LookUpCondAct(db, tokens.at(p));
        if (ca.Eof()) break; // an unknown name ends the scan
        const int16_t count = ca.Fields(QStringLiteral("canumparam")).Value().CInt();
        for (int16_t i = 1; i <= count; ++i) {
            const QString n = QString::number(i == 1 ? 1 : 2);
            const int16_t kind = ca.Fields(QStringLiteral("caparam") + n).Value().CInt();
            const int16_t max = ca.Fields(QStringLiteral("camaxval") + n).Value().CInt();
            const QString& token = TokenAt(tokens, p + i);
            if (kind == static_cast<int16_t>(ParamKind::Location) && max == 255) {
                const qsizetype k = kKeywords.indexOf(token);
                if (k >= 0) tokens[p + i] = QString::number(252 + k);
            }
        }
        p += count + 1;
    }
    return tokens.join(QLatin1Char(' '));
}

} // namespace vostry::upgrade
