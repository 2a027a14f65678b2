// SPDX-License-Identifier: MIT
#include "upgrade/framework/upgrade_session.h"

#include <QCoreApplication>

namespace vostry {

void YieldToWindows() {
    QCoreApplication::processEvents();
}

} // namespace vostry
