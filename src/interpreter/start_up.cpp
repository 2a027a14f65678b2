#include "interpreter/start_up.h"

#include "platform/dialogs.h"
#include "upgrade/definitions/installed_definitions.h"
#include "windows/frm_updating.h"
#include "windows/help_window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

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
