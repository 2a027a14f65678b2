#include "interpreter/frm_zun_eng_main.h"

namespace vostry {

frmZunEngMain::frmZunEngMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmZunEngMain"));
    setWindowTitle(QStringLiteral("Vostry Engine"));
    resize(800, 600);
}

} // namespace vostry
