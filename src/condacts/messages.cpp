// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "data/string_routines.h"
#include "data/table_access.h"
#include "output/output.h"
#include "platform/ansi.h"
#include "platform/runtime.h"

namespace vostry {

namespace {
// Message and object numbers become text here, and the text goes to the output. The three lookups
// read the database when the adventure type is "vostry" and the loaded arrays otherwise, giving an
// empty string for anything missing. Messages then pass through printStored, which puts in line
// breaks and the referenced object's name, while listings and the inventory join object names from
// GetObjectText with system messages. Without an output nothing is printed, but DoSysMess still
// reports its number through sysMessOutput.
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

// ---- where the texts come from ----

QString CondActs::MessageText(int16_t n) {
    // A message the adventure lacks prints nothing rather than ending the game.
    if (state_.strAdvTypeLCase == QLatin1String("vostry")) {
        if (!db_) return QString();
        db_->OpenTable(tbl::Messages, QStringLiteral("*"),
                       QStringLiteral("msgnum=") + QString::number(n));
        if (db_->rsMessages.Eof()) return QString();
        const Variant v = db_->rsMessages.Fields(QStringLiteral("msgmsg")).Value();
        return v.IsNull() ? QString() : v.CStr();
    }
    // The array must be dimensioned before its upper bound is asked for, so the order of these
    // tests matters.
    if (!state_.strMessages.IsDimensioned() || n < 0 || n > state_.strMessages.UBound())
        return QString();
    return state_.strMessages(n);
}

QString CondActs::SystemMessageText(int16_t n) {
    const QString& type = state_.strAdvTypeLCase;
    if (type == QLatin1String("vostry")) {
        if (!db_) return QString();
        db_->OpenTable(tbl::SystemMessages, QStringLiteral("*"),
                       QStringLiteral("smsgnum=") + QString::number(n));
        if (db_->rsSysMessages.Eof()) return QString();
        const Variant v = db_->rsSysMessages.Fields(QStringLiteral("smsgmsg")).Value();
        return v.IsNull() ? QString() : v.CStr();
    }
    // Narrower than MessageText: only these two types read the system message array, and another
    // type gets an empty string even if the array is filled.
    if (type != QLatin1String("zun") && type != QLatin1String("tivek")) return QString();
    if (!state_.strSysMsgs.IsDimensioned() || n < 0 || n > state_.strSysMsgs.UBound(1))
        return QString();
    // The text sits in column 0 of a two-dimensional array, which is why the bound above is taken
    // from dimension 1.
    return state_.strSysMsgs(n, 0);
}

QString CondActs::ObjectDescription(int16_t obj) {
    if (state_.strAdvTypeLCase == QLatin1String("vostry")) {
        if (!db_) return QString();
        db_->OpenTable(tbl::Objects, QStringLiteral("*"),
                       QStringLiteral("objnum=") + QString::number(obj));
        if (db_->rsObjects.Eof()) return QString();
        const Variant v = db_->rsObjects.Fields(QStringLiteral("objdesc")).Value();
        return v.IsNull() ? QString() : v.CStr();
    }
    if (!state_.strObjDescs.IsDimensioned() || obj < 0 || obj > state_.strObjDescs.UBound())
        return QString();
    return state_.strObjDescs(obj);
}

// ---- printing ----

void CondActs::printStored(QString text) {
    text.replace(kCurChr, kCrLf);
    if (text.contains(QLatin1Char('_'))) {
        // "_" names the referenced object; with none, it names nothing.
        const int16_t obj = state_.Flag(flag::ReferencedObject);
        // The range check covers 255, the value for no object, when there are no more than 255
        // objects. Mode 0 leaves out the article, so the message supplies its own: "You take the
        // _." with "a lamp" prints "You take the lamp."
        const QString name =
            (obj >= 0 && obj < state_.ObjectCount()) ? GetObjectText(obj, 0) : QString();
        text.replace(QLatin1Char('_'), name);
    }
    if (output_) output_->PrintText(text, false, false);
}

void CondActs::DoMes(int16_t n) {
    printStored(MessageText(n));
}

// The closing newline also resets the colours, so ink or paper changed by the text does not last
// beyond it, as it can after DoMes.
void CondActs::DoMessage(int16_t n) {
    DoMes(n);
    DoNewline();
}

void CondActs::DoSysMess(int16_t n) {
    // Only the number is handed on here; no text is looked up, so this path needs neither database
    // nor arrays.
    if (!output_) {
        if (sysMessOutput) sysMessOutput(n);
        return;
    }
    printStored(SystemMessageText(n));
}

void CondActs::DoNewline() {
    if (!output_) return;
    // PrintPiece is paired with an explicit transcript write wherever it is used here; the false
    // asks for a line end, where DoPrint passes true to stay on the line.
    if (output_->writeTranscript) output_->writeTranscript(QString(), false);
    output_->PrintPiece(kCrLf);
    // Every new line goes back to the adventure's own colours, read from the
    // adventure row as it stands.
    if (db_->rsAdventure.State() == 0) db_->OpenTable(tbl::Adventure, QStringLiteral("def"));
    output_->DoInk(output_->ColorIndex(
        db_->rsAdventure.Fields(QStringLiteral("TextColor")).Value().CLng(), 1));
    output_->DoPaper(output_->ColorIndex(
        db_->rsAdventure.Fields(QStringLiteral("BackColor")).Value().CLng(), 0));
}

void CondActs::DoPrint(int16_t flagNumber) {
    const QString value = QString::number(state_.Flag(flagNumber));
    if (!output_) return;
    if (output_->writeTranscript) output_->writeTranscript(value, true);
    output_->PrintPiece(value);
}

void CondActs::DoScore() {
    DoSysMess(21);
    DoPrint(flag::Score);
    DoSysMess(22);
    DoSysMess(20);
}

void CondActs::DoTurns() {
    DoSysMess(17);
    // Counted in 32 bits: past 32767 turns the number is still shown.
    const int32_t t = state_.Flag(flag::TurnsHigh) * 256 + state_.Flag(flag::TurnsLow);
    // High 2 and low 10 give 2 * 256 + 10 = 522. The leading space sets the number off from
    // message 17.
    const QString text = QStringLiteral(" ") + QString::number(t);
    if (output_) {
        if (output_->writeTranscript) output_->writeTranscript(text, true);
        output_->PrintPiece(text);
    }
    DoSysMess(18);
    // Message 19 is added only for counts above one, so both 0 and 1 go without it.
    if (t > 1) DoSysMess(19);
    DoSysMess(20);
}

void CondActs::DoInven() {
    DoSysMess(9);
    DoNewline();
    bool any = false;
    for (int i = 0; i < state_.ObjectCount(); ++i) {
        const bool worn = TestWorn(state_, i);
        // An object passes if it is worn or carried; message 10 then marks the worn ones after
        // their name.
        if (!worn && !TestCarried(state_, i)) continue;
        PrintObjectName(static_cast<int16_t>(i), 1);
        if (worn) DoSysMess(10);
        DoNewline();
        any = true;
    }
    if (!any) DoSysMess(11);
}

namespace {
// The live locations of the objects, read straight from the array while
// its shape stays as it was taken; where the array is not laid out as a
// load makes it, every read goes the checked way.
class ObjectLocations {
  public:
    explicit ObjectLocations(const EngineState& st) : st_(st) { take(); }

    int16_t operator()(int obj) {
        // A changed shape means the array was laid out anew, and the kept pointer and stride may
        // no longer fit it, so they are taken again before any read.
        if (st_.intObjects.Shape() != shape_) take();
        return first_ && obj >= 0 && obj < count_ ? first_[obj * stride_] : st_.ObjectLocation(obj);
    }

    // How many of the first n objects are at where (nothing runs meanwhile).
    int CountAt(int where, int n) {
        if (st_.intObjects.Shape() != shape_) take();
        int c = 0;
        // Going past the objects known at the last take would run the pointer beyond the checked
        // range, so such a count goes object by object through operator().
        if (!first_ || n > count_) {
            for (int i = 0; i < n; ++i)
                c += (*this)(i) == where;
            return c;
        }
        const int16_t* p = first_;
        for (int i = 0; i < n; ++i, p += stride_)
            c += *p == where;
        return c;
    }

  private:
    void take() {
        const auto& o = st_.intObjects;
        shape_ = o.Shape();
        // Cleared first so that the early return below leaves a null pointer, which sends reads to
        // ObjectLocation.
        first_ = nullptr;
        count_ = st_.ObjectCount();
        // Direct reads need index 0 to exist in dimensions 1 and 3, and dimension 2 to start at 0
        // and reach the last object; then object 0 is at the pointer itself.
        if (count_ <= 0 || !o.IsDimensioned() || o.LBound(1) > 0 || o.UBound(1) < 0 ||
            o.LBound(2) != 0 || o.UBound(2) < count_ - 1 || o.LBound(3) > 0 || o.UBound(3) < 0)
            return;
        // The distance between neighbouring objects is the size of the last dimension: with bounds
        // 0 to 4 it is 5, and object 3 is read at offset 15.
        stride_ = static_cast<std::ptrdiff_t>(o.UBound(3) - o.LBound(3) + 1);
        first_ = &o(0, 0, 0);
    }

    const EngineState& st_;
    unsigned long long shape_ = 0;
    // Points into the engine state's array and owns nothing; null means the checked way is in use.
    const int16_t* first_ = nullptr;
    int count_ = 0;
    std::ptrdiff_t stride_ = 0;
};
} // namespace

void CondActs::listObjects(int16_t loc, bool heading) {
    ObjectLocations at(state_);
    // Counting changes nothing, so the place is resolved once.
    const int where = loc < 255 ? loc : state_.Flag(flag::Location);
    const int c = at.CountAt(where, state_.ObjectCount());
    // Bit 7 is worth 128 and records whether the latest listing found anything. It is subtracted
    // only when set, since otherwise the other bits would change: 192 becomes 64, and the addition
    // below makes it 192 again.
    if (state_.FlagBitIsSet(flag::ListingControl, 7)) state_.DoMinus(flag::ListingControl, 128);
    // An empty place is silent for the listing with a heading and answers with message 53 for the
    // other.
    if (c == 0) {
        if (!heading) DoSysMess(53);
        return;
    }
    state_.DoPlus(flag::ListingControl, 128);
    if (heading) DoSysMess(1);
    const bool continuous = state_.FlagBitIsSet(flag::ListingControl, 6);
    if (!continuous) DoNewline();
    int k = 0;
    // Printing may move the player's location flag; the place is resolved
    // again after each object printed.
    int here = loc < 255 ? loc : state_.Flag(flag::Location);
    for (int i = 0; i < state_.ObjectCount(); ++i) {
        if (at(i) != here) continue;
        ++k;
        PrintObjectName(static_cast<int16_t>(i), 1);
        // In a continuous listing the message after a name depends on how many are left. Three
        // objects are followed by 46, 47 and 48 in turn, two by 47 and 48, and a single one by 48
        // alone.
        if (!continuous) {
            DoNewline();
        } else if (k == c) {
            DoSysMess(48);
        } else if (k == c - 1) {
            DoSysMess(47);
        } else {
            DoSysMess(46);
        }
        here = loc < 255 ? loc : state_.Flag(flag::Location);
    }
}

void CondActs::DoListAt(int16_t loc) {
    listObjects(loc, false);
}
void CondActs::DoListObj() {
    listObjects(HERE, true);
}

QString CondActs::GetObjectText(int16_t obj, int16_t mode) {
    QString text = ObjectDescription(obj);
    // Line breaks become spaces before the words are walked, because the walk splits at spaces
    // only; an article followed by a break would otherwise not be recognised.
    text.replace(kCurChr, QLatin1Char(' '));
    text = ApplyStrOps(runtime_, text, QStringLiteral("compress"));
    // A missing or blank description ends here, so callers get an empty name.
    if (text.isEmpty()) return QString();
    // The first word that shows anything once its tags are taken off may be
    // an article: it gives way to the tags met so far (and, when asked, the
    // article in small letters). The words are walked in place; the text is
    // only rebuilt when an article is found.
    QString tags;
    qsizetype at = 0, length = 0;
    QString w;
    for (qsizetype start = 0;;) {
        const qsizetype space = text.indexOf(QLatin1Char(' '), start);
        const qsizetype end = space < 0 ? text.size() : space;
        QString removed;
        const QString rest = StripTags(text.mid(start, end - start), &removed);
        tags += removed;
        if (!rest.isEmpty()) {
            at = start;
            length = end - start;
            w = rest;
            break;
        }
        if (space < 0) break;
        start = space + 1;
    }
    // The whole word must match, so "Another" stays as it is. "The Lamp" gives "Lamp" in mode 0
    // and "the Lamp" in any other mode. If the walk found nothing but tags, the word is empty and
    // the text is kept.
    const QString lower = w.toLower();
    if (lower == QLatin1String("a") || lower == QLatin1String("an") ||
        lower == QLatin1String("some") || lower == QLatin1String("the"))
        text = text.left(at) + (mode != 0 ? tags + lower : tags) + text.mid(at + length);
    text = ApplyStrOps(runtime_, text, QStringLiteral("trim"));
    return GetField(0, QStringLiteral("."), text);
}

void CondActs::PrintObjectName(int16_t obj, int16_t mode) {
    if (output_) output_->PrintText(GetObjectText(obj, mode), false, false);
}

void RegisterMessages(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    // The comma expression runs the void action and then yields 0, the value an action returns.
    ca.Register(244, [](C& c, A& a) -> int16_t { return c.DoPrint(a.p1), 0; });
    ca.Register(245, [](C& c, A&) -> int16_t { return c.DoTurns(), 0; });
    ca.Register(246, [](C& c, A&) -> int16_t { return c.DoScore(), 0; });
    ca.Register(248, [](C& c, A&) -> int16_t { return c.DoNewline(), 0; });
    ca.Register(249, [](C& c, A& a) -> int16_t { return c.DoMes(a.p1), 0; });
    ca.Register(250, [](C& c, A& a) -> int16_t { return c.DoMessage(a.p1), 0; });
    ca.Register(251, [](C& c, A& a) -> int16_t { return c.DoSysMess(a.p1), 0; });
    ca.Register(260, [](C& c, A&) -> int16_t { return c.DoListObj(), 0; });
    ca.Register(261, [](C& c, A& a) -> int16_t { return c.DoListAt(a.p1), 0; });
    ca.Register(262, [](C& c, A&) -> int16_t { return c.DoInven(), 0; });
    // These last three take the message number from a flag: with p1 60 and flag 60 holding 12,
    // message 12 is printed.
    ca.Register(292, [](C& c, A& a) -> int16_t { return c.DoMes(c.state().Flag(a.p1)), 0; });
    ca.Register(293, [](C& c, A& a) -> int16_t { return c.DoMessage(c.state().Flag(a.p1)), 0; });
    ca.Register(294, [](C& c, A& a) -> int16_t { return c.PrintSysMess(c.state().Flag(a.p1)), 0; });
}

} // namespace vostry
