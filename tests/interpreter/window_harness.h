// SPDX-License-Identifier: MIT
#pragma once

#include "interpreter/app_context.h"
#include "interpreter/frm_zun_eng_main.h"
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <QTest>
#include <memory>

namespace vostry::test {

// The real main window, offscreen, with scripted dialogs: open an adventure
// through the file dialog, type lines as a player would, read the output
// box. The program's end throws ProgramEnded instead of leaving the tests.
class WindowHarness {
  public:
    WindowHarness() {
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs_ = dialogs.get();
        ctx_ = std::make_unique<AppContext>(std::move(dialogs));
        ThrowOnEnd(ctx_->programEnd);
        window_ = std::make_unique<frmZunEngMain>(*ctx_);
        window_->resize(1024, 768);
        window_->show();
        (void)QTest::qWaitForWindowExposed(window_.get());
    }

    // Opens the adventure through the load command's file dialog.
    void Open(const QString& path) {
        dialogs_->files.push_back(path);
        window_->MnuFileLoad_Click();
    }

    // Types the text and presses Enter, as a player would.
    void Type(const QString& line) {
        QWidget* view = window_->RichTextBox1->view();
        QTest::keyClicks(view, line);
        QTest::keyClick(view, Qt::Key_Return);
    }
    void Key(Qt::Key key) { QTest::keyClick(window_->RichTextBox1->view(), key); }

    // The whole text of the output box, and what it gained since the last call.
    QString Text() const { return window_->RichTextBox1->Text(); }
    QString Since() {
        const QString t = Text();
        const QString added = t.startsWith(seen_) ? t.mid(seen_.size()) : t;
        seen_ = t;
        return added;
    }

    frmZunEngMain& window() { return *window_; }
    AppContext& ctx() { return *ctx_; }
    ScriptedDialogs& dialogs() { return *dialogs_; }

  private:
    ScriptedDialogs* dialogs_;
    std::unique_ptr<AppContext> ctx_;
    std::unique_ptr<frmZunEngMain> window_;
    QString seen_;
};

} // namespace vostry::test
