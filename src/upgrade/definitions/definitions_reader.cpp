// SPDX-License-Identifier: MIT
#include "upgrade/definitions/definitions_reader.h"

#include "data/string_routines.h"
#include "platform/ansi.h"
#include "platform/regular_file.h"
#include "platform/runtime_error.h"
#include "platform/variant.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <limits>

namespace vostry::definitions {
namespace {

const QString kEnd = QStringLiteral("::END");
const QString kFileError = QStringLiteral("Definitions file ");
// What every error of the file tells the player to do: the adventure is
// not at fault.
const QString kWhatToDo = QStringLiteral(" Mend the definitions file, or reinstall it.");

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

QString ShownValue(const QString& value) {
    return quoted(value.size() > 60 ? value.left(60) + QStringLiteral("...") : value);
}

const std::vector<ColumnDefinition::Setting>& ColumnDefinition::Settings() {
    static const std::vector<Setting> settings = {
        {3, "Search"},       {4, "See"},           {5, "Export"},      {6, "Expand"},
        {7, "AllowAdd"},     {8, "AllowAddBef"},   {9, "AllowDelete"}, {10, "AllowEdit"},
        {11, "AllowLoad"},   {12, "AllowSave"},    {13, "AllowPrint"}, {14, "AllowPrPre"},
        {15, "AllowKeyChg"}, {16, "AllowImpExp"},  {17, "AllowExp"},   {19, "WpbExp"},
        {20, "AltName"},     {21, "AllowChgSort"},
    };
    return settings;
}

bool IsFileError(const RuntimeError& e) {
    return e.Description().startsWith(kFileError);
}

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
    if (!ok || value < min || value > max) failNumber(line, index, text, min, max);
    return static_cast<int32_t>(value);
}

int32_t Section::WholeField(const SourceLine& line, int index, int32_t min, int32_t max) const {
    if (index >= FieldCount(line)) Fail(line, QStringLiteral("field %1 is missing").arg(index));
    const QString text = Field(line, index);
    double value = 0;
    try {
        value = Variant(text).CDbl();
    } catch (const RuntimeError&) {
        failNumber(line, index, text, min, max);
    }
    // Halves go to the even number, as the runtime's conversions round.
    const double whole = std::nearbyint(value);
    if (!(whole >= min && whole <= max)) failNumber(line, index, text, min, max);
    return static_cast<int32_t>(whole);
}

int Section::ByteField(const SourceLine& line, int index) const {
    if (index >= FieldCount(line)) Fail(line, QStringLiteral("field %1 is missing").arg(index));
    const QString text = Field(line, index);
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 16);
    if (!ok || value < 0 || value > 255)
        Fail(line, QStringLiteral("field %1 (%2) is not a byte in hexadecimal, 00 to FF")
                       .arg(QString::number(index), ShownValue(text)));
    return value;
}

void Section::failNumber(const SourceLine& line, int index, const QString& text, int32_t min,
                         int32_t max) const {
    Fail(line, QStringLiteral("field %1 (%2) is not a whole number from %3 to %4")
                   .arg(QString::number(index), ShownValue(text), QString::number(min),
                        QString::number(max)));
}

int32_t Section::SizeField(const SourceLine& line) const {
    // Halves go to the even number.
    const QString text = Field(line, 2);
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    const double whole = ok ? std::nearbyint(value) : -1;
    if (!ok || !(whole >= 0 && whole <= std::numeric_limits<int16_t>::max()))
        Fail(line,
             QStringLiteral("field 2 (%1) is not a size from 0 to %2")
                 .arg(ShownValue(text), QString::number(std::numeric_limits<int16_t>::max())));
    return static_cast<int32_t>(whole);
}

std::vector<ColumnDefinition> Section::ColumnDefinitions() const {
    std::vector<ColumnDefinition> result;
    for (const auto& line : lines_) {
        const int count = FieldCount(line);
        if (count != ColumnDefinition::kFieldCount)
            Fail(line,
                 QStringLiteral("a column definition has %1 fields, not %2")
                     .arg(QString::number(count), QString::number(ColumnDefinition::kFieldCount)));
        ColumnDefinition def;
        def.line = line.number;
        def.fields = line.text.split(delimiter_);
        def.name = def.fields[0];
        def.type = def.fields[1];
        if (def.name.isEmpty()) Fail(line, QStringLiteral("the column has no name"));
        def.size = SizeField(line);
        result.push_back(std::move(def));
    }
    return result;
}

void Section::Fail(const SourceLine& line, const QString& what) const {
    Raise(err::TypeMismatch, failure(line, what));
}

QString Section::failure(const SourceLine& line, const QString& what) const {
    // One substitution pass: a "%" in the path or in a value stays as it is.
    return kFileError +
           QStringLiteral("%1, section %2, line %3: %4.")
               .arg(quoted(file_), quoted(name_), QString::number(line.number), what) +
           kWhatToDo;
}

void Section::refuse(const SourceLine& line, const RuntimeError& e) const {
    if (IsFileError(e)) throw e;
    // The value the database or a conversion refused came from this line.
    QString what = QStringLiteral("a value of the line (%1) cannot be stored: %2")
                       .arg(ShownValue(line.text), e.Description().trimmed());
    if (!e.Where().isEmpty()) what += QStringLiteral(" (at %1)").arg(e.Where());
    while (what.endsWith(QLatin1Char('.')))
        what.chop(1);
    throw RuntimeError(e.Number(), failure(line, what));
}

// ---- DefinitionsReader ----

DefinitionsReader::DefinitionsReader(Runtime& runtime, const QString& path, YieldHook yield,
                                     QString delimiter)
    : runtime_(runtime), path_(path), yield_(std::move(yield)), delimiter_(std::move(delimiter)) {
    RegularFile file(path);
    if (path.isEmpty() || !file.OpenForReading())
        Raise(err::FileNotFound,
              kFileError +
                  QStringLiteral("%1 cannot be opened: %2.")
                      .arg(quoted(path),
                           path.isEmpty() ? QStringLiteral("no path is set") : file.errorString()) +
                  QStringLiteral(" Reinstall the engine's definitions file, or name one that "
                                 "can be read."));
    content_ = file.readAll();
    readEncodingLine();
}

DefinitionsReader::DefinitionsReader(Runtime& runtime, const QString& path, QByteArray content,
                                     YieldHook yield, QString delimiter)
    : runtime_(runtime), path_(path), yield_(std::move(yield)), delimiter_(std::move(delimiter)),
      content_(std::move(content)) {
    readEncodingLine();
}

void DefinitionsReader::readEncodingLine() {
    qsizetype start = 0;
    while (start < content_.size()) {
        qsizetype end = content_.indexOf('\n', start);
        if (end < 0) end = content_.size();
        QByteArray line = content_.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        raw_.push_back(line);
        start = end + 1;
    }
    line_ = ReadImportLine(QString(), QStringLiteral("its encoding line"));
    mode_ = ApplyStrOps(runtime_, line_, QStringLiteral("trim"));
}

QString DefinitionsReader::ReadImportLine(const QString& encoding, const QString& context) {
    if (next_ >= raw_.size())
        FailAtEnd(context.isEmpty() ? QStringLiteral("the line needed") : context);
    QString text = DecodeAnsi(raw_[next_++]);
    ++lineNumber_;
    const QString op = DecodingOperation(encoding);
    if (!op.isEmpty()) text = ApplyStrOps(runtime_, text, op);
    line_ = text;
    if (yield_) yield_();
    return text;
}

void DefinitionsReader::FailAtEnd(const QString& what) const {
    Raise(err::InputPastEndOfFile, kFileError +
                                       QStringLiteral("%1 ends at line %2 without %3.")
                                           .arg(quoted(path_), QString::number(lineNumber_), what) +
                                       kWhatToDo);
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
            header_.push_back({key, value, {lineNumber_, line_}});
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
        header_.push_back({QStringLiteral("Delimiter"), delimiter_, {lineNumber_, line_}});
        break;
    case HeaderForm::NoneBar:
        delimiter_ = QStringLiteral("|");
        break;
    }
}

QString DefinitionsReader::HeaderValue(const QString& key) const {
    for (auto it = header_.rbegin(); it != header_.rend(); ++it)
        if (it->key == key) return it->value;
    return QString();
}

std::optional<SourceLine> DefinitionsReader::HeaderLine(const QString& key) const {
    for (auto it = header_.rbegin(); it != header_.rend(); ++it)
        if (it->key == key) return it->line;
    return std::nullopt;
}

Section DefinitionsReader::Header() const {
    std::vector<SourceLine> lines;
    for (const HeaderEntry& entry : header_)
        lines.push_back(entry.line);
    return Section(path_, QStringLiteral("::INFO"), lines.empty() ? 1 : lines.front().number,
                   QStringLiteral("="), std::move(lines));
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
