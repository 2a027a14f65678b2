#include "interpreter/frm_zun_eng_main.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostry"));
    vostry::frmZunEngMain window;
    window.show();
    return app.exec();
}
