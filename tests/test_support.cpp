#include "test_support.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace vostry::test {

QString SampleFilesDir() {
    return QStringLiteral(VOSTRY_SAMPLE_FILES);
}

QString MissingSampleFiles() {
    for (const QString& folder : {SampleFilesDir(), SampleFilesDir() + QStringLiteral("/jet")}) {
        const QString path = QDir::cleanPath(QDir(folder).absolutePath());
        if (!QFileInfo(path).isDir())
            return QStringLiteral("The sample files are missing: there is no folder %1 (they "
                                  "are part of the repository; check out tests/fixtures/jet "
                                  "again).")
                .arg(path);
    }
    return QString();
}

QString JetSample(const QString& name) {
    return SampleFilesDir() + QStringLiteral("/jet/") + name;
}

int RootPage(const QString& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    const int page = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_GT(page, 1) << name;
    return page;
}

QByteArray ReadAllBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAllBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/vostry-test-XXXXXX")) {}

namespace {
ModalWatchdog* theWatchdog = nullptr;
}

struct ModalWatchdog::Impl {
    int limitMs;
    QTimer timer;
    QPointer<QWidget> window;
    QElapsedTimer since;
};

ModalWatchdog::ModalWatchdog(int limitMs) : impl_(std::make_unique<Impl>()) {
    impl_->limitMs = limitMs;
    Impl& d = *impl_;
    QObject::connect(&d.timer, &QTimer::timeout, [&d] {
        QWidget* w = QApplication::activeModalWidget();
        if (w != d.window) {
            d.window = w;
            d.since.start();
            return;
        }
        if (!w || d.since.elapsed() < d.limitMs) return;
        // What the window says tells which test data made it appear.
        QStringList texts;
        for (const QPlainTextEdit* box : w->findChildren<QPlainTextEdit*>())
            texts << box->toPlainText();
        for (const QLabel* label : w->findChildren<QLabel*>())
            texts << label->text();
        ADD_FAILURE() << "The modal window \"" << w->windowTitle().toStdString()
                      << "\" was left open with nothing to answer it; it was closed. It said:\n"
                      << texts.join(QLatin1Char('\n')).toStdString();
        d.window = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    });
    d.timer.start(std::min(limitMs / 4 + 1, 1000));
    theWatchdog = this;
}

ModalWatchdog::~ModalWatchdog() {
    theWatchdog = nullptr;
}

ModalWatchdog& TheModalWatchdog() {
    return *theWatchdog;
}

void ModalWatchdog::SetLimit(int limitMs) {
    impl_->limitMs = limitMs;
    impl_->timer.start(std::min(limitMs / 4 + 1, 1000));
}

AsOrdinaryUser::AsOrdinaryUser() {
    if (geteuid() != 0) return;
    setfsgid(65534);
    setfsuid(65534);
    active_ = setfsuid(static_cast<uid_t>(-1)) == 65534;
}

AsOrdinaryUser::~AsOrdinaryUser() {
    if (geteuid() != 0) return;
    setfsuid(0);
    setfsgid(0);
}

bool AsOrdinaryUser::Works() const {
    return geteuid() != 0 || active_;
}

} // namespace vostry::test
