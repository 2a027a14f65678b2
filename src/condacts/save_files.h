// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/saved_state.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vostry {

class DatabaseLayer;

// The save file of a game: a header naming the format and the adventure's
// save name, the history depth, then for each part of the saved state (the
// shown marks, the object locations, the flags) one line per history
// column, values separated by commas. 35 lines in Windows-1252, each ended
// by CR LF.
QByteArray FormatSaveFile(const EngineState& st, const QString& saveName);

// Reads a save file whole. The result is the history the file holds, or
// nothing when the file is not a complete save file of this adventure: a
// wrong header or depth, too few or too many lines, a missing line end at
// the end, a line with fewer values than the adventure needs, a value that
// is not a 16-bit integer, or a value the game can never hold
// (IsPossibleColumn). Values past the ones needed are ignored, and so is
// one empty line after the last (an editor may add one). A save name with
// commas in it is read back whole: the fields between the first and the
// last three are its parts.
std::optional<SavedHistory> ParseSaveFile(const QByteArray& bytes, const EngineState& st,
                                          const QString& saveName);

// Whether two paths name one file: the same device and inode, so another
// spelling, a symbolic link or a hard link is the same file. A path that
// names no file is nobody's.
bool IsSameFile(const QString& a, const QString& b);

// The message that refuses to write a saved game or a transcript (what)
// over the open adventure.
QString OpenAdventureRefusal(const QString& path, const QString& what);

// The bare file name SAVE's and SCRIPT's dialogs propose: the adventure's
// save name, or the base name of its file when the save name is empty,
// followed by "." and ext.
QString ProposedFileName(DatabaseLayer* db, const QString& ext);

// Whether a new file can be made in the folder: tried, as a save tries it,
// so that permissions, a read-only disk and access lists all count.
bool FolderTakesNewFiles(const QString& folder);

// Where a dialog for a file to write proposes path (a bare name stands in
// the current folder): where it is, when its folder takes new files; else
// under its name in the player's documents folder, or else the home folder,
// whichever takes them; as it is when none does.
QString InWritableFolder(const QString& path);

// Writes bytes to path so that either the whole new file is there or the
// old one is untouched: the text goes to a temporary file in the same
// folder, which replaces the target only when every write and the close
// have succeeded. Returns the reason of a failure, or an empty text.
QString WriteFileWhole(const QString& path, const QByteArray& bytes);

// Removes the temporary files that interrupted writes of save files left in
// path's folder (".NAME.XXXXXX" where NAME is path's own file name or ends
// in ".sav"), leaving alone any that a write still running holds.
void RemoveStaleTemporaries(const QString& path);

} // namespace vostry
