// SPDX-License-Identifier: MIT
#include "windows/system_info.h"

#include "platform/dialogs.h"

#include <QProcess>
#include <QStandardPaths>

namespace vostry {

// Launching goes through the two functions of a SystemInfoLauncher, by default QStandardPaths for
// the lookup and QProcess for the start. StartSysInfo walks the tool names in order and ends
// either with one program started or with one message box.
SystemInfoLauncher DefaultSystemInfoLauncher() {
    return {[](const QString& name) { return QStandardPaths::findExecutable(name); },
            [](const QString& path) { return QProcess::startDetached(path, {}); }};
}

const QStringList& SystemInfoTools() {
    static const QStringList tools{QStringLiteral("hardinfo2"), QStringLiteral("hardinfo")};
    return tools;
}

void StartSysInfo(DialogService& dialogs, const SystemInfoLauncher& launcher) {
    for (const QString& tool : SystemInfoTools()) {
        const QString path = launcher.find ? launcher.find(tool) : QString();
        if (path.isEmpty()) continue;
        if (launcher.start && launcher.start(path)) return;
        // A tool that was found but did not start ends the search: hardinfo is not tried after
        // hardinfo2 fails.
        break;
    }
    dialogs.MsgBox(QStringLiteral("System Information Is Unavailable At This Time"), mb::OKOnly,
                   kProgramTitle);
}

} // namespace vostry
