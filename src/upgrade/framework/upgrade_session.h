// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <set>

namespace vostry {

class DatabaseLayer;
class RuntimeError;
struct StartUpState;

namespace definitions {
class DefinitionsModel;
} // namespace definitions

// The windows the upgrade shows, provided by whoever runs it: the program
// shows its own (FrmUpdatingWindows, in the interpreter); tests put a
// recorder in its place.
class UpgradeWindows {
  public:
    virtual ~UpgradeWindows() = default;
    // Shows the progress window without waiting; it captions itself from the
    // level label when it loads.
    virtual void ShowUpdating(const QString& strDBLevel) = 0;
    // Unloads the progress window (nothing when none is shown).
    virtual void UnloadUpdating() = 0;

    // How the player closed a report: "&OK" (or the window's close box), or
    // "&Cancel", which only the flag-change report offers.
    enum class ReportAnswer { OK, Cancel };
    // Shows the report window (frmStatus) modally over the progress window
    // with its caption and text, and returns how the player closed it. The
    // flag-change report stores the player's "&Cancel" itself.
    virtual ReportAnswer ShowStatus(DatabaseLayer& db, const QString& strStatusCaption,
                                    const QString& strStatusText) = 0;
    // Shows the adventure type window (frmSetup) modally; the player's
    // choice is stored in the Adventure row.
    virtual void ShowSetup(DatabaseLayer& db) = 0;
    // A message box with an "OK" button only, modal over the progress
    // window.
    virtual void ShowMessage(const QString& title, const QString& text) = 0;
};

// Lets the message loop handle the window events waiting now (the upgrade
// does so after every definitions line it reads, so its windows repaint).
// The chain holds the user's input off meanwhile.
void YieldToWindows();

namespace upgrade {
struct TextPass;
} // namespace upgrade

// What every stage of the upgrade works on: the database layer (strDBPath,
// strDBPassword, the connection and the table recordsets), the texts it
// shares with the start-up (strDBLevel, strIniPath) and its windows.
struct UpgradeSession {
    DatabaseLayer& db;
    StartUpState& startUp;
    UpgradeWindows& windows;
    // Set by a stage that found a level missing or a correction pending.
    bool foundWork = false;
    // The columns the running stage appended, as "table.column" in lower
    // case: only these take a level's first values in every row.
    std::set<QString> addedColumns{};
    // One reading of the adventure's texts that the corrections' tests of
    // this run share (made by the first test that needs it).
    std::shared_ptr<upgrade::TextPass> textPass = nullptr;
    // Set while an open runs the chain on the adventure file itself to find
    // out whether it changes anything: the first change it would make, or
    // the first window it would show, raises db::ChangeWanted instead, and
    // the open runs the whole chain again on a working copy.
    bool probing = false;
    // Called after the last statement of each stage, before its changes are
    // kept, with the stage's label: where a test makes the stage fail at
    // its very end. Empty in the program.
    std::function<void(const QString& stage)> lastStatement = nullptr;
    // The definitions file, read once in the open into its checked model
    // (upgrade::Definitions), from which every stage takes its values; null
    // until it is read. A file the reading refused is refused again with
    // the same error, without reading it anew.
    std::shared_ptr<const definitions::DefinitionsModel> definitions = nullptr;
    std::shared_ptr<const RuntimeError> definitionsRefused = nullptr;
};

} // namespace vostry
