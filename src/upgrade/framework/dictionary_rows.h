// SPDX-License-Identifier: MIT
#pragma once

#include "platform/variant.h"
#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vostry::upgrade {

// The stage that writes a dictionary row: each knows the optional columns of
// the field dictionary up to its own levels and fills those.
enum class RowGroups { UpTo20, UpTo31, UpTo44, UpTo50 };

// What a new dictionary row gets in one of the settings columns that the
// levels add to the dictionary (See: 0); nothing for any other column.
std::optional<Variant> NewRowSetting(const QString& column);

// One new row of the field dictionary `Tables`: the column a level added.
struct DictionaryRow {
    QString tableName; // capitalised, "Adventure"
    int16_t tableNum = 0;
    QString fieldName;
    QString fieldType; // "advarwchar", ...
    int16_t fieldSize = 0;
};

// Writes the rows by which levels mark themselves present. A database below
// level 12 has no TableKey and one below level 13 has Search without See:
// every column is written only where the dictionary table has it, so that
// the rows of the oldest levels can be stored at all.
class DictionaryRowWriter {
  public:
    DictionaryRowWriter(UpgradeSession& s, RowGroups groups, int16_t see = 0);

    // The highest TableKey of 0 or more plus one; 1 on a dictionary without
    // such a row; nothing when the dictionary has no TableKey yet.
    std::optional<int16_t> NextKey();
    // Adds the row, with the key when there is one.
    void Write(const DictionaryRow& row, std::optional<int16_t> key);
    // Adds the row with a key read just before it.
    void WriteWithNextKey(const DictionaryRow& row) { Write(row, NextKey()); }

  private:
    UpgradeSession& s_;
    RowGroups groups_;
    int16_t see_;
};

} // namespace vostry::upgrade
