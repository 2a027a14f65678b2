// The output box read as a screen reader reads it, over the accessibility
// bus of this test program (see accessibility_main.cpp): the real main
// window plays the demo, and the registry is asked for the text.

#include "interpreter/window_harness.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vostry;

namespace {

// ---- a screen reader's questions, over the accessibility bus ----

struct Object {
    QString service;
    QString path;
};

constexpr uint kRoleFrame = 23;      // ATSPI_ROLE_FRAME
constexpr uint kStateMultiLine = 17; // ATSPI_STATE_MULTI_LINE

class Reader {
  public:
    explicit Reader(QDBusConnection bus) : bus_(std::move(bus)) {}

    QDBusMessage Call(const Object& o, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(o.service, o.path, interface, method);
        m.setArguments(args);
        return bus_.call(m, QDBus::Block, 10000);
    }

    std::vector<Object> Children(const Object& o) {
        std::vector<Object> out;
        const QDBusMessage reply = Call(o, "org.a11y.atspi.Accessible", "GetChildren");
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString service;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> service >> path;
            arg.endStructure();
            out.push_back({service, path.path()});
        }
        arg.endArray();
        return out;
    }

    uint Role(const Object& o) {
        const QDBusMessage reply = Call(o, "org.a11y.atspi.Accessible", "GetRole");
        return reply.arguments().isEmpty() ? 0 : reply.arguments().at(0).toUInt();
    }

    bool HasState(const Object& o, uint state) {
        const QDBusMessage reply = Call(o, "org.a11y.atspi.Accessible", "GetState");
        if (reply.arguments().isEmpty()) return false;
        QList<uint> words;
        reply.arguments().at(0).value<QDBusArgument>() >> words;
        return words.size() > int(state / 32) && (words[state / 32] >> (state % 32)) & 1;
    }

    bool HasText(const Object& o) {
        const QDBusMessage reply = Call(o, "org.a11y.atspi.Accessible", "GetInterfaces");
        return !reply.arguments().isEmpty() &&
               reply.arguments().at(0).toStringList().contains("org.a11y.atspi.Text");
    }

    QString Text(const Object& o) {
        const QDBusMessage reply = Call(o, "org.a11y.atspi.Text", "GetText", {0, -1});
        return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
    }

    // Every object under o with the Text interface and the multi-line state.
    void MultiLineTexts(const Object& o, std::vector<Object>& found, int depth = 0) {
        if (depth > 30) return;
        if (HasText(o) && HasState(o, kStateMultiLine)) found.push_back(o);
        for (const Object& child : Children(o))
            MultiLineTexts(child, found, depth + 1);
    }

  private:
    QDBusConnection bus_;
};

// Asks the registry for this program's main frame and returns the text of
// the largest multi-line text under it; an error is returned as the text
// "error: ...".
QString ReadLargestMultiLineText() {
    QDBusConnection session =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "reader-session");
    const QDBusMessage address =
        session.call(QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                    "GetAddress"),
                     QDBus::Block, 10000);
    if (address.type() != QDBusMessage::ReplyMessage)
        return "error: the session bus gave no accessibility bus: " + address.errorMessage();
    const QString a11yAddress = address.arguments().at(0).toString();
    QDBusConnection a11y = QDBusConnection::connectToBus(a11yAddress, "reader-a11y");
    if (!a11y.isConnected()) return "error: cannot connect to the accessibility bus " + a11yAddress;
    Reader reader(a11y);
    const Object root{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    // The program registers itself once its bridge is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Object> frames;
    while (frames.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const Object& app : reader.Children(root)) {
            const QDBusMessage pid = a11y.call(
                QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetConnectionUnixProcessID")
                    << app.service,
                QDBus::Block, 10000);
            if (pid.arguments().isEmpty() || pid.arguments().at(0).toUInt() != uint(getpid()))
                continue;
            for (const Object& window : reader.Children(app))
                if (reader.Role(window) == kRoleFrame) frames.push_back(window);
        }
        if (frames.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (frames.empty()) return "error: the registry shows no frame of this program";
    std::vector<Object> texts;
    for (const Object& frame : frames)
        reader.MultiLineTexts(frame, texts);
    if (texts.empty()) return "error: no multi-line text object under the main frame";
    QString largest;
    for (const Object& t : texts) {
        const QString text = reader.Text(t);
        if (text.size() >= largest.size()) largest = text;
    }
    return largest;
}

TEST(OutputBoxOverTheBusTest, AScreenReaderReadsTheTurnFromTheMainFrame) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path))
        << "build the examples first";
    test::WindowHarness h;
    h.Open(path);
    h.Type("LOOK");
    QCoreApplication::processEvents();

    // The reader asks from its own thread while this one answers.
    std::atomic<bool> done = false;
    QString read;
    std::thread reader([&] {
        read = ReadLargestMultiLineText();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    reader.join();

    ASSERT_FALSE(read.startsWith("error:")) << read.toStdString();
    const QString yard = "You are standing in the weedy yard of the old mill. Its great \n"
                         "wheel hangs still above a dry mill race. The mill door stands \n"
                         "open to the north, and a path runs east down to the river. A \n"
                         "notice is nailed beside the door.\n";
    // Moving or looking clears the box before the description.
    EXPECT_TRUE(read.startsWith(yard)) << read.toStdString();
    bool prompted = false;
    for (const char* prompt :
         {"What now?", "What next?", "What will you do now?", "Tell me what to do."})
        prompted |= read.endsWith(QStringLiteral("\n\n%1\n>>").arg(prompt));
    EXPECT_TRUE(prompted) << "the turn ends with a prompt: " << read.toStdString();
    // Exactly the text the player sees.
    EXPECT_EQ(read, QString(h.Text()).replace("\r\n", "\n"));
}

} // namespace
