// SPDX-License-Identifier: MIT
#pragma once

// What a screen reader is told, over the accessibility bus that
// accessibility_main.cpp starts: the events it registers for, in the order
// the programs send them.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vostry::test {

// One event as a reader receives it: its kind as the reader registers it
// ("object:state-changed:focused", "object:text-changed:insert",
// "window:activate"), the object it is about, its first detail and its
// data (the text inserted, the new name).
struct BusEvent {
    QString kind;
    QString service, path;
    int detail1 = 0;
    QString data;
};

class BusEvents : public QObject {
    Q_OBJECT
  public:
    // Listens on the bus for these kinds of events, as a reader registers
    // them with the registry (the programs send only what some reader
    // asked for). Empty: the bus could not be reached (see error()).
    BusEvents(const QString& name, const QStringList& kinds);
    ~BusEvents() override;

    const QString& error() const { return error_; }
    // The events received so far, in order.
    const std::vector<BusEvent>& events() const { return events_; }
    void clear() { events_.clear(); }
    // Runs the event loop until an event matches (and returns it) or the
    // time is up.
    std::optional<BusEvent> waitFor(const std::function<bool(const BusEvent&)>& match,
                                    int ms = 10000);

  private slots:
    void received(const QDBusMessage& message);

  private:
    std::optional<QDBusConnection> bus_;
    QStringList kinds_;
    QString error_;
    std::vector<BusEvent> events_;
};

} // namespace vostry::test
