// SPDX-License-Identifier: MIT
#include "interpreter/start_up.h"

#include "platform/dialogs.h"
#include "upgrade/definitions/installed_definitions.h"
#include "windows/frm_updating.h"
#include "windows/help_window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QThreadPool>

#include <malloc.h>
#include <sqlite3.h>

namespace vostry {

namespace {
const QString kSection = QStringLiteral("Startup");

QString readSetting(QSettings& settings, const QString& key) {
    return settings.value(kSection + QLatin1Char('/') + key, QString()).toString();
}

bool isFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}
} // namespace

std::unique_ptr<QSettings> OpenStartupSettings() {
    return std::make_unique<QSettings>(QStringLiteral("Vostry"), QStringLiteral("Vostry"));
}

bool PrepareProcess() {
    // Large blocks freed and taken again stay on the heap instead of being faulted in anew.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Qt hands each tall fill to its thread pool and waits: one kept thread answers soonest.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // Without SQLite's memory count, the open's two threads do not contend for its lock.
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

void StartUp(StartUpState& state, QString& strDBPath, const StartUpServices& services) {
    state.strIniPath = readSetting(services.settings, QStringLiteral("DefaultName"));
    // Without a setting, the definitions file installed with the engine.
    if (state.strIniPath.isEmpty())
        state.strIniPath =
            definitions::InstalledDefinitionsPath(QCoreApplication::applicationDirPath());
    state.strHelpPath = readSetting(services.settings, QStringLiteral("HelpName"));

    if (!isFile(state.strHelpPath)) {
        state.strDBLevel.clear();
        state.strSearchFor = kHelpFileName;
        auto progress =
            std::make_unique<frmUpdating>(state.strDBLevel, state.strSearchFor, services.parent);
        progress->show();
        // Paint it now: the search keeps the event loop busy.
        QCoreApplication::processEvents();

        // Where the program is installed ("\Program Files\" stands for that
        // folder) and below it first, then the whole of each disk.
        QString found = services.findFile(kHelpFileName, QStringLiteral("\\Program Files\\"));
        if (found.isEmpty()) found = services.findFile(kHelpFileName, QStringLiteral("\\"));
        if (!found.isEmpty()) {
            state.strHelpPath = found;
            services.settings.setValue(kSection + QStringLiteral("/HelpName"), found);
            services.settings.sync();
        } else {
            // Despite the word "Aborting", the program goes on without help.
            services.dialogs.MsgBox(QStringLiteral("Cannot find the Vostry Help File. Aborting"),
                                    mb::OKOnly, kProgramTitle);
            progress.reset();
            services.pause(2);
        }
        progress.reset(); // after a failed search the window is already gone
        services.pause(2);
    }

    if (!isFile(strDBPath)) strDBPath.clear();
    state.strStatusText.clear();
}

} // namespace vostry
