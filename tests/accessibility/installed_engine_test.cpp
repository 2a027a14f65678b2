// SPDX-License-Identifier: MIT
// The engine as a player installs it (cmake --install --strip into a prefix of its
// own) and uses it: started from the prefix's bin folder, far from the build
// folder, it must find its converter of Jet files, its definitions file and
// its help. It is driven as a screen reader's user drives it, over the
// accessibility bus of this test program (see accessibility_main.cpp): File >
// Load Adventure, the file dialog, the upgrade's windows, then Help.

#include "bus_reader.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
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
        env.remove("VOSTRY_JET_IMPORT");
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

TEST(InstalledEngine, FindsItsConverterDefinitionsAndHelpOutsideTheBuildFolder) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start("cmake", {"--install", VOSTRY_BUILD_DIR, "--strip", "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    for (const char* installed :
         {"bin/vostry-engine", "libexec/vostry/vostry-jet-import", "share/vostry/Vostry.ini",
          "share/vostry/help/vostry-help.html", "share/vostry/examples/mill.zvd",
          "share/applications/org.vostry.engine.desktop"})
        EXPECT_TRUE(QFileInfo(prefix.path() + '/' + installed).isFile()) << installed;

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
    InstalledEngine engine(prefix.path(), home.path());
    ASSERT_TRUE(engine.Started());
    Windows windows(reader, engine.Pid());

    const std::optional<Object> main = windows.Window("Vostry Engine");
    ASSERT_TRUE(main) << "the main window did not come; the engine shows "
                      << windows.Titles().toStdString();
    // The start-up found the help where it was installed.
    QSettings settings(home.file("config/Vostry/Vostry.conf"), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Startup/HelpName").toString(),
              prefix.path() + "/share/vostry/help/vostry-help.html");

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
}

} // namespace
} // namespace vostry
