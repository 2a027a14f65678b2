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

void PrepareProcess() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // Opening an adventure frees and takes again blocks of megabytes: the
    // window's backing store and the picture box's drawing when the window
    // is maximised, the rows of the adventure closed before; in character-
    // set mode the drawing grows, a copy at a time, to tens of megabytes. By
    // default the C library maps each large block apart and unmaps it when
    // it is freed, and gives the top of its heap back to the system once a
    // little lies free there, so every page of the next block is faulted in
    // again: 1,250 faults per open of the large benchmark adventure, 10,000
    // to 70,000 per long character-set text, each several microseconds on a
    // virtual machine. Here every block comes from the heap, and what is
    // freed stays there for reuse: the program keeps no more memory than it
    // has used at once, and gives back what lies free above 256 megabytes.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Qt's raster painting cuts every fill or line of more than about a
    // hundred rows that a widget draws (the toolbar's, a dialog's scroll bar;
    // the output box draws its own in lower bands) into pieces for the global
    // thread pool and waits until all are done. With a thread per processor,
    // the pieces of one fill wake several threads that contend for the pool's
    // lock: 1.3 to 1.6 ms of their processor time per open of the large
    // benchmark adventure, against 0.2 to 0.4 ms for one thread doing the
    // same pieces in turn. Nothing else in this program uses that pool, so it
    // has that one thread, kept for the program's life, so that a paint after
    // an idle pause does not start it again.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    // SQLite counts the memory it holds under one lock of the whole process,
    // taken at every block it takes or frees, and nothing here reads the
    // count. (Taken only before SQLite's first use; later, SQLite keeps
    // counting.)
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void StartUp(StartUpState& state, QString& strDBPath, const StartUpServices& services) {
    PrepareProcess();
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
