// SPDX-License-Identifier: MIT
#include "interpreter/app_context.h"
#include "interpreter/frm_zun_eng_main.h"
#include "interpreter/start_up.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!vostry::PrepareProcess())
        qWarning("vostry-engine: SQLite was in use before the process was prepared; opening "
                 "adventures may be slower");
    QApplication::setApplicationName(QStringLiteral("Vostry"));
    vostry::AppContext context(std::make_unique<vostry::QtDialogService>());
    vostry::frmZunEngMain window(context);
    window.show();
    return app.exec();
}
