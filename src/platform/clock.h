// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>

namespace vostry {

// Where the engine reads the time of day. Tests put a manual clock in its
// place so that file names with times and time-dependent choices are fixed.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
    // Seconds since midnight, with fractions, as the runtime's Timer gives them.
    double Timer() const;
};

class SystemClock final : public Clock {
  public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

class ManualClock final : public Clock {
  public:
    explicit ManualClock(QDateTime start) : now_(std::move(start)) {}
    QDateTime Now() const override { return now_; }
    void Set(const QDateTime& t) { now_ = t; }
    void AdvanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }

  private:
    QDateTime now_;
};

} // namespace vostry
