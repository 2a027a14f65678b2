// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

// Adventure files written by the authoring tool are Jet 4 databases. Before
// the engine opens a file it makes sure the file is in our format: a Jet 4
// file is converted once, in a child process (the reader library may crash
// on a damaged file, the engine must only ever see an error), and anything
// else that is not ours is refused with a message that says what it is.
namespace vostry::jet {

// What a file is, judged from its first bytes.
enum class FileKind {
    Ours,          // one of our adventure databases
    Jet4,          // a Jet 4 database: convertible
    Jet3,          // a Jet 3 database (the 1997 format)
    Ace,           // an ACE database (the 2007 format and later)
    OtherJet,      // "Standard Jet DB" with a version byte we do not know
    ForeignSqlite, // an SQLite database that is not one of ours
    Empty,         // a file of 0 bytes
    Missing,       // no such file
    Folder,        // a folder
    NotAFile,      // a FIFO, a device or a socket
    Forbidden,     // a file that the player may not read
    Unreadable,    // a file that cannot be read for another reason
    Unknown,       // anything else
};

FileKind DetectFileKind(const QString& path);

// The message for a file that cannot be opened as an adventure: what it is
// and why. Empty for Ours and Jet4.
QString DescribeUnopenable(const QString& path, FileKind kind);

// The converter program: the one a test program or a benchmark named with
// UseImportTool, else "vostry-jet-import" beside the running program (a
// build folder), else in the libexec/vostry folder of the installation.
// Nothing in the environment changes it.
QString ImportToolPath();

// For the test programs and benchmarks, which do not stand beside the
// converter they run: the converter to run from now on (empty: the one
// above). The engine never calls it. Called before any conversion starts.
void UseImportTool(const QString& path);

constexpr int kDefaultImportTimeoutMs = 120000;

// Says why a converted file may not take the original's place (empty: it
// may). It is given the converted file under its temporary name and the
// original's path, before anything in the folder has changed.
using ConvertedCheck = std::function<QString(const QString& converted, const QString& original)>;

// Makes sure the file at path is in our format. Ours: returns true and
// changes nothing. Jet 4: converts it (the original is kept beside it as
// path + ".jet4", or ".jet4.1", ".jet4.2", ... when that name is taken) and
// returns true. Anything else, a failed conversion, or a converted file
// that the check refuses: returns false with a message naming what the file
// is and why it cannot be opened in *error (the check's own message for a
// refusal); the folder then holds exactly what it held before.
// One conversion of a file runs at a time, whichever program asks: a
// second one waits (up to timeoutMs) and then opens the converted file as
// any other, or says that another program is converting it.
bool ImportJetIfNeeded(const QString& path, QString* error, int timeoutMs = kDefaultImportTimeoutMs,
                       const ConvertedCheck& check = ConvertedCheck());

} // namespace vostry::jet
