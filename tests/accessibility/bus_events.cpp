// SPDX-License-Identifier: MIT
#include "bus_events.h"

#include "bus_reader.h"

#include <QCoreApplication>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QWidget>
#include <utility>

namespace vostry::test {

namespace {

// "StateChanged" as a reader names it: "state-changed".
QString Dashed(const QString& member) {
    QString out;
    for (const QChar c : member) {
        // The first capital gets no dash because out is still empty then: "PropertyChange" becomes
        // "property-change".
        if (c.isUpper() && !out.isEmpty()) out += u'-';
        out += c.toLower();
    }
    return out;
}

// The signals of the events the tests listen to.
const std::pair<const char*, const char*> kSignals[] = {
    {"org.a11y.atspi.Event.Object", "StateChanged"},
    {"org.a11y.atspi.Event.Object", "TextChanged"},
    {"org.a11y.atspi.Event.Object", "PropertyChange"},
    {"org.a11y.atspi.Event.Window", "Activate"},
    {"org.a11y.atspi.Event.Window", "Deactivate"},
    {"org.a11y.atspi.Event.Focus", "Focus"},
};

} // namespace

// Registers every kind with the registry, connects the signals, then changes the name of a widget
// of its own until that event comes back. A failure on the way leaves its text in error_.
BusEvents::BusEvents(const QString& name, const QStringList& kinds) : kinds_(kinds) {
    bus_ = ConnectToAccessibilityBus(name, &error_);
    if (!bus_) return;
    // A registration that the programs are sure to have seen: a change of
    // a name, asked for last and waited for.
    const QString handshake = QStringLiteral("object:property-change:accessible-name");
    // Kept in kinds_ so that the destructor deregisters it with the others.
    kinds_ << handshake;
    for (const QString& kind : kinds_) {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                           "org.a11y.atspi.Registry", "RegisterEvent");
        m.setArguments({kind, QStringList(), QString()});
        const QDBusMessage reply = bus_->call(m, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            error_ = "cannot register for " + kind + ": " + reply.errorMessage();
            return;
        }
    }
    // The empty service and path match signals from any sender and any object.
    for (const auto& [interface, member] : kSignals)
        bus_->connect(QString(), QString(), QString::fromLatin1(interface),
                      QString::fromLatin1(member), this, SLOT(received(QDBusMessage)));
    QWidget probe;
    int round = 0;
    // The event names the object by its path; the first after the change.
    const auto seen = [&](const BusEvent& e) { return e.kind == handshake; };
    bool ready = false;
    for (QDeadlineTimer deadline(15000); !ready && !deadline.hasExpired();) {
        // The rising number makes each round a real change of name. An event sent before the
        // registration was known would be lost, so the change is repeated after 300 ms without an
        // answer, for about 15 seconds in all.
        probe.setAccessibleName(QStringLiteral("handshake %1").arg(++round));
        ready = waitFor(seen, 300).has_value();
    }
    if (!ready) error_ = "the program sends no events to a reader that asked for them";
    // The handshake's own events must not match a later waitFor.
    events_.clear();
}

BusEvents::~BusEvents() {
    if (!bus_) return;
    for (const auto& [interface, member] : kSignals)
        bus_->disconnect(QString(), QString(), QString::fromLatin1(interface),
                         QString::fromLatin1(member), this, SLOT(received(QDBusMessage)));
    // The programs stop sending what no reader asks for any more.
    for (const QString& kind : kinds_) {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                           "org.a11y.atspi.Registry", "DeregisterEvent");
        m.setArguments({kind});
        bus_->call(m, QDBus::Block, 10000);
    }
}

// Builds the kind from the last part of the interface, the dashed member and the first argument:
// Event.Object, StateChanged and "focused" give "object:state-changed:focused". An empty first
// argument adds no trailing colon.
void BusEvents::received(const QDBusMessage& message) {
    QString family = message.interface().section(u'.', -1).toLower();
    const QList<QVariant> args = message.arguments();
    BusEvent e;
    e.kind = family + u':' + Dashed(message.member());
    if (!args.isEmpty() && !args.at(0).toString().isEmpty()) e.kind += u':' + args.at(0).toString();
    e.service = message.service();
    e.path = message.path();
    if (args.size() > 1) e.detail1 = args.at(1).toInt();
    if (args.size() > 3) e.data = args.at(3).value<QDBusVariant>().variant().toString();
    events_.push_back(e);
}

// Events that arrived before the call count too, searched from the oldest. A match stays in
// events_, so the same call made again returns the same event.
std::optional<BusEvent> BusEvents::waitFor(const std::function<bool(const BusEvent&)>& match,
                                           int ms) {
    size_t checked = 0;
    for (QDeadlineTimer deadline(ms);;) {
        // An index, not an iterator, survives received appending to events_ meanwhile, and no
        // event is tested twice in one call. The deadline comes after this scan, so even a wait of
        // 0 ms looks at what is already there.
        for (; checked < events_.size(); ++checked)
            if (match(events_[checked])) return events_[checked];
        if (deadline.hasExpired()) return std::nullopt;
        // The signals reach received through the event loop, so without this the list would not
        // grow while waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace vostry::test
