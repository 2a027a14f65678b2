// SPDX-License-Identifier: MIT
// The program of the tests that need an accessibility bus: it starts its
// own X server with a window manager (openbox, which activates and focuses
// windows as a player's desktop does) and session bus (the session bus
// starts the accessibility bus and its registry when the first program asks
// for it), and runs the tests in a QApplication on that display with the
// accessibility bridge on.
// Without one of the programs this needs it reports itself skipped, naming
// the program and its Debian package; a program that is there but does not
// start fails the run.

#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The exit code that tells the test runner the test was skipped.
constexpr int kSkipped = 77;

// The children this program started, ended when it ends.
std::vector<pid_t> children;

// Starts a program with its standard files on /dev/null and, where fd3 is
// not -1, that file as its fd 3; it is ended when this program ends.
bool Spawn(const std::vector<std::string>& argv, int fd3) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (fd3 >= 0 && fd3 != 3) {
            dup2(fd3, 3);
            close(fd3);
        }
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    children.push_back(pid);
    return true;
}

// The first line written into fd (closed then), or nothing after thirty
// seconds.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    bool ended = false;
    pollfd p{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) <= 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n')
            ended = true;
        else
            line += c;
    }
    close(fd);
    if (line.empty()) return std::nullopt;
    return line;
}

// Starts a program whose fd 3 is a pipe, and returns the first line the
// program writes there (an X display number, a bus address).
std::optional<std::string> StartAndRead(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const bool started = Spawn(argv, fds[1]);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return std::nullopt;
    }
    return ReadLine(fds[0]);
}

// Starts a program and waits until it has written a line into the named
// pipe `fifo` (a window manager's start-up command does, once it manages
// the display).
bool StartAndWaitForPipe(const std::vector<std::string>& argv, const std::string& fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) return false;
    // Opened before the program starts, without waiting for a writer.
    const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    if (!Spawn(argv, -1)) {
        close(in);
        return false;
    }
    return ReadLine(in).has_value();
}

void EndChildren() {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    children.clear();
}

// The program of the accessibility bus, as the session bus would start it.
QString BusLauncher() {
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        QSettings service(dir + "/dbus-1/services/org.a11y.Bus.service", QSettings::IniFormat);
        const QString exec = service.value("D-BUS Service/Exec").toString();
        if (!exec.isEmpty()) return exec;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString dbus = QStandardPaths::findExecutable("dbus-daemon");
    const QString launcher = BusLauncher();
    const QString openbox = QStandardPaths::findExecutable("openbox");
    const char* missing = xvfb.isEmpty()      ? "Xvfb (package xvfb)"
                          : openbox.isEmpty() ? "openbox (package openbox)"
                          : dbus.isEmpty()    ? "dbus-daemon (package dbus)"
                          : launcher.isEmpty() || !QFileInfo(launcher).isExecutable()
                              ? "at-spi-bus-launcher (package at-spi2-core)"
                              : nullptr;
    if (missing) {
        std::printf("SKIPPED: reading the output box over the accessibility bus needs %s\n",
                    missing);
        return kSkipped;
    }

    // A folder of its own for the buses' sockets.
    char runtime[] = "/tmp/vostry-bus-XXXXXX";
    if (!mkdtemp(runtime)) return 1;
    // The screen's size: a desktop's, or the smallest one a player may have
    // (VOSTRY_TEST_SCREEN=640x480, for the tests of windows on it).
    const char* size = std::getenv("VOSTRY_TEST_SCREEN");
    const std::string screen = std::string(size && *size ? size : "1280x1024") + "x24";
    const auto display = StartAndRead(
        {xvfb.toStdString(), "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen});
    if (!display) {
        std::fprintf(stderr, "FAILED: Xvfb did not start\n");
        EndChildren();
        return 1;
    }
    // The session bus starts the accessibility bus, which makes its socket
    // in the runtime folder it inherits: this program's own, so that two
    // programs like it running at once each have their own (and a record
    // of checked files of its own, as every test program has).
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    setenv("XDG_CACHE_HOME", (std::string(runtime) + "/cache").c_str(), 1);
    const auto address = StartAndRead(
        {dbus.toStdString(), "--session", "--nofork", "--nopidfile", "--print-address=3"});
    if (!address) {
        std::fprintf(stderr, "FAILED: the session bus (dbus-daemon --session) did not start\n");
        EndChildren();
        return 1;
    }
    setenv("DISPLAY", (":" + *display).c_str(), 1);
    // The window manager says it is ready through its start-up command.
    const std::string ready = std::string(runtime) + "/window-manager-ready";
    if (!StartAndWaitForPipe({openbox.toStdString(), "--sm-disable", "--startup",
                              "sh -c 'echo ready > \"" + ready + "\"'"},
                             ready)) {
        std::fprintf(stderr, "FAILED: the window manager (openbox) did not start\n");
        EndChildren();
        return 1;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);

    int result;
    {
        QApplication app(argc, argv);
        // A window a test left open is closed after three minutes: with a
        // screen reader listening, a test waits on its speech meanwhile.
        vostry::test::ModalWatchdog watchdog(180000);
        // A desktop session starts the accessibility bus when it starts; the
        // bridge comes up once it has reached it.
        const QDBusMessage bus = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                           "GetAddress"),
            QDBus::Block, 10000);
        if (bus.type() != QDBusMessage::ReplyMessage)
            std::fprintf(stderr, "the accessibility bus did not start: %s\n",
                         qPrintable(bus.errorMessage()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!QAccessible::isActive() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!QAccessible::isActive()) {
            std::fprintf(stderr, "FAILED: the accessibility bridge did not come up on the bus "
                                 "(at-spi-bus-launcher started by dbus-daemon)\n");
            result = 1;
        } else {
            result = RUN_ALL_TESTS();
        }
    }
    EndChildren();
    QDir(QString::fromLocal8Bit(runtime)).removeRecursively();
    return result;
}
