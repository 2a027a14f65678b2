// SPDX-License-Identifier: MIT
// The engine as a player installs it (cmake --install --strip into a prefix of its
// own) and uses it: started from the prefix's bin folder, far from the build
// folder, it must find its converter of Jet files, its definitions file and
// its help. It is driven as a screen reader's user drives it, over the
// accessibility bus of this test program (see accessibility_main.cpp): File >
// Load Adventure, the file dialog, the upgrade's windows, then Help, whose
// first page names the installed demo adventure.

#include "bus_reader.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace vostry {
namespace {

using test::Object;
using test::Reader;

// Asks again and again until the answer comes or half a minute has passed.
template <typename T> std::optional<T> WaitFor(const std::function<std::optional<T>()>& ask) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<T> answer = ask()) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// One installed engine, started in a folder of its own, with settings and a
// cache of its own (no help path known yet), on this program's display and
// buses.
class InstalledEngine {
  public:
    InstalledEngine(const QString& prefix, const QString& home) {
        QDir(home).mkpath("config");
        QDir(home).mkpath("cache");
        QDir(home).mkpath("work");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_CACHE_HOME", home + "/cache");
        env.insert("HOME", home);
        // A variable that named the converter in test builds: the installed
        // engine must ignore it and run its own.
        env.insert("VOSTRY_JET_IMPORT", home + "/no-such-converter");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(home + "/work");
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(prefix + "/bin/vostry-engine", {});
    }
    ~InstalledEngine() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool Started() { return process_.waitForStarted(10000); }
    uint Pid() const { return uint(process_.processId()); }

  private:
    QProcess process_;
};

// The engine's windows as a reader finds them on the bus.
class Windows {
  public:
    Windows(Reader& reader, uint pid) : reader_(reader), pid_(pid) {}

    std::optional<Object> App() {
        for (const Object& app : reader_.Children(Reader::Root()))
            if (reader_.ProcessOf(app) == pid_) return app;
        return std::nullopt;
    }
    // The top-level window with this title.
    std::optional<Object> Window(const QString& title) {
        return WaitFor<Object>([&]() -> std::optional<Object> {
            const std::optional<Object> app = App();
            if (!app) return std::nullopt;
            for (const Object& w : reader_.Children(*app))
                if (reader_.Name(w) == title) return w;
            return std::nullopt;
        });
    }
    // The first control under a window with this name (and the interface).
    std::optional<Object> Control(const Object& window, const QString& name,
                                  const QString& interface = "org.a11y.atspi.Action") {
        return WaitFor<Object>([&] {
            return reader_.Find(window, [&](const Object& o) {
                return reader_.Name(o) == name && reader_.Interfaces(o).contains(interface);
            });
        });
    }
    // The titles of the engine's top-level windows, for a failure's message.
    QString Titles() {
        QStringList titles;
        if (const std::optional<Object> app = App())
            for (const Object& w : reader_.Children(*app))
                titles << '"' + reader_.Name(w) + '"';
        return titles.join(", ");
    }

  private:
    Reader& reader_;
    uint pid_;
};

// The build installed as a player installs it, once for the tests of this
// file. Empty where the installation failed (*why then says why).
QString InstalledPrefix(std::string* why) {
    static test::TempFolder prefix;
    static const std::string failure = [] {
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start("cmake",
                      {"--install", VOSTRY_BUILD_DIR, "--strip", "--prefix", prefix.path()});
        if (!install.waitForFinished(120000)) return std::string("the installation did not end");
        if (install.exitCode() != 0) return install.readAll().toStdString();
        return std::string();
    }();
    *why = failure;
    return failure.empty() ? prefix.path() : QString();
}

// What a program says on its standard output ("" when it fails).
QString Output(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

TEST(InstalledEngine, FindsItsConverterDefinitionsAndHelpOutsideTheBuildFolder) {
    REQUIRE_SAMPLE_FILES();
    std::string why;
    const QString prefix = InstalledPrefix(&why);
    ASSERT_FALSE(prefix.isEmpty()) << why;
    for (const char* installed :
         {"bin/vostry-engine", "libexec/vostry/vostry-jet-import", "share/vostry/Vostry.ini",
          "share/vostry/help/vostry-help.html", "share/vostry/examples/mill.zvd",
          "share/applications/org.vostry.engine.desktop"})
        EXPECT_TRUE(QFileInfo(prefix + '/' + installed).isFile()) << installed;

    // An old Jet adventure: it must be converted, then upgraded with the
    // definitions file.
    test::TempFolder home;
    const QString adventure = home.file("Lighthouse.zvd");
    ASSERT_TRUE(QFile::copy(test::JetSample("adventures/lighthouse-L20.zvd"), adventure));
    QFile::setPermissions(adventure, QFile::ReadOwner | QFile::WriteOwner);

    QString error;
    const std::optional<QDBusConnection> bus = test::ConnectToAccessibilityBus("installed", &error);
    ASSERT_TRUE(bus) << error.toStdString();
    Reader reader(*bus);
    InstalledEngine engine(prefix, home.path());
    ASSERT_TRUE(engine.Started());
    Windows windows(reader, engine.Pid());

    const std::optional<Object> main = windows.Window("Vostry Engine");
    ASSERT_TRUE(main) << "the main window did not come; the engine shows "
                      << windows.Titles().toStdString();
    // The start-up found the help where it was installed.
    QSettings settings(home.file("config/Vostry/Vostry.conf"), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Startup/HelpName").toString(),
              prefix + "/share/vostry/help/vostry-help.html");

    const std::optional<Object> load = windows.Control(*main, "Load Adventure");
    ASSERT_TRUE(load);
    reader.Press(*load);
    const std::optional<Object> dialog = windows.Window("Open ZUN Database");
    ASSERT_TRUE(dialog) << "no file dialog; the engine shows " << windows.Titles().toStdString();
    const std::optional<Object> name =
        windows.Control(*dialog, "File name:", "org.a11y.atspi.EditableText");
    ASSERT_TRUE(name);
    ASSERT_TRUE(reader.SetText(*name, adventure));
    const std::optional<Object> open = windows.Control(*dialog, "Open");
    ASSERT_TRUE(open);
    reader.Press(*open);

    // Converted (the original kept beside it), then upgraded: the report of
    // descriptions to mend, and the question of the adventure's type.
    const std::optional<Object> report = windows.Window("Description Errors");
    ASSERT_TRUE(report) << "no report; the engine shows " << windows.Titles().toStdString();
    EXPECT_TRUE(QFileInfo::exists(adventure + ".jet4"));
    reader.Press(*windows.Control(*report, "OK"));
    const std::optional<Object> type = windows.Window("Choose Type of Adventure");
    ASSERT_TRUE(type) << "no question of the type; the engine shows "
                      << windows.Titles().toStdString();
    for (const char* group : {"Use Graphics (Pictures)", "Use Character Sets"}) {
        const std::optional<Object> frame =
            windows.Control(*type, group, "org.a11y.atspi.Accessible");
        ASSERT_TRUE(frame) << group;
        const std::optional<Object> no = windows.Control(*frame, "No");
        ASSERT_TRUE(no) << group;
        reader.Press(*no);
    }
    reader.Press(*windows.Control(*type, "Execute"));

    // The game plays its first turn in the main window.
    const QString beach = "You are on a shingle beach below a tall white lighthouse.";
    const std::optional<QString> shown = WaitFor<QString>([&]() -> std::optional<QString> {
        std::vector<Object> texts;
        reader.MultiLineTexts(*main, texts);
        for (const Object& t : texts) {
            const QString text = reader.Text(t);
            if (text.contains(beach)) return text;
        }
        return std::nullopt;
    });
    ASSERT_TRUE(shown) << "the first description did not show; the engine shows "
                       << windows.Titles().toStdString();
    EXPECT_TRUE(shown->contains("an unlit lantern")) << shown->toStdString();

    // Help opens its own pages.
    reader.Press(*windows.Control(*main, "Help On Vostry"));
    const std::optional<Object> help = WaitFor<Object>([&]() -> std::optional<Object> {
        const std::optional<Object> app = windows.App();
        if (!app) return std::nullopt;
        for (const Object& w : reader.Children(*app))
            if (reader.Name(w).contains("Help")) return w;
        return std::nullopt;
    });
    ASSERT_TRUE(help) << "no help window; the engine shows " << windows.Titles().toStdString();
    // Its first page names the demo where this installation keeps it.
    const QString demo = prefix + "/share/vostry/examples/mill.zvd";
    const std::optional<QString> page = WaitFor<QString>([&]() -> std::optional<QString> {
        std::vector<Object> texts;
        reader.MultiLineTexts(*help, texts);
        for (const Object& t : texts)
            if (const QString text = reader.Text(t); text.contains("The Old Mill")) return text;
        return std::nullopt;
    });
    ASSERT_TRUE(page) << "the help's first page was not read";
    EXPECT_TRUE(page->contains("the file " + demo + ". Type HELP")) << page->toStdString();
}

// A desktop ties the running window to its menu entry by the entry's
// StartupWMClass, the class of the window's WM_CLASS, and shows the icon
// the window carries (_NET_WM_ICON): the entry's own, drawn from its SVG.
TEST(InstalledEngine, ItsWindowCarriesTheClassAndIconOfItsMenuEntry) {
    const QString xprop = QStandardPaths::findExecutable("xprop");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xprop.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "reading the window's properties needs xprop (package x11-utils) and "
                        "xdotool (package xdotool)";
    std::string why;
    const QString prefix = InstalledPrefix(&why);
    ASSERT_FALSE(prefix.isEmpty()) << why;
    test::TempFolder home;
    InstalledEngine engine(prefix, home.path());
    ASSERT_TRUE(engine.Started());
    const std::optional<QString> window = WaitFor<QString>([&]() -> std::optional<QString> {
        const QString found =
            Output(xdotool, {"search", "--all", "--onlyvisible", "--pid",
                             QString::number(engine.Pid()), "--name", "^Vostry Engine$"});
        if (found.isEmpty()) return std::nullopt;
        return found.section('\n', 0, 0);
    });
    ASSERT_TRUE(window) << "the engine's main window did not show";

    const QString entry = QString::fromUtf8(
        test::ReadAllBytes(prefix + "/share/applications/org.vostry.engine.desktop"));
    const QString startupClass =
        QRegularExpression("^StartupWMClass=(.*)$", QRegularExpression::MultilineOption)
            .match(entry)
            .captured(1);
    EXPECT_FALSE(startupClass.isEmpty()) << "the menu entry names no StartupWMClass";
    // WM_CLASS(STRING) = "instance", "class"
    const QString wmClass = Output(xprop, {"-id", *window, "WM_CLASS"});
    const QStringList parts = wmClass.section('=', 1).split(',', Qt::SkipEmptyParts);
    ASSERT_EQ(parts.size(), 2) << wmClass.toStdString();
    EXPECT_EQ(parts[1].trimmed(), '"' + startupClass + '"') << wmClass.toStdString();

    // _NET_WM_ICON = width, height, its pixels as ARGB, and again per size.
    const QString icon = Output(xprop, {"-id", *window, "-notype", "-f", "_NET_WM_ICON", "32c",
                                        " = $0+\n", "_NET_WM_ICON"});
    std::vector<quint32> values;
    for (const QString& v : icon.section('=', 1).split(',', Qt::SkipEmptyParts))
        values.push_back(v.trimmed().toUInt());
    int largest = 0;
    quint32 frame = 0; // the pixel inside the icon's frame, left of the book
    for (size_t at = 0; at + 2 <= values.size();) {
        const quint32 w = values[at], h = values[at + 1];
        ASSERT_TRUE(w > 0 && h > 0 && at + 2 + size_t(w) * h <= values.size())
            << "a damaged icon in " << icon.left(200).toStdString();
        if (int(w) > largest) {
            largest = int(w);
            frame = values[at + 2 + size_t(h / 2) * w + w * 12 / 128];
        }
        at += 2 + size_t(w) * h;
    }
    ASSERT_GE(largest, 64) << "no icon of 64 pixels or more: " << icon.left(200).toStdString();
    EXPECT_EQ(frame, 0xFF2B4A6Fu) << "the icon is not the menu entry's";
}

} // namespace
} // namespace vostry
