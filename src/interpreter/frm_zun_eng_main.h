#pragma once

#include <QMainWindow>

namespace vostry {

// The engine's one window. It starts without an adventure.
class frmZunEngMain : public QMainWindow {
    Q_OBJECT
  public:
    explicit frmZunEngMain(QWidget* parent = nullptr);
};

} // namespace vostry
