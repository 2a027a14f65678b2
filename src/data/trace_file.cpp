// SPDX-License-Identifier: MIT
#include "data/trace_file.h"

#include "platform/clock.h"

#include <QDir>
#include <utility>

namespace vostry {

bool TraceFile::IsTraceOn() const {
    if (!flagReader_) return false;
    return flagReader_(1004) != 0 && flagReader_(1005) != 0;
}

void TraceFile::open() {
    const QString folder = folder_.isEmpty() ? QDir::currentPath() : folder_;
    const QString name = QStringLiteral("TRC") +
                         clock_.Now().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral(".trc");
    // The name has a resolution of one second, so two runs started within
    // the same second share it; appending keeps the earlier run's trace
    // instead of destroying it.
    tsTrace.Open(QDir(folder).filePath(name), AnsiTextFile::OpenMode::Append);
    blnTraceOpen = true;
}

void TraceFile::WriteTrace(const QString& Text, int Mode) {
    if (!blnTraceOpen) open();
    switch (Mode) {
    case 0:
        strTraceLine += Text;
        // The line is taken out first so that a failed write does not leave
        // it to be written again with the next line.
        tsTrace.WriteLine(std::exchange(strTraceLine, QString()));
        break;
    case 1:
        strTraceLine += Text;
        break;
    case 2: {
        strTraceLine += Text;
        int pad = static_cast<int>(strTraceLine.size() % 8);
        strTraceLine += QString(pad == 0 ? 8 : pad, QLatin1Char(' '));
        break;
    }
    default:
        break;
    }
}

void TraceFile::Close() noexcept {
    tsTrace.Close();
}

void TraceFile::Reset() noexcept {
    tsTrace.Close();
    blnTraceOpen = false;
    strTraceLine.clear();
}

} // namespace vostry
