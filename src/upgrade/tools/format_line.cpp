// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include "data/string_routines.h"
#include "platform/runtime_error.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

namespace vostry::upgrade {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Month abbreviations are fixed: a report or a set label must not read
// differently on a machine with another locale.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The date and time of a date serial (days since 30 December 1899; the
// fraction is the time of day, also for days before the base).
QDateTime FromSerial(double serial) {
    double days = serial >= 0 ? std::floor(serial) : std::ceil(serial);
    long long seconds = std::llround(std::fabs(serial - days) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += serial >= 0 ? 1 : -1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    return QDateTime(date, QTime(0, 0).addSecs(static_cast<int>(seconds)));
}

QString DateText(const QDateTime& t) {
    const QDate d = t.date();
    return QStringLiteral("%1-%2-%3 %4")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kMonths[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.time().toString(QStringLiteral("HH:mm:ss")));
}

class Formatter {
  public:
    explicit Formatter(const std::vector<Variant>& args) : args_(args) {}

    const Variant& Next() {
        if (cursor_ >= args_.size()) Raise(err::SubscriptOutOfRange);
        return args_[cursor_++];
    }

    // The width of A, R, S, Z, D and I: from the next value for "*" (a 0
    // there falls back to reading the tail, which fails), none for a
    // segment under three characters, else the tail as a 16-bit integer.
    std::optional<int> Width(const QString& segment, const QString& tail) {
        if (tail == QLatin1String("*")) {
            const int16_t w = Next().CInt();
            if (w != 0) return Checked(w);
        } else if (segment.size() < 3) {
            return std::nullopt;
        }
        return Checked(Variant(tail).CInt());
    }

    // A count or column tail: digits, or "*" for the next value.
    int Count(const QString& tail) {
        if (tail == QLatin1String("*")) return Next().CInt();
        return Variant(tail).CInt();
    }

  private:
    static int Checked(int w) {
        if (w < 0) Raise(err::InvalidProcedureCall);
        return w;
    }

    const std::vector<Variant>& args_;
    std::size_t cursor_ = 0;
};

QString PadRight(const QString& text, std::optional<int> width) {
    if (!width) return text;
    if (text.size() >= *width) return text.left(*width);
    return text + QString(*width - text.size(), QLatin1Char(' '));
}

QString PadLeft(const QString& text, std::optional<int> width) {
    if (!width) return text;
    if (text.size() >= *width) return text.right(*width);
    return QString(*width - text.size(), QLatin1Char(' ')) + text;
}

// S and Z: a number that does not fit its width shows as asterisks.
QString Number(int16_t n, std::optional<int> width, QChar fill) {
    const QString digits = QString::number(n);
    const int w = width ? *width : static_cast<int>(digits.size());
    if (digits.size() > w) return QString(w, QLatin1Char('*'));
    return QString(w - digits.size(), fill) + digits;
}

} // namespace

QString FormatLine(const QString& Fmt, const std::vector<Variant>& Args) {
    const QString bang = QStringLiteral("!");
    Formatter f(Args);
    QString result;
    for (int16_t k = 0;; ++k) {
        const QString segment = GetField(k, bang, Fmt);
        if (segment == bang) return result;
        if (!segment.startsWith(QLatin1Char('%'))) {
            result += segment;
            continue;
        }
        if (segment.size() < 2) continue;
        const QChar letter = segment.at(1).toUpper();
        const QString tail = segment.mid(2);
        switch (letter.unicode()) {
        case 'A':
        case 'R': {
            const auto width = f.Width(segment, tail);
            const Variant& v = f.Next();
            const QString text = v.IsNull() ? QString() : v.CStr();
            result += letter == QLatin1Char('A') ? PadRight(text, width) : PadLeft(text, width);
            break;
        }
        case 'S':
        case 'Z': {
            const auto width = f.Width(segment, tail);
            const int16_t n = f.Next().CInt();
            result += Number(n, width, letter == QLatin1Char('S') ? QChar(u' ') : QChar(u'0'));
            break;
        }
        case 'N':
            result += QString::number(f.Next().CLng());
            break;
        case 'D':
        case 'I': {
            // A final "%" takes the date from the next value; it is not
            // part of the width.
            const bool fromValue = segment.size() > 2 && segment.endsWith(QLatin1Char('%'));
            const QString shortened = fromValue ? segment.chopped(1) : segment;
            const auto width = f.Width(shortened, shortened.mid(2));
            const QDateTime when =
                fromValue ? FromSerial(f.Next().DateSerial()) : QDateTime::currentDateTime();
            const QString text = letter == QLatin1Char('D')
                                     ? DateText(when)
                                     : when.time().toString(QStringLiteral("HH:mm:ss"));
            result += PadRight(text, width);
            break;
        }
        case 'C': {
            if (segment.size() < 3) break;
            const QChar fill = segment.back();
            const int count = f.Count(segment.mid(2, segment.size() - 3));
            if (count > 0) result += QString(count, fill);
            break;
        }
        case 'T': {
            // The column counts from the start of the whole result.
            const int c = std::max(f.Count(tail) - 1, 0);
            if (result.size() > c)
                result += kCrLf + QString(c, QLatin1Char(' '));
            else
                result += QString(c - result.size(), QLatin1Char(' '));
            break;
        }
        case 'L':
            result += kCrLf;
            break;
        case 'F':
            result += QChar(12);
            break;
        case 'E':
            result += bang;
            break;
        case 'P':
            result += QLatin1Char('%');
            break;
        case 'Q':
            result += QLatin1Char('"');
            break;
        default:
            break;
        }
    }
}

} // namespace vostry::upgrade
