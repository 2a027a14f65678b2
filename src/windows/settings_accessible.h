// SPDX-License-Identifier: MIT
#pragma once

class QTabBar;

namespace vostry {

class frmZunAdvSettings;

// The settings dialog as a screen reader meets it: the pages it does not
// show are no objects of it, and its tabs say which pages are unavailable.
// Each is called from the constructor of what it names.
void AnswerForSettingsDialog(frmZunAdvSettings* dialog);
void AnswerForSettingsTabs(QTabBar* strip);

} // namespace vostry
