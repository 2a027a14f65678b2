// SPDX-License-Identifier: MIT
// The adventure type window: what it shows for each stored setting, its
// option handlers, and the choice it hands to the engine and the row.
#include "data/engine_state.h"
#include "fixtures/adventure_builder.h"
#include "upgrade/upgrade_harness.h"
#include "windows/frm_setup.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// The four settings of the Adventure row, used both as what a test writes and as what it reads
// back. The defaults let {"ZUN"} stand for that type with the three switches off.
struct Stored {
    QString type;
    bool graphics = false;
    bool charSets = false;
    bool untiveked = false;
};

// An adventure whose Adventure row holds the settings given, and a fresh
// engine on it.
struct SetupFixture {
    explicit SetupFixture(const Stored& s) {
        fixtures::AdventureSpec story;
        story.location(0, "A room.");
        story.type = s.type;
        story.graphics = s.graphics;
        story.charSets = s.charSets;
        story.untiveked = s.untiveked;
        fixtures::WriteAdventure(path, story);
        // The harness opens the file while it is being built, so it is created only once the
        // adventure has been written. That is why it is held by pointer and not as a plain member.
        harness = std::make_unique<test::UpgradeHarness>(path);
    }
    DatabaseLayer& db() { return harness->ctx().db; }
    EngineState& state() { return harness->ctx().state; }
    // The table is opened again on each call, so a test can call this before and after an action
    // and compare what the row holds at each moment.
    Stored Row() {
        db().OpenTable(tbl::Adventure, QStringLiteral("def"));
        db::Recordset& rs = db().rsAdventure;
        return {rs("adventype").Value().CStr(), rs("graphics").Value().CBool(),
                rs("charsets").Value().CBool(), rs("untiveked").Value().CBool()};
    }
    test::TempFolder folder;
    // The initializer uses folder, so folder has to stay declared above path.
    QString path = folder.file("tale.zvd");
    std::unique_ptr<test::UpgradeHarness> harness;
};

// The captions of the options that are selected, in window order.
QStringList Selected(const frmSetup& w) {
    // Both pairs of options carry the captions "&Yes" and "&No", so a prefix tells them apart:
    // pictures on and character sets off gives "graphics &Yes", "charsets &No". A group with
    // nothing selected adds nothing, which is how a type that matches no option shows up in a
    // result.
    QStringList out;
    for (QRadioButton* o : w.optAdven)
        if (o->isChecked()) out << o->text();
    for (QRadioButton* o : w.optGraphic)
        if (o->isChecked()) out << "graphics " + o->text();
    for (QRadioButton* o : w.optCharsets)
        if (o->isChecked()) out << "charsets " + o->text();
    return out;
}

TEST(TypeWindow, ShowsItsCaptionsAndTheExplanation) {
    SetupFixture f({"ZUN"});
    frmSetup w(f.db(), f.state());
    EXPECT_EQ(w.windowTitle(), "Choose Type of Adventure");
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(w.Frame1->title(), "Adventure Type");
    EXPECT_EQ(w.Frame2->title(), "Use Graphics (Pictures)");
    EXPECT_EQ(w.Frame3->title(), "Use Character Sets");
    EXPECT_EQ(w.optAdven[0]->text(), "&Vostry");
    EXPECT_EQ(w.optAdven[1]->text(), "&ZUN");
    EXPECT_EQ(w.optAdven[2]->text(), "&Tivek");
    for (const auto& options : {w.optGraphic, w.optCharsets}) {
        EXPECT_EQ(options[0]->text(), "&Yes");
        EXPECT_EQ(options[1]->text(), "&No");
    }
    EXPECT_EQ(w.cmdExecute->text(), "&Execute");
    // The label parts its lines with a carriage return and a line feed; splitting at a bare line
    // feed would leave the former at each line's end and fail the comparisons.
    const QStringList lines = w.Label1->text().split("\r\n");
    // The lines are indexed up to 13 below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "Explanations:");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Adventure Type");
    EXPECT_EQ(lines[3],
              "Vostry: Takes all Vostry constructs, including extra Conditions & Actions.");
    EXPECT_EQ(lines[4], "ZUN: Only original ZUN constructs (Conditions, Actions, & Graphics "
                        "Commands) are available.");
    EXPECT_TRUE(lines[5].startsWith("Tivek: "));
    EXPECT_TRUE(
        lines[5].endsWith("available. Graphics Editor is included if Graphic selected below."));
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "Graphics Type");
    EXPECT_EQ(lines[8], "Graphic: Graphics Editor is included & used in game.");
    EXPECT_EQ(lines[9], "Non-Graphic: Graphic Editor is NOT included. ");
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "Use Character Sets:");
    EXPECT_EQ(lines[12], "Yes - Tivek & ZUN character sets used");
    EXPECT_EQ(lines[13], "No - Windows Fonts used (Saves memory)");
}

TEST(TypeWindow, StartsFromTheStoredSettings) {
    // One stored row and what the window makes of it. An unknown type and Vostry both select
    // Vostry with pictures and character sets on, whatever the row says, while ZUN and Tivek
    // follow the row. In these cases loading rewrites nothing in the row but the untiveked flag:
    // {"ZUN", untiveked} selects Tivek, yet the stored type is still ZUN afterwards.
    struct Case {
        const char* name;
        Stored stored;
        QStringList selected;
        QString lowerCase;
        Stored after; // the row once the window is loaded
    } cases[] = {
        {"Unknown",
         {"Unknwn", false, false},
         {"&Vostry", "graphics &Yes", "charsets &Yes"},
         "vostry",
         {"Unknwn", false, false}},
        {"VostryForcesBoth",
         {"Vostry", false, false},
         {"&Vostry", "graphics &Yes", "charsets &Yes"},
         "vostry",
         {"Vostry", false, false}},
        {"Zun",
         {"ZUN", true, false},
         {"&ZUN", "graphics &Yes", "charsets &No"},
         "zun",
         {"ZUN", true, false}},
        {"Tivek",
         {"Tivek", false, true},
         {"&Tivek", "graphics &No", "charsets &Yes"},
         "tivek",
         {"Tivek", false, true}},
        // The flag turns the type to Tivek and is cleared at once.
        {"Untiveked",
         {"ZUN", false, false, true},
         {"&Tivek", "graphics &No", "charsets &No"},
         "tivek",
         {"ZUN", false, false, false}},
        // Types are compared exactly: a lower-case one selects no type.
        {"LowerCase",
         {"zun", true, true},
         {"graphics &Yes", "charsets &Yes"},
         "zun",
         {"zun", true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file and engine, so a flag cleared or a type set by one case
        // cannot reach the next.
        SetupFixture f(c.stored);
        frmSetup w(f.db(), f.state());
        EXPECT_EQ(Selected(w), c.selected);
        EXPECT_EQ(f.state().strAdvTypeLCase, c.lowerCase);
        // Loading sets only the lower-case type; the engine's proper type stays empty until the
        // choice is executed.
        EXPECT_EQ(f.state().strAdvType, "");
        const Stored row = f.Row();
        EXPECT_EQ(row.type, c.after.type);
        EXPECT_EQ(row.graphics, c.after.graphics);
        EXPECT_EQ(row.charSets, c.after.charSets);
        EXPECT_EQ(row.untiveked, c.after.untiveked);
    }
}

TEST(TypeWindow, WithoutAnAdventureOffersVostryWithPicturesAndCharacterSets) {
    // An empty path gives a harness with no adventure open, so there is no row to read the
    // settings from or to store them in.
    test::UpgradeHarness h("");
    frmSetup w(h.ctx().db, h.ctx().state);
    EXPECT_EQ(Selected(w), (QStringList{"&Vostry", "graphics &Yes", "charsets &Yes"}));
    // Index 2 is Tivek, and index 1 in the graphics pair is No.
    w.optAdven[2]->click();
    w.optGraphic[1]->click();
    w.cmdExecute->click();
    EXPECT_EQ(h.ctx().state.strAdvType, "Tivek");
    EXPECT_FALSE(h.ctx().state.blnGraphics);
    // This option was not touched, so the Yes it started with is what reaches the engine.
    EXPECT_TRUE(h.ctx().state.blnCharSets);
}

// The lower-case type follows every choice at once; the engine's settings
// and the row change only on "&Execute".
TEST(TypeWindow, ExecuteHandsTheChoiceToTheEngineAndStoresIt) {
    // The row has both switches off, but an unknown type makes the window start with both on.
    // Character sets are not touched below, so they end up on in the engine and in the row,
    // although the row began with them off.
    SetupFixture f({"Unknwn", false, false});
    {
        frmSetup w(f.db(), f.state());
        w.show();
        // The handlers run inside click(), so the lower-case type can be read on the next line.
        // ZUN is chosen, left and chosen again to show that it follows in both directions.
        w.optAdven[1]->click();
        EXPECT_EQ(f.state().strAdvTypeLCase, "zun");
        w.optAdven[0]->click();
        EXPECT_EQ(f.state().strAdvTypeLCase, "vostry");
        w.optAdven[1]->click();
        w.optGraphic[1]->click();
        // Two choices have been made by now, and neither the engine's type nor the row may show
        // them before the button is pressed.
        EXPECT_EQ(f.state().strAdvType, "");
        EXPECT_EQ(f.Row().type, "Unknwn");
        w.cmdExecute->click();
        EXPECT_FALSE(w.isVisible());
    }
    // The window is gone by this point, so what is read from here on was really handed over.
    EXPECT_EQ(f.state().strAdvType, "ZUN");
    EXPECT_EQ(f.state().strAdvTypeLCase, "zun");
    EXPECT_FALSE(f.state().blnGraphics);
    EXPECT_TRUE(f.state().blnCharSets);
    const Stored row = f.Row();
    EXPECT_EQ(row.type, "ZUN");
    EXPECT_FALSE(row.graphics);
    EXPECT_TRUE(row.charSets);
    // The next showing starts from the choice.
    frmSetup again(f.db(), f.state());
    EXPECT_EQ(Selected(again), (QStringList{"&ZUN", "graphics &No", "charsets &Yes"}));
}

TEST(TypeWindow, ClosingWithoutExecuteChangesNeitherTheEngineNorTheRow) {
    SetupFixture f({"Unknwn", false, true});
    // The engine gets a type and a character set switch that differ from the window's selection.
    // If closing handed the choice over, the type would turn to ZUN and blnCharSets to true.
    f.state().strAdvType = "Tivek";
    f.state().blnGraphics = true;
    f.state().blnCharSets = false;
    {
        frmSetup w(f.db(), f.state());
        w.show();
        w.optAdven[1]->click();
        w.close();
    }
    EXPECT_EQ(f.state().strAdvType, "Tivek");
    // The one thing that does change: the lower-case type follows the click at once and is not put
    // back on closing.
    EXPECT_EQ(f.state().strAdvTypeLCase, "zun");
    EXPECT_TRUE(f.state().blnGraphics);
    EXPECT_FALSE(f.state().blnCharSets);
    EXPECT_EQ(f.Row().type, "Unknwn");
    EXPECT_TRUE(f.Row().charSets);
}

} // namespace

namespace {

// All of the label shows in the window, nothing of it clipped.
void ExpectWholeExplanation(const frmSetup& w) {
    // Three separate checks, since each can pass while another fails: the label is tall enough for
    // its wrapped text, no part of it is covered or scrolled out of view, and it lies inside the
    // window.
    const QLabel* text = w.Label1;
    // The text wraps, so the height it needs depends on its width; the label is measured at the
    // width it has now.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()))
        << "the text needs " << text->heightForWidth(text->width()) << " pixels, it has "
        << text->height();
    // The visible region leaves out whatever the scroll area clips, so a label taller than its
    // viewport fails here even if it passed the height check.
    EXPECT_EQ(text->visibleRegion().boundingRect(), text->rect()) << "part of it is covered";
    // The label sits inside nested widgets, so its corner is translated into the window's
    // coordinates before the two are compared.
    const QRect inWindow(text->mapTo(&w, QPoint()), text->size());
    EXPECT_TRUE(w.rect().contains(inWindow));
}

// The explanation is read whole at 1024 by 768 and at 800 by 600, from its
// first line to its last, and the window lies within the screen.
TEST(SetupWindowTest, TheWholeExplanationCanBeReadOnSmallScreens) {
    SetupFixture f({"Unknwn"});
    frmSetup w(f.db(), f.state());
    w.show();
    // The frame and the layout are settled only once the window is on screen, so nothing is
    // measured before that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    {
        SCOPED_TRACE("the offscreen screen");
        EXPECT_TRUE(w.screen()->availableGeometry().contains(w.frameGeometry()));
        ExpectWholeExplanation(w);
    }
    // The same window is fitted again and again, the larger screen first, so each fit has to work
    // from the size the previous one left.
    for (const QSize screen : {QSize(1024, 768), QSize(800, 600)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        const QRect available(QPoint(0, 0), screen);
        w.FitInto(available);
        // Pending layout and resize events are handled here; otherwise the old geometry could be
        // measured.
        QCoreApplication::processEvents();
        EXPECT_TRUE(available.contains(w.frameGeometry()));
        ExpectWholeExplanation(w);
        EXPECT_TRUE(w.Label1->text().startsWith("Explanations:"));
        EXPECT_TRUE(w.Label1->text().endsWith("No - Windows Fonts used (Saves memory)"));
    }
    // Where the screen is too low for it, the explanation scrolls: the
    // player reaches its last line.
    const QRect tiny(0, 0, 420, 360);
    w.FitInto(tiny);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tiny.contains(w.frameGeometry()));
    const QScrollBar* bar = w.explanation()->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    // At the bar's maximum the viewport's lower edge meets the label's. A label 900 pixels high in
    // a viewport of 300, for instance, needs a maximum of 600; a smaller one would leave the last
    // lines out of reach.
    EXPECT_EQ(bar->maximum() + w.explanation()->viewport()->height(), w.Label1->height());
}

} // namespace
