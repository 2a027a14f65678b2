// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vostry {

class Runtime;

namespace definitions {

// The file name of the definitions file, as installed with the engine.
inline constexpr char kDefinitionsFileName[] = "Vostry.ini";

// Whether an error is one of the definitions file's (it names the file and
// says what to do), not the adventure's.
bool IsFileError(const RuntimeError& e);

// The decoding operation (an ApplyStrOps name) that an encoding name of the
// file's first line selects, compared exactly; "" for a plain file.
QString DecodingOperation(const QString& encoding);

// A value from the file as a message shows it: quoted, and cut to a length
// a message can show.
QString ShownValue(const QString& value);

// One line of the file: its number (line 1 is the encoding line) and its
// text, decoded.
struct SourceLine {
    int number = 0;
    QString text;
};

// One column-definition line: the column's name, type name and size, and
// the editor settings that the field dictionary keeps (fields 3 to 21).
struct ColumnDefinition {
    static constexpr int kFieldCount = 22;

    // A setting of the table editor on the line, and the column of the
    // field dictionary that keeps it.
    struct Setting {
        int field;
        const char* column;
    };
    // The settings the dictionary keeps: fields 3 to 21, but for 18.
    static const std::vector<Setting>& Settings();

    int line = 0;
    QString name;
    QString type; // as written ("adsmallint", "advarwchar", ...)
    int32_t size = 0;
    QStringList fields; // all 22 fields, as written
};

// A section located and read whole, from its marker to its "::END": nothing
// of it has been acted on yet, so a caller that checks it first never starts
// a change that the file cannot finish.
class Section {
  public:
    Section(QString file, QString name, int markerLine, QString delimiter,
            std::vector<SourceLine> lines);

    const QString& Name() const { return name_; }
    int MarkerLine() const { return markerLine_; }
    const QString& Delimiter() const { return delimiter_; }
    // The lines between the marker and "::END".
    const std::vector<SourceLine>& Lines() const { return lines_; }

    // Field `index` of a line split at the section's delimiter (GetField:
    // the delimiter itself past the last field).
    QString Field(const SourceLine& line, int index) const;
    // The number of fields of a line.
    int FieldCount(const SourceLine& line) const;
    // Field `index` as a whole number within [min, max]; anything else is
    // the malformed-line error.
    int32_t NumberField(const SourceLine& line, int index, int32_t min, int32_t max) const;
    // Field `index` converted to a number as the runtime converts a text
    // ("12", "12.0", "1.2E1"), rounded to a whole number within [min, max];
    // anything else is the malformed-line error naming the value.
    int32_t WholeField(const SourceLine& line, int index, int32_t min, int32_t max) const;
    // Field 2 of a column definition, its size: a number from 0 to 32767,
    // rounded as a 16-bit column rounds the text written into it ("30.0" is
    // 30, "0.0" no size).
    int32_t SizeField(const SourceLine& line) const;
    // Field `index` as a byte written in hexadecimal ("00" to "FF").
    int ByteField(const SourceLine& line, int index) const;

    // The lines as column definitions: each must have 22 fields, a name and
    // a size that is a number from 0 ("30.0" is 30, "0.0" no size).
    std::vector<ColumnDefinition> ColumnDefinitions() const;

    // Raises the malformed-line error (13) naming the file, the section and
    // the line, and saying what to do.
    [[noreturn]] void Fail(const SourceLine& line, const QString& what) const;

    // Runs `work` for one line of the section: every error it raises (a
    // value of the line that does not convert, or that the database
    // refuses) is reported as this line's, by file, section and line, with
    // the value and what to do; an error of the file stays as it is.
    template <typename Work> void OnLine(const SourceLine& line, Work&& work) const {
        try {
            work();
        } catch (const RuntimeError& e) {
            refuse(line, e);
        }
    }

  private:
    [[noreturn]] void failNumber(const SourceLine& line, int index, const QString& text,
                                 int32_t min, int32_t max) const;
    QString failure(const SourceLine& line, const QString& what) const;
    [[noreturn]] void refuse(const SourceLine& line, const RuntimeError& e) const;

    QString file_;
    QString name_;
    int markerLine_;
    QString delimiter_;
    std::vector<SourceLine> lines_;
};

// How a reading finds the field delimiter of the file: the forms that the
// upgrade's steps use.
enum class HeaderForm {
    // Every line from line 1 up to the first "::END"; the last "Delimiter="
    // line counts, and without one the delimiter stays as it was.
    ScanFromLineOne,
    // Lines up to "::INFO" are skipped, then the header is scanned as above.
    ScanAfterInfo,
    // Lines are read up to the first that begins with "Delimiter="; its value
    // counts and the reader stays inside the header.
    StopAtDelimiter,
    // The header is not read: the delimiter is "|" whatever the file says.
    NoneBar,
};

// Reads the definitions file line by line. Every line after the first is
// decoded as the first line names; after each line read the caller's hook
// runs (the upgrade lets its windows repaint there). The reader never reads
// past the end of the file: a missing section or "::END" is an error that
// names the file, the section and the last line.
class DefinitionsReader {
  public:
    using YieldHook = std::function<void()>;

    // Opens the file and reads line 1, the encoding line. Raises 53 naming
    // the file when it does not exist or cannot be read. `delimiter` is the
    // field delimiter in force before this reading.
    DefinitionsReader(Runtime& runtime, const QString& path, YieldHook yield = {},
                      QString delimiter = QStringLiteral("|"));
    // Reads `content` as the file at `path` holds it (the bytes an earlier
    // reading of the same run took), from line 1.
    DefinitionsReader(Runtime& runtime, const QString& path, QByteArray content,
                      YieldHook yield = {}, QString delimiter = QStringLiteral("|"));

    const QString& Path() const { return path_; }
    // Every byte of the file, as read.
    const QByteArray& Content() const { return content_; }
    // The encoding name: line 1 without its leading and trailing blanks.
    const QString& Mode() const { return mode_; }
    const QString& Delimiter() const { return delimiter_; }
    // The line last read and its number.
    const QString& Line() const { return line_; }
    int LineNumber() const { return lineNumber_; }
    bool AtEnd() const { return next_ >= raw_.size(); }

    // Reads the next line, decoded by `encoding` (empty: as stored). Past the
    // end of the file: error 62 naming the file and the line; `context`
    // says what was being looked for.
    QString ReadImportLine(const QString& encoding, const QString& context = {});
    // The next line decoded by the file's own encoding.
    QString ReadLine(const QString& context = {});
    // Raises the error of a file that ends without `what` (62), naming the
    // file and its last line.
    [[noreturn]] void FailAtEnd(const QString& what) const;

    void ReadHeader(HeaderForm form);
    // The value of the last header line with that key that a scan passed
    // ("" when none): the text between the first and a second "=".
    QString HeaderValue(const QString& key) const;
    // That line itself, with its number.
    std::optional<SourceLine> HeaderLine(const QString& key) const;
    // The header lines a scan passed, as a section "::INFO" split at "=",
    // so that a value taken from one is reported as that line's.
    Section Header() const;

    // Reads on from the current line to the marker "::" + name (the whole
    // line, exactly) and then every line up to "::END".
    Section ReadSection(const QString& name);

  private:
    // Splits the content into lines and reads line 1.
    void readEncodingLine();
    void scanHeaderUntilEnd();

    Runtime& runtime_;
    QString path_;
    YieldHook yield_;
    QString delimiter_;
    QString mode_;
    QByteArray content_;
    std::vector<QByteArray> raw_;
    std::size_t next_ = 0;
    QString line_;
    int lineNumber_ = 0;
    struct HeaderEntry {
        QString key, value;
        SourceLine line;
    };
    std::vector<HeaderEntry> header_;
};

} // namespace definitions
} // namespace vostry
