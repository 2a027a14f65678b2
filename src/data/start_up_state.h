// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry {

// What the start-up reads from the settings store, and the texts that the
// start-up and the schema upgrade share with their progress and report
// windows. Read for the whole run once the start-up has filled them.
struct StartUpState {
    // The definitions file that the schema upgrade reads; not checked here.
    QString strIniPath;
    // The help's contents page: the help file of the run.
    QString strHelpPath;
    // The report text of the upgrade's report window.
    QString strStatusText;
    // The label of the level the upgrade applies; empty during a file search.
    QString strDBLevel;
    // The name of the file being searched for.
    QString strSearchFor;
};

} // namespace vostry
