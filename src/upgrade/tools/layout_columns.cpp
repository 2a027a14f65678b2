// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

namespace vostry::upgrade {

// Takes a column's type and size from the engine's layout by table number and name, leaving the
// caller to choose spelling and empty-text rule.
db::ColumnDef LayoutColumn(int table, const char* name, bool allowZeroLength) {
    const db::ColumnDef& c = definitions::EngineColumn(table, QLatin1String(name));
    return {QString::fromLatin1(name), c.type, c.size, allowZeroLength};
}

int16_t LayoutSize(int table, const char* name) {
    return static_cast<int16_t>(definitions::EngineColumn(table, QLatin1String(name)).size);
}

} // namespace vostry::upgrade
