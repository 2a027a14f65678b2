// SPDX-License-Identifier: MIT
#include "interpreter/app_context.h"
#include "interpreter/frm_zun_eng_main.h"
#include "interpreter/start_up.h"
#include "platform/widgets/qt_dialogs.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!vostry::PrepareProcess())
        qWarning("vostry-engine: SQLite was in use before the process was prepared; opening "
                 "adventures may be slower");
    QApplication::setApplicationName(QStringLiteral("Vostry"));
    // The menu entry's id and icon: a desktop ties the running window to its
    // entry by them (the entry's StartupWMClass names the window's class,
    // the application name, on X).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vostry.engine"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/org.vostry.engine.svg")));
    vostry::AppContext context(std::make_unique<vostry::QtDialogService>());
    vostry::frmZunEngMain window(context);
    window.show();
    return app.exec();
}
