#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vostry::testing {

// The shared sample files (read-only; copy before use).
QString SharedFixturesDir();

// A fresh temporary folder for one test.
class TempFolder {
  public:
    TempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
};

} // namespace vostry::testing
