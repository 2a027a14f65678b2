// SPDX-License-Identifier: MIT
#include "output/markup_validation.h"

#include "data/table_access.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "platform/checked_int.h"
#include "platform/dialogs.h"
#include "platform/variant.h"

#include <QStringList>
#include <cmath>

namespace vostry {

// Checks a description word by word and stops at the first fault. DescriptionHasErrors turns line
// breaks into blanks and gives each word to ValidateWord, which tests the first entity, then the
// tags, then the visible length. ValidateTag looks a tag up in the Codes table and passes its
// value to validTagValue, which may open that table again, so the row's fields are read before
// that call. EncodeLineBreaks replaces CR LF first, because a pair would otherwise become two
// markers.
QString EncodeLineBreaks(const QString& Text) {
    QString s = Text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\n'), kCurChr);
    s.replace(QLatin1Char('\r'), kCurChr);
    return s;
}

namespace {

const QString kLoneAmpersand = QStringLiteral("Cannot use & by itself. Use the &amp; or 'and' "
                                              "(no quotes) format instead. ");
const QString kLoneOpen = QStringLiteral("< without matching >. If not a botched tag, use &lt;");
const QString kNoTags = QStringLiteral("Tags not allowed in this Description");
const QString kLoneClose = QStringLiteral("> without matching <. If not a botched tag, use &gt;");

// The comparison is case-sensitive, so an entity name in capitals is refused.
bool knownEntity(const QString& name) {
    return name == QLatin1String("lt") || name == QLatin1String("amp") ||
           name == QLatin1String("gt") || name == QLatin1String("sp");
}

} // namespace

bool MarkupValidator::DescriptionHasErrors(const QString& Text, bool TagsAllowed, bool ShowMsg) {
    QString text = EncodeLineBreaks(Text);
    // CR LF has become a single marker by now, so it gives one blank and no empty word between two
    // lines.
    text.replace(kCurChr, QLatin1Char(' '));
    // An empty text splits into one empty word, which passes, so it has no errors.
    const QStringList words = text.split(QLatin1Char(' '));
    int wordNo = 0;
    for (const QString& word : words)
        if (!ValidateWord(word, ++wordNo, TagsAllowed, ShowMsg)) return true;
    return false;
}

// Words are cut at blanks, so a tag with a blank inside arrives in two halves, and the first half
// fails as a lone <.
bool MarkupValidator::ValidateWord(const QString& Word, int WordNo, bool TagsAllowed,
                                   bool ShowMsg) {
    QString msg;
    // An empty msg means no fault yet. The later checks run only in that state, so the first fault
    // found is the one reported.
    auto valid = [&] { return msg.isEmpty(); };

    // The first entity of the word is checked by name.
    const qsizetype amp = Word.indexOf(QLatin1Char('&'));
    if (amp >= 0) {
        const qsizetype semi = Word.indexOf(QLatin1Char(';'), amp + 1);
        if (semi < 0) {
            msg = kLoneAmpersand;
        } else {
            const QString name = Word.mid(amp + 1, semi - amp - 1);
            if (!knownEntity(name))
                msg = QStringLiteral("Invalid value for &") + name +
                      QStringLiteral("; Only &amp;, &gt;, &sp;, and &lt; allowed. ");
        }
    }

    const bool hasOpen = Word.contains(QLatin1Char('<'));
    const bool hasClose = Word.contains(QLatin1Char('>'));
    if (valid() && hasOpen) {
        if (!hasClose) {
            msg = kLoneOpen;
        } else {
            QString rest = Word;
            // Takes one tag per pass for as long as both brackets remain.
            while (valid() && rest.contains(QLatin1Char('<')) && rest.contains(QLatin1Char('>'))) {
                if (!TagsAllowed) {
                    msg = kNoTags;
                    break;
                }
                const qsizetype lt = rest.indexOf(QLatin1Char('<'));
                const qsizetype gt = rest.indexOf(QLatin1Char('>'));
                // A ">" before the "<" leaves the tag running to the end.
                const QString inner = gt > lt ? rest.mid(lt + 1, gt - lt - 1) : rest.mid(lt + 1);
                // Both brackets exist inside the loop, so gt is at least 0 and rest gets shorter
                // on each pass, which ends the loop.
                rest = rest.mid(gt + 1);
                QString err;
                if (!ValidateTag(inner.toUpper(), WordNo, err)) msg = err;
            }
            // With no fault so far, at most one kind of bracket is left: "<b>x>" leaves "x>", a
            // lone close.
            if (valid() && rest.contains(QLatin1Char('>')))
                msg = kLoneClose;
            else if (valid() && rest.contains(QLatin1Char('<')))
                msg = kLoneOpen;
        }
    }
    if (valid() && !hasOpen && hasClose) msg = kLoneClose;

    // The length the player sees: tags gone, each entity one character or
    // none. An "&" with no ";" after it is a lone ampersand, whatever the
    // first entity of the word was.
    if (valid()) {
        QString shown = StripTags(Word);
        // Removing by text drops all copies of the entity at once, so entities add nothing to the
        // length. Each pass takes out at least one "&", which ends the loop.
        while (valid() && shown.contains(QLatin1Char('&'))) {
            const qsizetype a = shown.indexOf(QLatin1Char('&'));
            const qsizetype s = shown.indexOf(QLatin1Char(';'), a + 1);
            if (s < 0)
                msg = kLoneAmpersand;
            else
                shown.remove(shown.mid(a, s - a + 1));
        }
        // A word of 30 visible characters passes, one of 31 fails.
        if (valid() && shown.size() > kMaxWordLength)
            msg = QStringLiteral("A word (anything delimited by spaces) cannot be longer than ") +
                  QString::number(kMaxWordLength) + QStringLiteral(" characters");
    }

    if (!valid() && ShowMsg)
        dialogs_.MsgBox(QStringLiteral("Word: ") + QString::number(WordNo) + QLatin1Char(' ') + msg,
                        mb::OKOnly, kProgramTitle);
    return valid();
}

bool MarkupValidator::ValidateTag(const QString& Tag, int WordNo, QString& ErrMsg) {
    (void)WordNo;
    // The lookup uses the lower-case name, while the messages quote Tag as it was passed in.
    const QString t = Tag.toLower();
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? t : t.left(eq);
    // The name is typed by the user: it reaches the query as a bound value.
    db_.OpenTable(tbl::Codes, QStringLiteral("vostrytag, vostrytagparam, vostrytagval"),
                  QStringLiteral("vostrytag = ?"), std::nullopt, {Variant(name)});
    db::Recordset& rs = db_.rsCodes;
    if (rs.Eof()) {
        ErrMsg = QStringLiteral("Invalid Tag: <") + Tag + QStringLiteral(">");
        return false;
    }
    const Variant param = rs.Fields(QStringLiteral("vostrytagparam")).Value();
    // A null parameter matches neither 0 nor 2, so such a tag must have a value.
    auto paramIs = [&](int v) { return !param.IsNull() && param.CLng() == v; };
    // With 0 the tag passes at once, even if a value was written after it.
    if (paramIs(0)) return true;
    if (eq < 0) {
        // With 2 the value may be left out, but one that is given still goes through the check
        // below.
        if (paramIs(2)) return true;
        ErrMsg = Tag + QStringLiteral(" MUST have an = sign");
        return false;
    }
    const Variant kind = rs.Fields(QStringLiteral("vostrytagval")).Value();
    const qsizetype eq2 = t.indexOf(QLatin1Char('='), eq + 1);
    // A second "=" ends the value: in "ink=5=9" eq is 3 and eq2 is 5, so mid(4, 1) gives "5".
    // Without one, -1 takes the rest.
    const QString valueText = t.mid(eq + 1, eq2 < 0 ? -1 : eq2 - eq - 1);
    return validTagValue(kind.IsNull() ? QString() : kind.CStr(), Tag, valueText, ErrMsg);
}

bool MarkupValidator::validTagValue(const QString& kind, const QString& Tag,
                                    const QString& valueText, QString& ErrMsg) {
    double d = 0;
    if (!ParseNumber(valueText, d)) {
        ErrMsg = QStringLiteral("Value is not numeric for ") + Tag;
        return false;
    }
    // A value too large for the tag's 16-bit number is as wrong as one out
    // of the kind's range.
    const double r = RoundHalfEven(d);
    const bool fits = std::isfinite(r) && r >= -32768.0 && r <= 32767.0;
    // A value that does not fit leaves n at 0, which is itself a valid colour, so the checks below
    // test fits as well.
    const int n = fits ? static_cast<int>(r) : 0;
    const QString nText = fits ? QString::number(n) : FormatDouble(r);
    // Leaves the table open at the row found; the font check below reads FontName from it.
    auto rowExists = [&](int table, const QString& where) {
        db_.OpenTable(table, QStringLiteral("*"), where, std::nullopt, {Variant(n)});
        return !db_.Recordset(table).Eof();
    };

    if (kind == QLatin1String("SE")) {
        bool ok = false;
        if (fits && charSets_) {
            ok = rowExists(tbl::Characters, QStringLiteral("charset = ?"));
        } else if (fits && rowExists(tbl::Codes, QStringLiteral("codenum = ?"))) {
            const Variant font = db_.rsCodes.Fields(QStringLiteral("FontName")).Value();
            ok = !font.IsNull() && !font.CStr().isEmpty();
        }
        if (!ok) ErrMsg = QStringLiteral("Invalid Character Set ") + nText;
        return ok;
    }
    if (kind == QLatin1String("CO")) {
        const bool ok = fits && n >= 0 && n <= 15;
        if (!ok)
            ErrMsg = QStringLiteral("Invalid color ") + nText + QStringLiteral(" for tag ") + Tag;
        return ok;
    }
    if (kind == QLatin1String("FO")) {
        const bool ok = fits && rowExists(tbl::Codes, QStringLiteral("codenum = ?"));
        if (!ok)
            ErrMsg =
                QStringLiteral("Invalid fontsize of ") + nText + QStringLiteral(" for tag ") + Tag;
        return ok;
    }
    if (kind == QLatin1String("CH")) {
        const bool ok = fits && (n <= 15 || (n >= 32 && n <= 164));
        if (!ok) ErrMsg = QStringLiteral("Invalid value of ") + nText + QStringLiteral("for # tag");
        return ok;
    }
    // A kind without a branch above takes any number that fits after rounding: 32767 passes, 32768
    // does not.
    if (!fits) ErrMsg = QStringLiteral("Value is not numeric for ") + Tag;
    return fits;
}

} // namespace vostry
