#pragma once

#include "condacts/saved_state.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vostry {

// The save file of a game: a header naming the format and the adventure's
// save name, the history depth, then for each part of the saved state (the
// shown marks, the object locations, the flags) one line per history
// column, values separated by commas. 35 lines in Windows-1252, each ended
// by CR LF.
QByteArray FormatSaveFile(const EngineState& st, const QString& saveName);

// Reads a save file whole. The result is the history the file holds, or
// nothing when the file is not a complete save file of this adventure: a
// wrong header or depth, too few or too many lines, a missing line end at
// the end, a line with fewer values than the adventure needs, or a value
// that is not a 16-bit integer. Values past the ones needed are ignored. A
// save name with commas in it is read back whole: the fields between the
// first and the last three are its parts.
std::optional<SavedHistory> ParseSaveFile(const QByteArray& bytes, const EngineState& st,
                                          const QString& saveName);

// Writes bytes to path so that either the whole new file is there or the
// old one is untouched: the text goes to a temporary file in the same
// folder, which replaces the target only when every write and the close
// have succeeded. Returns the reason of a failure, or an empty text.
QString WriteFileWhole(const QString& path, const QByteArray& bytes);

} // namespace vostry
