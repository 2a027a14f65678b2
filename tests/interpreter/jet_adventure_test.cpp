// Jet 4 adventure files opened through the real main window: the lighthouse
// adventure is converted on opening and played through its walkthrough;
// files that cannot be opened are refused with a message box and change
// nothing.

#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

using namespace vostry;

namespace {

void useBuiltConverter() {
    qputenv("VOSTRY_JET_IMPORT", QByteArray(VOSTRY_JET_IMPORT_TOOL));
}

std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> out;
    for (const QFileInfo& fi :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out[fi.fileName()] =
            QCryptographicHash::hash(test::ReadAllBytes(fi.filePath()), QCryptographicHash::Sha256);
    return out;
}

// One step of a walkthrough: the line typed (none for the first turn after
// loading), the texts its visible response must and must not hold, and
// the engine state after it.
struct Step {
    int lineNumber = 0;
    QString typed;
    bool isFirstTurn = true;
    QStringList shown;
    QStringList absent;
    std::vector<std::pair<int, int>> flags;
    std::vector<std::pair<int, int>> objects;
    bool ended = false;
};

struct Walkthrough {
    std::vector<Step> steps;
    int finalScore = -1;
    int finalTurns = -1;
};

// "\n" in a walkthrough text is one line break of the output (CR LF).
QString outputText(const QString& text) {
    return QString(text).replace(QLatin1String("\\n"), QLatin1String("\r\n"));
}

Walkthrough readWalkthrough(const QString& path) {
    Walkthrough w;
    w.steps.emplace_back();
    const QStringList lines = QString::fromUtf8(test::ReadAllBytes(path)).split(QLatin1Char('\n'));
    static const QRegularExpression state(QStringLiteral("^@ (flag|object) (\\d+) = (\\d+)$"));
    static const QRegularExpression final(QStringLiteral("^final (score|turns) = (\\d+)$"));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = QString(lines[n]).remove(QLatin1Char('\r'));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        Step& step = w.steps.back();
        if (line.startsWith(QLatin1String("> "))) {
            Step next;
            next.lineNumber = n + 1;
            next.typed = line.mid(2);
            next.isFirstTurn = false;
            w.steps.push_back(next);
        } else if (line.startsWith(QLatin1String("= "))) {
            step.shown << outputText(line.mid(2));
        } else if (line.startsWith(QLatin1String("! "))) {
            step.absent << outputText(line.mid(2));
        } else if (line == QLatin1String("@ ended = yes")) {
            step.ended = true;
        } else if (auto m = state.match(line); m.hasMatch()) {
            auto& list = m.captured(1) == QLatin1String("flag") ? step.flags : step.objects;
            list.emplace_back(m.captured(2).toInt(), m.captured(3).toInt());
        } else if (auto f = final.match(line); f.hasMatch()) {
            (f.captured(1) == QLatin1String("score") ? w.finalScore : w.finalTurns) =
                f.captured(2).toInt();
        } else {
            ADD_FAILURE() << "unreadable walkthrough line " << n + 1 << ": " << line.toStdString();
        }
    }
    return w;
}

} // namespace

// The Jet 4 adventure opens through the load command: it is converted into
// our format (the original kept beside it), re-keyed to the password
// derived from its name, and plays through its walkthrough.
TEST(JetAdventure, TheLighthouseIsConvertedOnOpeningAndPlaysThroughItsWalkthrough) {
    REQUIRE_SHARED_FIXTURES();
    useBuiltConverter();
    test::TempFolder folder;
    const QString path = folder.file("lighthouse.zvd");
    const QByteArray original = test::ReadAllBytes(test::JetSample("adventures/lighthouse.zvd"));
    test::WriteAllBytes(path, original);
    const Walkthrough walk = readWalkthrough(test::JetSample("adventures/lighthouse.walk"));
    ASSERT_GT(walk.steps.size(), 20u);

    test::WindowHarness h;
    h.ctx().runtime.random().Seed(1);
    try {
        h.Open(path);
    } catch (const ProgramEnded&) {
        FAIL() << "the program ended on opening: "
               << (h.dialogs().shown.empty() ? std::string()
                                             : h.dialogs().shown.back().prompt.toStdString());
    }
    ASSERT_TRUE(h.dialogs().shown.empty()) << h.dialogs().shown[0].prompt.toStdString();
    ASSERT_TRUE(h.window().engine().Loaded());
    EXPECT_EQ(test::ReadAllBytes(path + ".jet4"), original);
    EXPECT_TRUE(db::Connection::IsOurFormat(path));

    for (const Step& step : walk.steps) {
        QString response;
        if (step.isFirstTurn) {
            response = h.Text();
            h.Since();
        } else {
            ASSERT_FALSE(h.window().engine().GameOver())
                << "the game ended before line " << step.lineNumber;
            h.Type(step.typed);
            response = h.Since();
        }
        const std::string where = step.isFirstTurn ? std::string("the first turn")
                                                   : "line " + std::to_string(step.lineNumber) +
                                                         " (" + step.typed.toStdString() + ")";
        for (const QString& text : step.shown)
            EXPECT_TRUE(response.contains(text)) << where << ": expected\n"
                                                 << text.toStdString() << "\nin the response\n"
                                                 << response.toStdString();
        // The response's visible part: text cleared by a description
        // during the response is not seen here.
        for (const QString& text : step.absent)
            EXPECT_FALSE(response.contains(text)) << where << ": did not expect\n"
                                                  << text.toStdString() << "\nin the response\n"
                                                  << response.toStdString();
        for (const auto& [flag, value] : step.flags)
            EXPECT_EQ(h.ctx().state.Flag(flag), value) << where << ": flag " << flag;
        for (const auto& [object, location] : step.objects)
            EXPECT_EQ(h.ctx().state.ObjectLocation(object), location)
                << where << ": object " << object;
        if (step.ended) {
            EXPECT_TRUE(h.window().engine().GameOver()) << where;
        }
    }
    EXPECT_EQ(h.ctx().state.Flag(30), walk.finalScore);
    EXPECT_EQ(h.ctx().state.Flag(32) * 256 + h.ctx().state.Flag(31), walk.finalTurns);
    EXPECT_TRUE(h.dialogs().shown.empty());

    // The converted file now carries the password derived from its name.
    h.ctx().db.CloseDatabase();
    db::Connection check;
    check.Open(path, h.ctx().db.DerivedPassword(path));
    EXPECT_EQ(check.State(), 1);
}

// Files that are not adventures of ours, and Jet 4 files that cannot be
// converted, get a message box titled "Error" that says what they are; the
// engine goes on running without an adventure and the folder is unchanged.
TEST(JetAdventure, FilesThatCannotBeOpenedAreRefusedWithAMessage) {
    REQUIRE_SHARED_FIXTURES();
    useBuiltConverter();
    const struct {
        const char* sample; // or nullptr: the bytes below
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"jet3-v1997.mdb",
         {},
         "'castle.zvd' is a Jet 3 database (the 1997 format). Only Jet 4 databases (the 2000 "
         "format) can be converted to this engine's format."},
        {"ace-v2007.accdb",
         {},
         "'castle.zvd' is an ACE database (the 2007 format or later). Only Jet 4 databases (the "
         "2000 format) can be converted to this engine's format."},
        {nullptr, QByteArray("just some text\r\n"),
         "'castle.zvd' is not an adventure database: its contents are in no database format "
         "this engine knows."},
        {nullptr, test::ReadAllBytes(test::JetSample("adventures/lighthouse.zvd")).left(300000),
         "'castle.zvd' is a Jet 4 database that could not be converted to this engine's format: "
         "it is cut short (300000 bytes is not a whole number of pages). The file was left as "
         "it was."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::TempFolder folder;
        const QString path = folder.file("castle.zvd");
        test::WriteAllBytes(path,
                            c.sample ? test::ReadAllBytes(test::JetSample(c.sample)) : c.bytes);
        const auto before = snapshot(folder.path());
        test::WindowHarness h;
        EXPECT_NO_THROW(h.Open(path));
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown[0].title, "Error");
        EXPECT_EQ(h.dialogs().shown[0].style, mb::Critical | mb::OKOnly);
        EXPECT_EQ(h.dialogs().shown[0].prompt, QString::fromUtf8(c.message));
        EXPECT_FALSE(h.window().engine().Loaded());
        EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
        EXPECT_EQ(h.Text(), "An Adventure needs loaded.");
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

// A password-protected Jet 4 database that is not an adventure is converted
// like any other (the original kept beside it); what follows is the
// engine's opening of a file of ours that lacks the adventure's tables.
TEST(JetAdventure, AJet4DatabaseThatIsNoAdventureIsConvertedThenRefused) {
    REQUIRE_SHARED_FIXTURES();
    useBuiltConverter();
    test::TempFolder folder;
    const QString path = folder.file("sample.zvd");
    const QByteArray original = test::ReadAllBytes(test::JetSample("v2000-with-password.mdb"));
    test::WriteAllBytes(path, original);
    test::WindowHarness h;
    h.Open(path); // refused with a message; the engine goes on
    ASSERT_EQ(h.dialogs().shown.size(), 1u);
    EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
    EXPECT_TRUE(h.dialogs().shown[0].prompt.contains("holds no adventure"))
        << h.dialogs().shown[0].prompt.toStdString();
    EXPECT_TRUE(db::Connection::IsOurFormat(path));
    EXPECT_EQ(test::ReadAllBytes(path + ".jet4"), original);
}
