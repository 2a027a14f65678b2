// SPDX-License-Identifier: MIT
// Every path the engine opens for reading because a player, a setting or a
// file names it may name something other than a file: a FIFO (whose open
// waits for a writer for ever), a folder, a device that never ends. Each
// such path is refused at once, with its name and what stands there, in
// the manner of the place that opens it.

#include "data/pictures.h"
#include "fixtures/adventure_builder.h"
#include "fixtures/old_levels.h"
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/runtime.h"
#include "test_support.h"
#include "upgrade/adventure_open.h"
#include "upgrade/definitions/definitions_reader.h"
#include "upgrade/definitions/template_import.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade/upgrade_harness.h"
#include "windows/frm_zun_adv_settings.h"
#include "windows/help_window.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vostry {
namespace {

enum class Kind { Fifo, Folder, Device };

const char* nounOf(Kind kind) {
    switch (kind) {
    case Kind::Fifo:
        return "a FIFO (named pipe)";
    case Kind::Folder:
        return "a folder";
    case Kind::Device:
        return "a device";
    }
    return "";
}

// Puts the kind of thing at path: a FIFO, an empty folder, or a link to a
// device that never ends.
void make(Kind kind, const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Kind::Fifo:
        ASSERT_EQ(::mkfifo(native.constData(), 0644), 0);
        break;
    case Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case Kind::Device:
        ASSERT_EQ(::symlink("/dev/zero", native.constData()), 0);
        break;
    }
}

// What a place of the engine made of the path: whether it refused it, and
// the message it showed or gave (empty for a place that says nothing, as it
// says nothing of a missing file).
struct Said {
    bool refused = false;
    QString message;
};

// Runs the open. An open that waits on the FIFO at `fifo` (the fault this
// guards against) gets an end of file after a generous pause, again until
// it ends, so that it fails the test instead of hanging it.
Said withoutHanging(const QString& fifo, bool* hung, const std::function<Said()>& open) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread rescuer;
    if (!fifo.isEmpty())
        rescuer = std::thread([&] {
            std::unique_lock<std::mutex> held(lock);
            auto pause = std::chrono::milliseconds(20000);
            while (!ended.wait_for(held, pause, [&] { return done; })) {
                *hung = true;
                const int fd =
                    ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                pause = std::chrono::milliseconds(50);
            }
        });
    Said said;
    try {
        said = open();
    } catch (const ProgramEnded&) {
        said.message = QStringLiteral("(the program ended)");
    }
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    ended.notify_one();
    if (rescuer.joinable()) rescuer.join();
    return said;
}

template <typename F> Said refusalOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return {true, e.Description()};
    }
    return {};
}

// A cellar whose LOAD and PLAY load a saved game and play an input script.
fixtures::AdventureSpec cellar() {
    fixtures::AdventureSpec story;
    story.type = QStringLiteral("Vostry");
    story.saveName = QStringLiteral("CELLAR");
    story.word("LOAD", 31, fixtures::WordType::Verb);
    story.word("PLAY", 39, fixtures::WordType::Verb);
    story.word("LAMP", 60, fixtures::WordType::Noun);
    story.location(0, "A cellar.").exit("N", 1);
    story.location(1, "A hall.").exit("S", 0);
    story.word("N", 2, fixtures::WordType::Verb);
    story.word("S", 3, fixtures::WordType::Verb);
    story.object("A lamp", "LAMP", "", 0);
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    story.entry(0, "LOAD", "_", "LOAD");
    story.entry(0, "PLAY", "_", "SCRIPT 2");
    return story;
}

// What the main window showed in its message boxes.
QString shownBy(test::WindowHarness& h) {
    QStringList prompts;
    for (const auto& s : h.dialogs().shown)
        prompts << s.prompt;
    return prompts.join('\n');
}

// Opens the adventure in the main window; false (a failure of the test)
// when it does not open.
bool opened(test::WindowHarness& h, const QString& adventure) {
    try {
        h.Open(adventure);
    } catch (const ProgramEnded&) {
    }
    if (h.ctx().db.cnAdv.State() == 1) return true;
    ADD_FAILURE() << "the adventure did not open: " << shownBy(h).toStdString();
    return false;
}

// The cellar played in the main window: the line typed asks for a file, and
// the path is chosen. The message shown is the refusal, the program going on.
Said typedAndChosen(const QString& line, const QString& path, const QString& folder) {
    test::WindowHarness h;
    if (!opened(h, folder + QStringLiteral("/cellar.zvd"))) return {};
    h.dialogs().files.push_back(path);
    try {
        h.Type(line);
    } catch (const ProgramEnded&) {
        return {false, shownBy(h) + QStringLiteral(" (the program ended)")};
    }
    return {!h.dialogs().shown.empty(), shownBy(h)};
}

// The adventure of the cellar, written into the folder.
QString writeCellar(const QString& folder) {
    const QString adventure = folder + QStringLiteral("/cellar.zvd");
    fixtures::WriteAdventure(adventure, cellar());
    return adventure;
}

// How a place's message names the path.
enum class Naming {
    FileName,
    WholePath,
    // The converter's line, which the engine puts after the file's name.
    AfterTheName,
};

// A place of the engine that opens a path for reading.
struct Place {
    const char* name;
    const char* fileName; // the name the path has there
    // Opens `path` (in `folder`) there; what it said.
    std::function<Said(const QString& path, const QString& folder)> open;
    bool says = true; // false: it refuses silently, as a missing file
    Naming naming = Naming::FileName;
    // Writes what the place needs beside the path, before the path is made.
    std::function<void(const QString& folder)> prepare = {};
};

const std::vector<Place>& places() {
    static const std::vector<Place> all = {
        {"AdventureThroughTheLoadCommand", "castle.zvd",
         [](const QString& path, const QString&) {
             test::WindowHarness h;
             h.Open(path);
             return Said{!h.ctx().db.cnAdv.State() && !h.dialogs().shown.empty(), shownBy(h)};
         }},
        {"AdventureOpenedAsADatabase", "castle.zvd",
         [](const QString& path, const QString&) {
             return refusalOf([&] {
                 db::Connection cn;
                 cn.Open(path, QString());
             });
         },
         true, Naming::WholePath},
        {"AdventureCheckedPageByPage", "castle.zvd",
         [](const QString& path, const QString&) {
             const QString verdict = db::Connection::CheckFile(path);
             return Said{!verdict.isEmpty(), verdict};
         }},
        {"JournalBesideTheAdventure", "castle.zvd-journal",
         [](const QString& path, const QString&) {
             const QString adventure = path.chopped(QStringLiteral("-journal").size());
             return refusalOf([&] {
                 db::Connection cn;
                 cn.Open(adventure, fixtures::DerivedPassword(adventure));
             });
         },
         true, Naming::FileName,
         [](const QString& folder) {
             fixtures::WriteAdventure(folder + QStringLiteral("/castle.zvd"),
                                      test::TwoRoomsAndALamp());
         }},
        {"AdventureHandedToTheConverter", "castle.zvd",
         [](const QString& path, const QString& folder) {
             QProcess converter;
             converter.start(QStringLiteral(VOSTRY_JET_IMPORT_TOOL),
                             {path, folder + QStringLiteral("/converted.zvd")});
             converter.waitForFinished(-1);
             return Said{converter.exitCode() != 0,
                         QString::fromUtf8(converter.readAllStandardError())};
         },
         true, Naming::AfterTheName},
        {"DefinitionsFile", "Vostry.ini",
         [](const QString& path, const QString&) {
             return refusalOf([&] {
                 Runtime runtime;
                 definitions::DefinitionsReader reader(runtime, path,
                                                       definitions::DefinitionsReader::YieldHook{});
             });
         },
         true, Naming::WholePath},
        {"DefinitionsFileOfAnOldAdventuresOpen", "Vostry.ini",
         [](const QString& path, const QString& folder) {
             const test::OpenOutcome open =
                 test::OpenHeadless(folder + QStringLiteral("/old.zvd"), path);
             return Said{!open.refused.isEmpty() && !open.loaded, open.refused};
         },
         true, Naming::WholePath,
         [](const QString& folder) {
             fixtures::WriteAdventureAtLevel(folder + QStringLiteral("/old.zvd"),
                                             test::TwoRoomsAndALamp(), 0);
         }},
        {"TemplateFile", "castle.tpl",
         [](const QString& path, const QString&) {
             AppContext ctx(std::make_unique<test::ScriptedDialogs>());
             Runtime runtime;
             return refusalOf([&] { definitions::ImportTemplateFile(ctx.db, runtime, path); });
         },
         true, Naming::WholePath},
        {"SavedGameOfLoad", "game.sav",
         [](const QString& path, const QString& folder) {
             return typedAndChosen(QStringLiteral("load"), path, folder);
         },
         true, Naming::WholePath, writeCellar},
        {"InputScriptOfPlay", "game.scr",
         [](const QString& path, const QString& folder) {
             return typedAndChosen(QStringLiteral("play"), path, folder);
         },
         true, Naming::WholePath, writeCellar},
        {"PictureOfALocation", "room.png",
         [](const QString& path, const QString&) {
             db::Recordset rs;
             QImage image;
             return Said{!ShowPicture(rs, QStringLiteral("picloc"), image, false, path), {}};
         },
         false},
        {"PictureChosenInTheSettings", "room.png",
         [](const QString& path, const QString& folder) {
             test::WindowHarness h;
             if (!opened(h, folder + QStringLiteral("/cellar.zvd"))) return Said{};
             AppContext& c = h.ctx();
             frmZunAdvSettings d({c.db,
                                  c.state,
                                  c.output,
                                  c.midi,
                                  c.waits,
                                  *c.dialogs,
                                  QStringLiteral("Hosted"),
                                  {}});
             h.dialogs().files.push_back(path);
             d.cmdGetPic->click();
             return Said{d.DefPicPath().isEmpty(), shownBy(h)};
         },
         true, Naming::WholePath, writeCellar},
        {"HelpFile", "vostry-help.html",
         [](const QString& path, const QString&) {
             HelpWindow help;
             return Said{!help.ShowTopic(path, 0), {}};
         },
         false},
        {"RecordOfCheckedFiles", "checked-adventures",
         [](const QString& path, const QString&) {
             return Said{!upgrade::CheckedStamps(path).Holds(QStringLiteral("x")), {}};
         },
         false},
    };
    return all;
}

// What a place that says why tells the player to do; none where the file is
// not the player's to choose (the converter's own words, which the engine
// puts after its own) or the place is not one of the player's files.
QString adviceOf(const std::string& place) {
    const QString adventure =
        QStringLiteral("Choose an adventure file (*.zvd), or a Jet adventure.");
    const QString definitions =
        QStringLiteral("Reinstall the engine's definitions file, or name one that can be read.");
    static const std::map<std::string, QString> advice = {
        {"AdventureThroughTheLoadCommand", adventure},
        {"AdventureOpenedAsADatabase", adventure},
        {"AdventureCheckedPageByPage", adventure},
        {"JournalBesideTheAdventure", QStringLiteral("move that out of the adventure's folder")},
        {"DefinitionsFile", definitions},
        {"DefinitionsFileOfAnOldAdventuresOpen", definitions},
        {"SavedGameOfLoad", QStringLiteral("Choose a game saved in this adventure (*.sav).")},
        {"InputScriptOfPlay", QStringLiteral("Choose an input script (*.scr).")},
    };
    const auto it = advice.find(place);
    return it == advice.end() ? QString() : it->second;
}

class NotAFile : public testing::TestWithParam<std::tuple<std::size_t, Kind>> {};

TEST_P(NotAFile, IsRefusedAtOnceSayingWhatItIs) {
    const Place& place = places()[std::get<0>(GetParam())];
    const Kind kind = std::get<1>(GetParam());
    test::TempFolder folder;
    const QString path = folder.file(QString::fromUtf8(place.fileName));
    if (place.prepare) place.prepare(folder.path());
    make(kind, path);
    bool hung = false;
    const Said said = withoutHanging(kind == Kind::Fifo ? path : QString(), &hung,
                                     [&] { return place.open(path, folder.path()); });
    EXPECT_FALSE(hung) << "the open waited on the FIFO";
    EXPECT_TRUE(said.refused) << said.message.toStdString();
    if (place.says) {
        if (place.naming != Naming::AfterTheName) {
            const QString named =
                place.naming == Naming::WholePath ? path : QString::fromUtf8(place.fileName);
            EXPECT_TRUE(said.message.contains(named)) << said.message.toStdString();
        }
        EXPECT_TRUE(said.message.contains(QString::fromUtf8(nounOf(kind))))
            << said.message.toStdString();
        // And what the player can do.
        if (const QString advice = adviceOf(place.name); !advice.isEmpty()) {
            EXPECT_TRUE(said.message.contains(advice)) << said.message.toStdString();
        }
    }
}

std::string placeAndKind(const testing::TestParamInfo<NotAFile::ParamType>& info) {
    static const char* const kinds[] = {"Fifo", "Folder", "Device"};
    return std::string(places()[std::get<0>(info.param)].name) +
           kinds[static_cast<int>(std::get<1>(info.param))];
}

// A file that is a file, but not one the place can take: empty, a
// picture, or bytes of no kind. The player is told what it is and what to
// do, and the program goes on.
TEST(AFileOfAnotherKind, IsRefusedSayingWhatToDo) {
    QByteArray picture;
    {
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
    }
    const struct {
        const char* name;
        QByteArray bytes;
        const char* whatItIs; // as the adventure's refusal says it
    } contents[] = {
        {"an empty file", QByteArray(), "is empty (0 bytes)"},
        {"a picture", picture, "is not an adventure database"},
        {"bytes of no kind", QByteArray(5000, '\x5a'), "is not an adventure database"},
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(content.name);
        // What the place tells the player to do with such a file.
        const std::pair<const char*, QString> placesAndAdvice[] = {
            {"AdventureThroughTheLoadCommand", adviceOf("AdventureThroughTheLoadCommand")},
            {"SavedGameOfLoad", adviceOf("SavedGameOfLoad")},
            {"DefinitionsFileOfAnOldAdventuresOpen",
             QStringLiteral("Mend the definitions file, or reinstall it.")}};
        for (const auto& [placeName, advice] : placesAndAdvice) {
            SCOPED_TRACE(placeName);
            const Place& place =
                *std::find_if(places().begin(), places().end(),
                              [&](const Place& p) { return std::string(p.name) == placeName; });
            test::TempFolder folder;
            const QString path = folder.file(QString::fromUtf8(place.fileName));
            if (place.prepare) place.prepare(folder.path());
            test::WriteAllBytes(path, content.bytes);
            const Said said = place.open(path, folder.path());
            EXPECT_TRUE(said.refused) << said.message.toStdString();
            EXPECT_TRUE(said.message.contains(QFileInfo(path).fileName()))
                << said.message.toStdString();
            EXPECT_TRUE(said.message.contains(advice)) << said.message.toStdString();
            if (std::string(place.name) == "AdventureThroughTheLoadCommand") {
                EXPECT_TRUE(said.message.contains(QString::fromUtf8(content.whatItIs)))
                    << said.message.toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, NotAFile,
                         testing::Combine(testing::Range<std::size_t>(0, places().size()),
                                          testing::Values(Kind::Fifo, Kind::Folder, Kind::Device)),
                         placeAndKind);

} // namespace
} // namespace vostry
