// SPDX-License-Identifier: MIT
#pragma once

// A screen reader's questions and actions, over the accessibility bus that
// accessibility_main.cpp starts: the registry's tree of programs, windows
// and controls, their names, roles, states and texts, and the actions a
// reader can take on them.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRect>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vostry::test {

struct Object {
    QString service;
    QString path;
};

constexpr uint kRoleCheckBox = 7;       // ATSPI_ROLE_CHECK_BOX
constexpr uint kRoleComboBox = 11;      // ATSPI_ROLE_COMBO_BOX
constexpr uint kRoleFiller = 20;        // ATSPI_ROLE_FILLER
constexpr uint kRoleFrame = 23;         // ATSPI_ROLE_FRAME
constexpr uint kRolePageTab = 37;       // ATSPI_ROLE_PAGE_TAB
constexpr uint kRolePageTabList = 38;   // ATSPI_ROLE_PAGE_TAB_LIST
constexpr uint kRolePushButton = 43;    // ATSPI_ROLE_PUSH_BUTTON
constexpr uint kRoleTerminal = 60;      // ATSPI_ROLE_TERMINAL
constexpr uint kRoleText = 61;          // ATSPI_ROLE_TEXT
constexpr uint kRoleLink = 88;          // ATSPI_ROLE_LINK
constexpr uint kRoleNotification = 101; // ATSPI_ROLE_NOTIFICATION
constexpr uint kStateActive = 1;        // ATSPI_STATE_ACTIVE
constexpr uint kStateEditable = 7;      // ATSPI_STATE_EDITABLE
constexpr uint kStateEnabled = 8;       // ATSPI_STATE_ENABLED
constexpr uint kStateFocusable = 11;    // ATSPI_STATE_FOCUSABLE
constexpr uint kStateFocused = 12;      // ATSPI_STATE_FOCUSED
constexpr uint kStateMultiLine = 17;    // ATSPI_STATE_MULTI_LINE
constexpr uint kStateShowing = 25;      // ATSPI_STATE_SHOWING
constexpr uint kStateReadOnly = 43;     // ATSPI_STATE_READ_ONLY
constexpr uint kCoordsScreen = 0;       // ATSPI_COORD_TYPE_SCREEN
constexpr int kLineStart = 5;           // ATSPI_TEXT_BOUNDARY_LINE_START

class Reader {
  public:
    explicit Reader(QDBusConnection bus) : bus_(std::move(bus)) {}

    // The registry's root: its children are the programs on the bus.
    static Object Root() { return {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}; }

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

    // The process that put a program on the bus.
    uint ProcessOf(const Object& app) {
        const QDBusMessage pid = bus_.call(
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetConnectionUnixProcessID")
                << app.service,
            QDBus::Block, 10000);
        return pid.arguments().isEmpty() ? 0 : pid.arguments().at(0).toUInt();
    }

    // The top-level windows of this test program, once it has registered
    // itself (none after thirty seconds).
    std::vector<Object> ProgramWindows() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const Object& app : Children(Root()))
                if (ProcessOf(app) == uint(getpid())) {
                    std::vector<Object> windows = Children(app);
                    if (!windows.empty()) return windows;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return {};
    }

    QString Name(const Object& o) { return Property(o, "Name"); }
    QString Description(const Object& o) { return Property(o, "Description"); }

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

    QStringList Interfaces(const Object& o) {
        const QDBusMessage reply = Call(o, "org.a11y.atspi.Accessible", "GetInterfaces");
        return reply.arguments().isEmpty() ? QStringList() : reply.arguments().at(0).toStringList();
    }

    bool HasText(const Object& o) { return Interfaces(o).contains("org.a11y.atspi.Text"); }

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

    // The first object at or under o, depth first, that matches.
    std::optional<Object> Find(const Object& o, const std::function<bool(const Object&)>& match,
                               int depth = 0) {
        if (depth > 30) return std::nullopt;
        if (match(o)) return o;
        for (const Object& child : Children(o))
            if (auto found = Find(child, match, depth + 1)) return found;
        return std::nullopt;
    }

    // Every object at or under o that matches, depth first.
    void FindAll(const Object& o, const std::function<bool(const Object&)>& match,
                 std::vector<Object>& found, int depth = 0) {
        if (depth > 30) return;
        if (match(o)) found.push_back(o);
        for (const Object& child : Children(o))
            FindAll(child, match, found, depth + 1);
    }

    // Where the object lies on the screen (empty where it cannot say).
    QRect Extents(const Object& o) {
        const QDBusMessage reply =
            Call(o, "org.a11y.atspi.Component", "GetExtents", {kCoordsScreen});
        if (reply.arguments().isEmpty()) return {};
        int x = 0, y = 0, w = 0, h = 0;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        return QRect(x, y, w, h);
    }

    // Takes the object's first action (press, click, toggle) without waiting
    // for the answer: an action that opens a modal window answers only once
    // that window has closed.
    void Press(const Object& o) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(o.service, o.path, "org.a11y.atspi.Action", "DoAction");
        m.setArguments({0});
        bus_.send(m);
    }

    // Replaces the text of an editable object, as a reader's typing does.
    bool SetText(const Object& o, const QString& text) {
        const QDBusMessage reply =
            Call(o, "org.a11y.atspi.EditableText", "SetTextContents", {text});
        return !reply.arguments().isEmpty() && reply.arguments().at(0).toBool();
    }

  private:
    QString Property(const Object& o, const char* name) {
        const QDBusMessage reply =
            Call(o, "org.freedesktop.DBus.Properties", "Get",
                 {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(name)});
        if (reply.arguments().isEmpty()) return QString();
        return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    QDBusConnection bus_;
};

// A connection to the accessibility bus of the session, or nothing with the
// reason in *error.
inline std::optional<QDBusConnection> ConnectToAccessibilityBus(const QString& name,
                                                                QString* error) {
    QDBusConnection session =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, name + "-session");
    const QDBusMessage address =
        session.call(QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                    "GetAddress"),
                     QDBus::Block, 10000);
    if (address.type() != QDBusMessage::ReplyMessage) {
        *error = "the session bus gave no accessibility bus: " + address.errorMessage();
        return std::nullopt;
    }
    const QString a11yAddress = address.arguments().at(0).toString();
    QDBusConnection a11y = QDBusConnection::connectToBus(a11yAddress, name + "-a11y");
    if (!a11y.isConnected()) {
        *error = "cannot connect to the accessibility bus " + a11yAddress;
        return std::nullopt;
    }
    return a11y;
}

// A reader on the accessibility bus, or nothing with the reason in *error.
inline std::optional<Reader> ConnectReader(const QString& name, QString* error) {
    const std::optional<QDBusConnection> bus = ConnectToAccessibilityBus(name, error);
    if (!bus) return std::nullopt;
    return Reader(*bus);
}

// Runs a reader's questions on a thread of their own while this thread
// answers them (the program's accessibility interfaces live here).
inline void AskWhileAnswering(const std::function<void()>& questions) {
    std::atomic<bool> done = false;
    std::thread reader([&] {
        questions();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    reader.join();
}

} // namespace vostry::test
