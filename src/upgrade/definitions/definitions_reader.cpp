#include "upgrade/definitions/definitions_reader.h"

#include "data/string_routines.h"
#include "platform/ansi.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <limits>

namespace vostry::definitions {
namespace {

const QString kEnd = QStringLiteral("::END");

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

QString DecodingOperation(const QString& encoding) {
    if (encoding == QLatin1String("SCRAMBLED")) return QStringLiteral("unscramble");
    if (encoding == QLatin1String("SCRAMBLECED") || encoding == QLatin1String("ENCODED"))
        return QStringLiteral("unscramblec");
    if (encoding == QLatin1String("CRYPTED")) return QStringLiteral("uncrypt");
    return QString();
}

// ---- Section ----

Section::Section(QString file, QString name, int markerLine, QString delimiter,
                 std::vector<SourceLine> lines)
    : file_(std::move(file)), name_(std::move(name)), markerLine_(markerLine),
      delimiter_(std::move(delimiter)), lines_(std::move(lines)) {}

QString Section::Field(const SourceLine& line, int index) const {
    return GetField(static_cast<int16_t>(index), delimiter_, line.text);
}

int Section::FieldCount(const SourceLine& line) const {
    if (delimiter_.isEmpty()) return 1;
    return static_cast<int>(line.text.count(delimiter_)) + 1;
}

int32_t Section::NumberField(const SourceLine& line, int index, int32_t min, int32_t max) const {
    if (index >= FieldCount(line)) Fail(line, QStringLiteral("field %1 is missing").arg(index));
    const QString text = Field(line, index);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        Fail(line, QStringLiteral("field %1 (%2) is not a whole number from %3 to %4")
                       .arg(index)
                       .arg(quoted(text))
                       .arg(min)
                       .arg(max));
    return static_cast<int32_t>(value);
}

int32_t Section::sizeField(const SourceLine& line) const {
    // A size is converted as a 16-bit column converts the text written into
    // it: "30.0" is 30 and "0.0" no size, halves going to the even number.
    const QString text = Field(line, 2);
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    const double whole = ok ? std::nearbyint(value) : -1;
    if (!ok || !(whole >= 0 && whole <= std::numeric_limits<int16_t>::max()))
        Fail(line, QStringLiteral("field 2 (%1) is not a size from 0 to %2")
                       .arg(quoted(text))
                       .arg(std::numeric_limits<int16_t>::max()));
    return static_cast<int32_t>(whole);
}

std::vector<ColumnDefinition> Section::ColumnDefinitions() const {
    std::vector<ColumnDefinition> result;
    for (const auto& line : lines_) {
        const int count = FieldCount(line);
        if (count != ColumnDefinition::kFieldCount)
            Fail(line, QStringLiteral("a column definition has %1 fields, not %2")
                           .arg(count)
                           .arg(ColumnDefinition::kFieldCount));
        ColumnDefinition def;
        def.line = line.number;
        def.fields = line.text.split(delimiter_);
        def.name = def.fields[0];
        def.type = def.fields[1];
        if (def.name.isEmpty()) Fail(line, QStringLiteral("the column has no name"));
        def.size = sizeField(line);
        result.push_back(std::move(def));
    }
    return result;
}

void Section::Fail(const SourceLine& line, const QString& what) const {
    Raise(err::TypeMismatch, QStringLiteral("Definitions file %1, section %2, line %3: %4")
                                 .arg(quoted(file_), quoted(name_))
                                 .arg(line.number)
                                 .arg(what));
}

// ---- DefinitionsReader ----

DefinitionsReader::DefinitionsReader(Runtime& runtime, const QString& path, YieldHook yield,
                                     QString delimiter)
    : runtime_(runtime), path_(path), yield_(std::move(yield)), delimiter_(std::move(delimiter)) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        Raise(err::FileNotFound,
              QStringLiteral("Definitions file %1 cannot be opened: %2")
                  .arg(quoted(path),
                       path.isEmpty() ? QStringLiteral("no path is set") : file.errorString()));
    const QByteArray all = file.readAll();
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        QByteArray line = all.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        raw_.push_back(line);
        start = end + 1;
    }
    line_ = ReadImportLine(QString(), QStringLiteral("its encoding line"));
    mode_ = ApplyStrOps(runtime_, line_, QStringLiteral("trim"));
}

QString DefinitionsReader::ReadImportLine(const QString& encoding, const QString& context) {
    if (next_ >= raw_.size())
        Raise(err::InputPastEndOfFile,
              QStringLiteral("Definitions file %1 ends at line %2 without %3")
                  .arg(quoted(path_))
                  .arg(lineNumber_)
                  .arg(context.isEmpty() ? QStringLiteral("the line needed") : context));
    QString text = DecodeAnsi(raw_[next_++]);
    ++lineNumber_;
    const QString op = DecodingOperation(encoding);
    if (!op.isEmpty()) text = ApplyStrOps(runtime_, text, op);
    line_ = text;
    if (yield_) yield_();
    return text;
}

QString DefinitionsReader::ReadLine(const QString& context) {
    return ReadImportLine(mode_, context);
}

void DefinitionsReader::scanHeaderUntilEnd() {
    const QString context = QStringLiteral("the \"::END\" of its header");
    while (line_ != kEnd) {
        const QString key = GetField(0, QStringLiteral("="), line_);
        if (line_.contains(QLatin1Char('='))) {
            const QString value = GetField(1, QStringLiteral("="), line_);
            header_.emplace_back(key, value);
            if (key == QLatin1String("Delimiter")) delimiter_ = value;
        }
        ReadLine(context);
    }
}

void DefinitionsReader::ReadHeader(HeaderForm form) {
    switch (form) {
    case HeaderForm::ScanFromLineOne:
        scanHeaderUntilEnd();
        break;
    case HeaderForm::ScanAfterInfo:
        while (line_ != QLatin1String("::INFO"))
            ReadLine(QStringLiteral("the line \"::INFO\""));
        ReadLine(QStringLiteral("the \"::END\" of its header"));
        scanHeaderUntilEnd();
        break;
    case HeaderForm::StopAtDelimiter:
        while (!line_.startsWith(QLatin1String("Delimiter=")))
            ReadLine(QStringLiteral("a line \"Delimiter=\""));
        delimiter_ = GetField(1, QStringLiteral("="), line_);
        header_.emplace_back(QStringLiteral("Delimiter"), delimiter_);
        break;
    case HeaderForm::NoneBar:
        delimiter_ = QStringLiteral("|");
        break;
    }
}

QString DefinitionsReader::HeaderValue(const QString& key) const {
    for (auto it = header_.rbegin(); it != header_.rend(); ++it)
        if (it->first == key) return it->second;
    return QString();
}

Section DefinitionsReader::ReadSection(const QString& name) {
    const QString marker = QStringLiteral("::") + name;
    do {
        ReadLine(QStringLiteral("the section %1").arg(quoted(marker)));
    } while (line_ != marker);
    const int markerLine = lineNumber_;
    std::vector<SourceLine> lines;
    const QString context = QStringLiteral("the \"::END\" of section %1").arg(quoted(marker));
    while (ReadLine(context) != kEnd)
        lines.push_back({lineNumber_, line_});
    return Section(path_, marker, markerLine, delimiter_, std::move(lines));
}

} // namespace vostry::definitions
