// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/condacts.h"
#include "data/condact_catalog.h"
#include "data/table_access.h"
#include "data/trace_file.h"
#include "fixtures/adventure_builder.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "platform/runtime.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <QWidget>
#include <memory>

namespace vostry::test {

// An adventure database written from a story, opened, with an output on real
// (offscreen) widgets and the interpreter attached to it. The adventure's
// attributes are applied as a load would (font, size, paper, ink); texts are
// read back from the boxes.
class OutputHarness {
  public:
    // With objects left at -1 the engine gets as many object slots as the story has objects; 0 or
    // more overrides that, so a test can have fewer or more slots than the story fills.
    explicit OutputHarness(const fixtures::AdventureSpec& story = fixtures::AdventureSpec(),
                           int objects = -1)
        : runtime_(
              std::make_unique<ManualClock>(QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30)))),
          db_(runtime_, dialogs_, end_), trace_(runtime_.clock()), output_(state_, db_),
          ca_(state_, trace_, runtime_) {
        ThrowOnEnd(end_);
        path_ = folder_.file(QStringLiteral("test.zvd"));
        // The adventure is written before DerivedPassword is called with its path, so the password
        // belongs to the finished file.
        fixtures::WriteAdventure(path_, story);
        db_.strDBPath = path_;
        db_.strDBPassword = fixtures::DerivedPassword(path_);

        EngineSizes sizes;
        sizes.objects = objects >= 0 ? objects : static_cast<int>(story.objects.size());
        sizes.lastLocation = 5;
        sizes.maxExits = 4;
        // The comparison ignores letter case. Any type other than "vostry" gets its object
        // descriptions, system messages and messages copied into the state below.
        sizes.textsInMemory = story.type.toLower() != QLatin1String("vostry");
        state_.strAdvType = story.type;
        state_.strAdvTypeLCase = story.type.toLower();
        state_.blnCharSets = story.charSets;
        state_.Create(sizes);
        state_.SetLoadFlags();
        // The loop stops at the shorter of the two counts. With three story objects and objects =
        // 2, the third is not copied, which keeps the index inside the arrays made by Create.
        for (size_t i = 0; i < story.objects.size() && static_cast<int>(i) < sizes.objects; ++i) {
            state_.intObjects(0, i, 0) = story.objects[i].location;
            if (sizes.textsInMemory) state_.strObjDescs(i) = story.objects[i].description;
        }
        if (sizes.textsInMemory) {
            // Bounds are inclusive, so n messages need 0 to n - 1. An empty list would give -1;
            // qMax holds the bound at 0 and leaves one row.
            state_.strSysMsgs.ReDim(
                {{{0, qMax<long long>(0, story.sysMessages.size() - 1)}, {0, 1}}});
            for (size_t i = 0; i < story.sysMessages.size(); ++i) {
                QString t = story.sysMessages[i];
                // Each CR LF pair becomes one marker character. Column 0 keeps the tags, column 1
                // holds the same text without them.
                t.replace(QStringLiteral("\r\n"), QString(kCurChr));
                state_.strSysMsgs(i, 0) = t;
                state_.strSysMsgs(i, 1) = StripTags(t);
            }
            state_.strMessages.ReDim({{{0, qMax<long long>(0, story.messages.size() - 1)}}});
            for (size_t i = 0; i < story.messages.size(); ++i) {
                QString t = story.messages[i];
                t.replace(QStringLiteral("\r\n"), QString(kCurChr));
                state_.strMessages(i) = t;
            }
        }
        for (const auto& def : AllCondActs())
            state_.intCAParamCount(def.number) = def.paramCount;

        rtb_ = std::make_unique<RichTextBox>();
        parent_ = std::make_unique<QWidget>();
        parent_->resize(800, 600);
        pic_ = std::make_unique<PictureBox>(parent_.get());
        scroll_ = std::make_unique<QWidget>(parent_.get());
        output_.rtbOutput = rtb_.get();
        output_.picOutput = pic_.get();
        output_.udOutput = scroll_.get();
        pic_->SetWidth(9000);
        pic_->SetHeight(3000);
        pic_->SetTop(120);
        output_.lngOutHeight = 3000;
        // Bottom edge of the output: top 120 plus height 3000. Change the three numbers together.
        output_.lngOutBottom = 3120;

        RegisterAllCondActs(ca_);
        ca_.AttachOutput(output_, db_);

        // As a load sets them: measured colours, font, size, colours, a clear box.
        output_.MeasureScreenColors();
        db_.OpenTable(tbl::Adventure, QStringLiteral("def"));
        output_.DoCharset(static_cast<int16_t>(story.font));
        output_.DoFontSize(story.fontSize);
        if (story.charSets) {
            pic_->SetBackColor(story.backColor);
            pic_->SetForeColor(story.textColor);
            pic_->SetFontSize(output_.intFontSize);
        } else {
            rtb_->SetBackColor(story.backColor);
            rtb_->SetSelColor(story.textColor);
            rtb_->SetText(QString());
            rtb_->SetSelFontSize(output_.intFontSize);
        }
        // The second argument picks the fallback for a colour outside the palette: 0x123456 gives
        // paper 7 but ink 0. Paper is set after MeasureScreenColors because measuring leaves paper
        // 7 behind.
        output_.DoPaper(output_.ColorIndex(story.backColor, 0));
        output_.DoInk(output_.ColorIndex(story.textColor, 1));
        output_.DoCls();
    }

    QString Text() const { return rtb_->Text(); }
    Output& out() { return output_; }
    CondActs& ca() { return ca_; }
    EngineState& state() { return state_; }
    DatabaseLayer& db() { return db_; }
    RichTextBox& rtb() { return *rtb_; }
    PictureBox& pic() { return *pic_; }
    QWidget& scroll() { return *scroll_; }

  private:
    // Members are built in this order and destroyed in reverse. runtime_, dialogs_ and end_ must
    // precede db_, which is constructed from them, and folder_ comes first so that the directory
    // outlasts the database opened in it.
    TempFolder folder_;
    QString path_;
    Runtime runtime_;
    ScriptedDialogs dialogs_;
    ProgramEnd end_;
    DatabaseLayer db_;
    EngineState state_;
    TraceFile trace_;
    Output output_;
    CondActs ca_;
    // Declared before pic_ and scroll_, which are created as its children. They are destroyed
    // first and leave the parent, so it does not delete them a second time.
    std::unique_ptr<QWidget> parent_;
    std::unique_ptr<RichTextBox> rtb_;
    std::unique_ptr<PictureBox> pic_;
    std::unique_ptr<QWidget> scroll_;
};

} // namespace vostry::test
