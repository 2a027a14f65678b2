// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vostry {

class DialogService;

// How the About boxes find and start a system-information tool. The
// defaults look on the program search path and start the tool as a program
// of its own; tests give their own.
struct SystemInfoLauncher {
    // The path of a tool by its name; "" when it is not installed.
    std::function<QString(const QString& name)> find;
    // Starts the program at path without waiting for it; false when it fails.
    std::function<bool(const QString& path)> start;
};
SystemInfoLauncher DefaultSystemInfoLauncher();

// The tools tried, in order: the hardware and system profilers that Debian
// packages as hardinfo2 and hardinfo.
const QStringList& SystemInfoTools();

// Starts the first tool installed; without one, or when it fails to start,
// says "System Information Is Unavailable At This Time".
void StartSysInfo(DialogService& dialogs, const SystemInfoLauncher& launcher);

} // namespace vostry
