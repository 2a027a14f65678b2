// SPDX-License-Identifier: MIT
#pragma once

#include "data/start_up_state.h"

#include <QString>
#include <functional>
#include <memory>

class QSettings;
class QWidget;

namespace vostry {

class DialogService;

// The settings store the start-up reads: application "Vostry", section
// "Startup", values "DefaultName" and "HelpName" (texts).
std::unique_ptr<QSettings> OpenStartupSettings();

// What the start-up needs from around it. The main window passes the real
// store, file search and pause; tests pass a temporary store and fakes.
struct StartUpServices {
    QSettings& settings;
    DialogService& dialogs;
    // The file search: the full path of the first file of that name, or "".
    // folder is a path below the root of each disk ("\" for the whole disk).
    std::function<QString(const QString& fileName, const QString& folder)> findFile;
    std::function<void(int seconds)> pause;
    // The owner of the progress window; may be null.
    QWidget* parent = nullptr;
};

// Sets how the C library's allocator, Qt's thread pool and SQLite's count of
// its memory serve the engine (what each saves is said where it is set). It
// must come before SQLite's first use in the process: false when a setting
// could not be made.
[[nodiscard]] bool PrepareProcess();

// Reads the settings the engine needs before any adventure is opened and
// makes sure the help is found: when the stored help path names no file, the
// disks are searched (with a progress window), and the path found is stored
// for the next start. A failed search is reported and start-up goes on.
// strDBPath, the adventure path, is emptied when it names no file.
void StartUp(StartUpState& state, QString& strDBPath, const StartUpServices& services);

} // namespace vostry
