// SPDX-License-Identifier: MIT
#pragma once

#include "platform/variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vostry {

class DatabaseLayer;

// The adventure's settings as the settings dialog keeps them: the single
// row of table Adventure as it was loaded, the text each control showed for
// a column, and the writing of the row back. A column whose control still
// shows what it showed when loaded is written back as it was stored, so
// that what the player did not change (a page he cannot see among it) is
// kept exactly.
class AdventureSettingsRow {
  public:
    // Reads the row; without one every column reads Null.
    void Load(DatabaseLayer& db);
    bool HasRow() const { return hasRow_; }

    // A column's stored value (column names in any case).
    Variant Stored(const QString& column) const;
    // As a box shows it: Null shows as an empty box.
    QString StoredText(const QString& column) const;
    // As a check box shows it: Null is unchecked.
    bool StoredTruth(const QString& column) const;

    // Notes the text a control shows for the column as loaded, and returns it.
    QString Show(const QString& column, const QString& text);
    // The column has no control that shows it as loaded (any text is new).
    void Unshow(const QString& column);
    // Whether the control still shows what it showed when loaded.
    bool Unchanged(const QString& column, const QString& text) const;
    // What is written for the text a control shows: the stored value when
    // unchanged, else the text.
    Variant ValueFor(const QString& column, const QString& text) const;
    // The stored value when the row has the column, else the value given.
    Variant StoredOr(const QString& column, const Variant& otherwise) const;

    // Writes the columns into the row and stores it. Returns the print
    // width the row holds then, or nothing with the reason (a value the
    // row cannot take, a file that cannot be written) in *refusal; the row
    // is then left as it was.
    std::optional<int32_t> Write(DatabaseLayer& db,
                                 const std::vector<std::pair<const char*, Variant>>& columns,
                                 QString* refusal);

  private:
    bool hasRow_ = false;
    std::map<QString, Variant> loaded_;
    std::map<QString, QString> shown_;
};

// A list the dialog offers, filled from the adventure's tables: its entries
// and the one that matches the stored value (-1: none; the last of several).
struct SettingsEntries {
    QStringList entries;
    int matching = -1;
};
// The fonts ("code - name"), or with character sets the sets ("set -
// name"), in their order; the one whose number is `font`.
SettingsEntries FontEntries(DatabaseLayer& db, bool charSets, const Variant& font);
// The font sizes up to 20; the one of `size`.
SettingsEntries SizeEntries(DatabaseLayer& db, const Variant& size);
// The voices: the code right-aligned in three characters, " - ", the name.
QStringList VoiceEntries(DatabaseLayer& db);
// Whether the field dictionary knows this column of table Adventure.
bool DictionaryHasAdventureField(DatabaseLayer& db, const QString& field);

// The checks of the boxes of the About and Starting pages: the message that
// refuses the text, or nothing.
QString DescriptionLengthRefusal(const QString& text);
QString MaxObjectsRefusal(const QString& text);
QString SaveNameRefusal(const QString& text);

} // namespace vostry
