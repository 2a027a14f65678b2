// SPDX-License-Identifier: MIT
#pragma once

// The line reader of the definitions file. Only the reading of the model
// (definitions_model.cpp) uses it: no stage reads the file.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

namespace vostry {

class Runtime;

namespace definitions {

// The decoding operation (an ApplyStrOps name) that an encoding name of the
// file's first line selects, compared exactly; "" for a plain file.
QString DecodingOperation(const QString& encoding);

// Reads the definitions file line by line. Every line after the first is
// decoded as the first line names; after each line read the caller's hook
// runs (the upgrade lets its windows repaint there). The reader never reads
// past the end of the file: what the file lacks is an error that names the
// file and its last line.
class DefinitionsReader {
  public:
    using YieldHook = std::function<void()>;

    // Opens the file and reads line 1, the encoding line. Raises 53 naming
    // the file when it cannot be read: it does not exist, or it is a folder,
    // a FIFO or a device.
    DefinitionsReader(Runtime& runtime, const QString& path, YieldHook yield = {});
    // Reads `content` as the file at `path` holds it, from line 1.
    DefinitionsReader(Runtime& runtime, const QString& path, QByteArray content,
                      YieldHook yield = {});

    const QString& Path() const { return path_; }
    // Every byte of the file, as read.
    const QByteArray& Content() const { return content_; }
    // The encoding name: line 1 without its leading and trailing blanks.
    const QString& Mode() const { return mode_; }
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

  private:
    // Splits the content into lines and reads line 1.
    void readEncodingLine();

    Runtime& runtime_;
    QString path_;
    YieldHook yield_;
    QString mode_;
    QByteArray content_;
    std::vector<QByteArray> raw_;
    std::size_t next_ = 0;
    QString line_;
    int lineNumber_ = 0;
};

} // namespace definitions
} // namespace vostry
