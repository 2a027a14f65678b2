// SPDX-License-Identifier: MIT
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
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vostry::test {

// The folder is fixed when the tests are built, so it does not depend on where a test stands.
QString SampleFilesDir() {
    return QStringLiteral(VOSTRY_SAMPLE_FILES);
}

// The outer folder is tried before its jet subfolder, so where both are missing the message names
// the outer one.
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

// Tables and indexes both have a row in sqlite_master, so one query serves both. Page 1 holds that
// schema table itself, so a root page found here is 2 or more; a name not found gives 0, which
// fails the test but is still returned.
int RootPage(const QString& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &st, nullptr);
    // SQLITE_STATIC makes no copy of the name: the caller's text must last until the statement is
    // finalized below.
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
// Set while a watchdog lives and null otherwise; TheModalWatchdog may be called only in between.
ModalWatchdog* theWatchdog = nullptr;
}

// The timer's handler keeps a reference to this, so it stays at one address on the heap. The
// QPointer turns null when its window is deleted, so a later window at the same address is not
// taken for it.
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
        // A change of window, also to none, starts the count anew.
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
        // Forgotten before it is closed: a window that stays up gets a whole new limit instead of
        // a failure at every tick.
        d.window = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    });
    // A quarter of the limit, at most a second: 30000 gives 1000 ms, 100 gives 26 ms. The added 1
    // keeps a tiny limit from giving an interval of 0.
    d.timer.start(std::min(limitMs / 4 + 1, 1000));
    theWatchdog = this;
}

ModalWatchdog::~ModalWatchdog() {
    theWatchdog = nullptr;
}

ModalWatchdog& TheModalWatchdog() {
    return *theWatchdog;
}

// The time a window has already been up still counts, now against the new limit.
void ModalWatchdog::SetLimit(int limitMs) {
    impl_->limitMs = limitMs;
    impl_->timer.start(std::min(limitMs / 4 + 1, 1000));
}

void SettleChanges(const QString& path) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    timespec now{};
    // Strictly later is needed: a change at 10.004 s is not behind a clock at 10.004 s, but is at
    // 10.008 s. No nanoseconds are read as a file system of whole seconds: a change at 10 s then
    // waits for 12 s.
    const auto behind = [&] {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const timespec& c = st.st_ctim;
        if (c.tv_nsec == 0) return c.tv_sec + 2 <= now.tv_sec;
        return c.tv_sec < now.tv_sec || (c.tv_sec == now.tv_sec && c.tv_nsec < now.tv_nsec);
    };
    // Polled: the tick passes with no event to wait on. The bound only
    // guards against a clock that stands still.
    for (int i = 0; i < 5000 && !behind(); ++i)
        QThread::msleep(2);
    ASSERT_TRUE(behind()) << path.toStdString();
}

namespace {

// Runs the running test again in the test program, started anew with the
// given environment and, between fork and exec, `modifier`; its verdict is
// the test's (skipped where it was skipped there).
void runAgain(const QProcessEnvironment& environment, const std::function<void()>& modifier,
              const char* as) {
    // Set only while a test runs, so this must be called from within one.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') +
                         QString::fromUtf8(test->name());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // This process may stand in a temporary folder of the test; the child starts beside the
    // program instead.
    child.setWorkingDirectory(QCoreApplication::applicationDirPath());
    child.setProcessEnvironment(environment);
    if (modifier) child.setChildProcessModifier(modifier);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + name, QStringLiteral("--gtest_color=no")});
    // A guard against a child that hangs, not a bound on its time.
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the test run " << as << " did not end:\n"
                      << child.readAll().toStdString();
        return;
    }
    // The verdict is read from the lines the test framework prints, hence no colours above. The
    // exit code alone would not do: it is 0 for a skipped test too.
    const QString said = QString::fromLocal8Bit(child.readAll());
    if (said.contains(QStringLiteral("[  SKIPPED ] ") + name)) {
        [&] { GTEST_SKIP() << as << ":\n" << said.toStdString(); }();
        return;
    }
    // Passed only when the test ran there and passed.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !said.contains(QStringLiteral("[       OK ] ") + name))
        ADD_FAILURE() << as << ":\n" << said.toStdString();
}

} // namespace

bool AsOrdinaryUser() {
    // This also ends the recursion: the child is no longer the superuser and goes on with the
    // test.
    if (geteuid() != 0) return true;
    // Nobody's user and group, as the system names them.
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) {
        ADD_FAILURE() << "the system has no user nobody to run the test as";
        return false;
    }
    // Looked up before the fork, so the child needs only two numbers and no search of the user
    // database.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Run in the child between fork and exec: a failure ends it before it
    // runs anything as the superuser.
    runAgain(
        QProcessEnvironment::systemEnvironment(),
        [uid, gid] {
            // The user goes last, since without the superuser's rights the groups could no longer
            // be changed. The final setuid(0) must fail: success would mean the rights can be
            // taken back.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
                getuid() != uid || geteuid() != uid || getegid() != gid ||
                getgroups(0, nullptr) != 0 || setuid(0) == 0) {
                static const char said[] = "cannot drop the superuser's groups, group and user\n";
                [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, said, sizeof said - 1);
                // Leaves without running the exit handlers copied from the parent; the nonzero
                // code makes the parent's test fail.
                _exit(125);
            }
        },
        "as nobody");
    return false;
}

// The test must look for the variable before it calls this, or each child would start another.
void RunAgainInFreshProgram(const char* variable, const QString& value) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    runAgain(
        environment, {},
        (std::string("in a fresh program with ") + variable + "=" + value.toStdString()).c_str());
}

namespace {
// Made at first use, because roles register while statics are initialised, in no fixed order
// between source files.
std::vector<std::pair<const char*, int (*)()>>& roles() {
    static std::vector<std::pair<const char*, int (*)()>> all;
    return all;
}
} // namespace

// Only the pointer to the name is kept, so it should be a literal. The result merely lets a static
// be initialised by the call.
bool RegisterProgramRole(const char* variable, int (*play)()) {
    roles().emplace_back(variable, play);
    return true;
}

// An empty variable counts as unset; where several are set, the role registered first is played.
std::optional<int> PlayProgramRole() {
    for (const auto& [variable, play] : roles())
        if (!qEnvironmentVariableIsEmpty(variable)) return play();
    return std::nullopt;
}

OtherProgram::OtherProgram(const QString& path) {
    if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
        ADD_FAILURE() << "the other program cannot open " << path.toStdString();
    // A lock held elsewhere is waited for up to ten seconds before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
}

OtherProgram::~OtherProgram() {
    // The thread still uses the connection until its rollback, so it is joined before the close.
    LetGo();
    sqlite3_close(db_);
}

void OtherProgram::Hold(const char* begin, std::chrono::milliseconds howLong) {
    // One connection cannot begin a transaction inside another, and assigning over a running
    // thread would end the program.
    LetGo();
    ASSERT_EQ(sqlite3_exec(db_, begin, nullptr, nullptr, nullptr), SQLITE_OK) << begin;
    // A reader holds the file from its first read on.
    ASSERT_EQ(sqlite3_exec(db_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Started only once the lock is held, so the caller finds the file held when Hold returns.
    thread_ = std::thread([this, howLong] {
        std::this_thread::sleep_for(howLong);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    });
}

void OtherProgram::LetGo() {
    // Waits out the rest of the hold rather than cutting it short; with no hold, or one already
    // joined, it does nothing.
    if (thread_.joinable()) thread_.join();
}

} // namespace vostry::test
