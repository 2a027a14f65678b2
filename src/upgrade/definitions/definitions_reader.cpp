// SPDX-License-Identifier: MIT
#include "upgrade/definitions/definitions_reader.h"

#include "data/string_routines.h"
#include "platform/ansi.h"
#include "platform/regular_file.h"
#include "platform/runtime_error.h"

namespace vostry::definitions {
namespace {

const QString kFileError = QStringLiteral("Definitions file ");
// What every error of the file tells the player to do: the adventure is
// not at fault.
const QString kWhatToDo = QStringLiteral(" Mend the definitions file, or reinstall it.");

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

// The match is exact, so a name in lower case or one not listed gives the empty string, and
// ReadImportLine then leaves the line as DecodeAnsi gave it.
QString DecodingOperation(const QString& encoding) {
    if (encoding == QLatin1String("SCRAMBLED")) return QStringLiteral("unscramble");
    if (encoding == QLatin1String("SCRAMBLECED") || encoding == QLatin1String("ENCODED"))
        return QStringLiteral("unscramblec");
    if (encoding == QLatin1String("CRYPTED")) return QStringLiteral("uncrypt");
    return QString();
}

DefinitionsReader::DefinitionsReader(Runtime& runtime, const QString& path, YieldHook yield)
    : runtime_(runtime), path_(path), yield_(std::move(yield)) {
    RegularFile file(path);
    if (path.isEmpty() || !file.OpenForReading())
        Raise(err::FileNotFound,
              kFileError +
                  QStringLiteral("%1 cannot be opened: %2.")
                      .arg(quoted(path),
                           path.isEmpty() ? QStringLiteral("no path is set") : file.errorString()) +
                  QStringLiteral(" Reinstall the engine's definitions file, or name one that "
                                 "can be read."),
              ErrorKind::DefinitionsFile);
    content_ = file.readAll();
    readEncodingLine();
}

// The path is not opened here; it only names the file in errors and in Path().
DefinitionsReader::DefinitionsReader(Runtime& runtime, const QString& path, QByteArray content,
                                     YieldHook yield)
    : runtime_(runtime), path_(path), yield_(std::move(yield)), content_(std::move(content)) {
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
        // Steps past the newline, so a final newline adds no empty line: "a\r\nb" gives "a" from 0
        // to 2, then "b" from 3 to 4.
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
    // Set before the hook runs, so a hook that asks for Line() or LineNumber() sees the line just
    // read.
    line_ = text;
    if (yield_) yield_();
    return text;
}

void DefinitionsReader::FailAtEnd(const QString& what) const {
    Raise(err::InputPastEndOfFile,
          kFileError +
              QStringLiteral("%1 ends at line %2 without %3.")
                  .arg(quoted(path_), QString::number(lineNumber_), what) +
              kWhatToDo,
          ErrorKind::DefinitionsFile);
}

QString DefinitionsReader::ReadLine(const QString& context) {
    return ReadImportLine(mode_, context);
}

} // namespace vostry::definitions
