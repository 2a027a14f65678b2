// SPDX-License-Identifier: MIT
// Description mark-up validation: every message, word numbering, the
// lookups of tags and their values, and the line-break encoding.

#include "output/markup_validation.h"
#include "output/output_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::OutputHarness;

const QString kAlone =
    "Cannot use & by itself. Use the &amp; or 'and' (no quotes) format instead. ";
const QString kTooLong =
    "A word (anything delimited by spaces) cannot be longer than 30 characters";
const QString kOpen = "< without matching >. If not a botched tag, use &lt;";
const QString kClose = "> without matching <. If not a botched tag, use &gt;";

// The default tags of the fixture, a tag with a kind that has no range
// ("XX"), and character set 0 holding one glyph.
fixtures::AdventureSpec Spec() {
    fixtures::AdventureSpec story;
    fixtures::CodeSpec& wide = story.code(50);
    wide.tag = "wide";
    wide.tagParam = 1;
    wide.tagVal = "XX";
    story.character(0, 'A', "255 0 0 0 0 0 0 0");
    return story;
}

QString Letters(int n) {
    return QString(n, 'x');
}

TEST(MarkupValidation, TheFirstInvalidWordIsExplainedInOneMessageBox) {
    struct Case {
        QString text;
        bool tagsAllowed;
        QString message; // "" = valid
        bool charSets = false;
    };
    const Case cases[] = {
        {"", false, ""},
        {"plain words only", false, ""},
        // Entities: only the first one of a word is checked by name.
        {"A & B", false, "Word: 2 " + kAlone},
        {"x &nbsp;y", false,
         "Word: 2 Invalid value for &nbsp; Only &amp;, &gt;, &sp;, and &lt; allowed. "},
        {"&amp;and &lt;&gt;&sp;", false, ""},
        {"&nbsp;and", false,
         "Word: 1 Invalid value for &nbsp; Only &amp;, &gt;, &sp;, and &lt; allowed. "},
        {"&AMP;", false,
         "Word: 1 Invalid value for &AMP; Only &amp;, &gt;, &sp;, and &lt; allowed. "},
        // A second "&" without its ";" is a lone ampersand, not a hang.
        {"&amp;&x", false, "Word: 1 " + kAlone},
        {"ok &lt;x&", false, "Word: 2 " + kAlone},
        // Tags and stray brackets.
        {"a <b> c", false, "Word: 2 Tags not allowed in this Description"},
        {"a < c", false, "Word: 2 " + kOpen},
        {"a <ink c", true, "Word: 2 " + kOpen},
        {"x>y", true, "Word: 1 " + kClose},
        {"<bright>x>", true, "Word: 1 " + kClose},
        {"<bright>x<", true, "Word: 1 " + kOpen},
        {"<ink=2><paper=1>ok<ink><paper>", true, ""},
        // The lookup of the tag's name.
        {"<bogus>", true, "Word: 1 Invalid Tag: <BOGUS>"},
        {"<o'neil>", true, "Word: 1 Invalid Tag: <O'NEIL>"},
        {"<bright=5>", true, ""}, // takes no value: one written is not examined
        {"<chr>", true, "Word: 1 CHR MUST have an = sign"},
        {"<ink>", true, ""},
        {"<ink=x>", true, "Word: 1 Value is not numeric for INK=X"},
        // The value of each kind.
        {"<ink=15> <paper=0>", true, ""},
        {"<ink=16>", true, "Word: 1 Invalid color 16 for tag INK=16"},
        {"<paper=-1>", true, "Word: 1 Invalid color -1 for tag PAPER=-1"},
        {"<chr=10><chr=32><chr=100><chr=164>", true, ""},
        {"<chr=20>", true, "Word: 1 Invalid value of 20for # tag"},
        {"<chr=165>", true, "Word: 1 Invalid value of 165for # tag"},
        {"<size=12>", true, ""},
        {"<size=99>", true, "Word: 1 Invalid fontsize of 99 for tag SIZE=99"},
        {"<font=3>", true, ""},
        {"<font=7>", true, "Word: 1 Invalid Character Set 7"}, // a code without a font
        {"<font=0>", true, "", true},
        {"<font=3>", true, "Word: 1 Invalid Character Set 3", true},
        {"<wide=5>", true, ""},
        // Values too large for a 16-bit number.
        {"<ink=99999>", true, "Word: 1 Invalid color 99999 for tag INK=99999"},
        {"<chr=40000>", true, "Word: 1 Invalid value of 40000for # tag"},
        {"<size=1e9>", true, "Word: 1 Invalid fontsize of 1000000000 for tag SIZE=1E9"},
        {"<font=32768>", true, "Word: 1 Invalid Character Set 32768"},
        {"<wide=70000>", true, "Word: 1 Value is not numeric for WIDE=70000"},
        // Length: tags and entities do not count.
        {Letters(30), false, ""},
        {Letters(31), false, "Word: 1 " + kTooLong},
        {"<bright>" + Letters(30) + "&lt;<nobright>", true, ""},
        {"<bright>" + Letters(31) + "&lt;<nobright>", true, "Word: 1 " + kTooLong},
        // Words lie between single blanks; line breaks are blanks too.
        {"  hello &", false, "Word: 4 " + kAlone},
        {"one\r\ntwo\nthree\r&", false, "Word: 4 " + kAlone},
        {"& <b>", false, "Word: 1 " + kAlone}, // the first fault only
    };
    OutputHarness h(Spec());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        test::ScriptedDialogs dialogs;
        MarkupValidator v(h.db(), dialogs, c.charSets);
        EXPECT_EQ(v.DescriptionHasErrors(c.text, c.tagsAllowed, false), !c.message.isEmpty());
        EXPECT_TRUE(dialogs.shown.empty());
        v.DescriptionHasErrors(c.text, c.tagsAllowed, true);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].prompt, c.message);
            EXPECT_EQ(dialogs.shown[0].style, mb::OKOnly);
            EXPECT_EQ(dialogs.shown[0].title, kProgramTitle);
        }
    }
}

TEST(MarkupValidation, LineBreaksOfEveryKindBecomeOneMarkerEach) {
    const QString m(kCurChr);
    const struct {
        QString typed, stored;
    } cases[] = {
        {"", ""},
        {"a\r\nb", "a" + m + "b"},
        {"a\nb\rc", "a" + m + "b" + m + "c"},
        {"a\n\rb", "a" + m + m + "b"},
        {"a\r\r\nb", "a" + m + m + "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeLineBreaks(c.typed), c.stored);
}

} // namespace
} // namespace vostry
