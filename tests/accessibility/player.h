// SPDX-License-Identifier: MIT
#pragma once

// The player of the tests that drive the game's window through the X
// server, as a screen reader's user does (see accessibility_main.cpp): keys
// pressed with xdotool, the program's own file dialog answered at full
// speed, the demo adventure in a folder of its own.

#include "interpreter/app_context.h"
#include "interpreter/frm_zun_eng_main.h"
#include "platform/widgets/qt_dialogs.h"
#include "test_support.h"
#include "windows/frm_status.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>
#include <memory>

namespace vostry::test {

inline bool Xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// What a program of the X tools answers ("" where it fails), while this
// program's event loop goes on.
inline QString XProgramSays(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000)) return QString();
    const QDeadlineTimer deadline(30000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        if (!p.waitForFinished(20)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}
inline QString XdotoolSays(const QStringList& args) {
    return XProgramSays(QStringLiteral("xdotool"), args);
}

// The title of the window that has the keyboard's focus.
inline QString ActiveWindowTitle() {
    return XdotoolSays({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

// The engine as a player runs it: a program of its own (the built one), with
// settings and a cache of its own, on the tests' display and buses. Its
// dialogs are its own, and a screen reader hears their every event while it
// answers the reader's questions.
class GameProcess {
  public:
    explicit GameProcess(const QString& home) {
        QDir(home).mkpath(QStringLiteral("config/Vostry"));
        QDir(home).mkpath(QStringLiteral("cache"));
        QFile settings(home + QStringLiteral("/config/Vostry/Vostry.conf"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Startup]\nHelpName=\"" VOSTRY_BUILD_DIR "/help/vostry-help.html\"\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(home);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VOSTRY_BUILD_DIR "/vostry-engine"), {});
    }
    ~GameProcess() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;
    bool Started() { return process_.waitForStarted(30000); }
    uint Pid() const { return uint(process_.processId()); }

  private:
    QProcess process_;
};

// The demo adventure, which opens in its yard, in a folder of its own.
inline const QString kYard = QStringLiteral("You are standing in the weedy yard of the old mill.");
inline QString CopyOfTheDemo(const TempFolder& folder, const QString& name) {
    const QString path = folder.file(name);
    QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path);
    return path;
}

// The program's own windows, answered through the X server as a player
// answers them: the file dialog with the path typed at full speed and
// Enter, while the program goes on (it answers a screen reader meanwhile),
// the report with Enter. Polled while the load's dialogs run.
class Player {
  public:
    explicit Player(QString path) : path_(std::move(path)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start(20);
    }
    ~Player() { typing_.waitForFinished(30000); }
    bool typedPath = false, answeredReport = false;

  private:
    void step() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || QApplication::activeWindow() != modal || busy_) return;
        busy_ = true;
        if (qobject_cast<QFileDialog*>(modal) && !typedPath) {
            typing_.start(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("xdotool type --delay 0 \"$1\" && xdotool key Return"),
                           QStringLiteral("sh"), path_});
            typedPath = typing_.waitForStarted(30000);
        } else if (qobject_cast<frmStatus*>(modal) && !answeredReport) {
            answeredReport = Xdotool({"key", "Return"});
        }
        busy_ = false;
    }
    QString path_;
    QTimer timer_;
    QProcess typing_;
    bool busy_ = false;
};

// The game's window as the player finds it: real dialogs; the program's end
// throws instead of leaving the tests.
inline AppContext& EndsByThrowing(AppContext& ctx) {
    ThrowOnEnd(ctx.programEnd);
    return ctx;
}
struct Game {
    Game() : ctx(std::make_unique<QtDialogService>()), w(EndsByThrowing(ctx)) {
        w.resize(900, 700);
        w.show();
        w.activateWindow();
    }
    AppContext ctx;
    frmZunEngMain w;
};

} // namespace vostry::test
