// SPDX-License-Identifier: MIT
// The loader: reads the open adventure database into the engine state, sets
// up the window, the text attributes and the sound defaults from the
// adventure's settings, and plays the first turn.
//
// Nothing here catches a run-time error. Data that breaks the schema (a key
// outside its dense range, a piece that is not a number, a missing value
// where one is needed, a process table above 256, an empty Locations or
// condacts table) raises the runtime's error (9, 13, 94, 6 or the database's
// own) at the step that meets it: an adventure is never played half loaded.
// At an open, the adventure is then refused with that message; at a restart
// during play, the program ends with it.

#include "interpreter/engine.h"

#include "condacts/condacts.h"
#include "condacts/window_hooks.h"
#include "data/condact_catalog.h"
#include "data/string_routines.h"
#include "interpreter/app_context.h"
#include "interpreter/descriptions.h"
#include "output/output.h"
#include "platform/database/recordset.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"

#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <array>
#include <exception>
#include <optional>

namespace vostry {

namespace {

// A table 1 that asks for a description on every run would make the first
// turn describe and run for ever; after this many rounds the load stops with
// an error instead of hanging the window (the turn loops do the same).
constexpr int kMaxFirstTurnRounds = 1000;

Variant fieldOf(db::Recordset& rs, const char* name) {
    return rs.Fields(QString::fromLatin1(name)).Value();
}

// "Not empty" as the stored keys are tested: a missing value counts as empty.
bool hasText(const Variant& v) {
    return !v.IsNull() && !v.IsEmpty() && !v.CStr().isEmpty();
}

// Leading and trailing blanks only (other white space is data).
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

// Splits at every single blank: two adjacent blanks give an empty piece
// (which is not a number, error 13, where a number is wanted). An empty text
// has no pieces at all.
QStringList splitBlanks(const QString& s) {
    if (s.isEmpty()) return {};
    return s.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

// The same pieces, one at a time, without a list of copies.
template <typename F> void forEachPiece(QStringView s, F&& f) {
    if (s.isEmpty()) return;
    qsizetype from = 0;
    for (;;) {
        const qsizetype blank = s.indexOf(u' ', from);
        if (blank < 0) {
            f(s.mid(from));
            return;
        }
        f(s.mid(from, blank - from));
        from = blank + 1;
    }
}

// Stored pieces are nearly always plain decimal numbers that fit: those are
// read here at once (the load reads tens of thousands of them); anything
// else is converted as the runtime converts a text, with its errors.
int16_t pieceAsInteger(QStringView piece) {
    qsizetype i = 0;
    bool negative = false;
    if (!piece.isEmpty() && (piece.front() == u'-' || piece.front() == u'+')) {
        negative = piece.front() == u'-';
        i = 1;
    }
    const qsizetype digits = piece.size() - i;
    if (digits >= 1 && digits <= 5) {
        int value = 0;
        for (; i < piece.size(); ++i) {
            const char16_t c = piece.at(i).unicode();
            if (c < u'0' || c > u'9') break;
            value = value * 10 + (c - u'0');
        }
        if (i == piece.size()) {
            if (negative) value = -value;
            if (value >= -32768 && value <= 32767) return static_cast<int16_t>(value);
        }
    }
    return Variant(piece.toString()).CInt();
}

// A column of a recordset that a load loop reads on every row: found by
// name once, on the first row that reads it (so a missing column fails
// there, as a lookup on every row would), then read by position.
class Column {
  public:
    Column(db::Recordset& rs, const char* name) : rs_(rs), name_(name) {}
    Variant operator()() {
        if (!field_) field_.emplace(rs_.Fields(QString::fromLatin1(name_)));
        return field_->Value();
    }

  private:
    db::Recordset& rs_;
    const char* name_;
    std::optional<db::Field> field_;
};

// The piece at index i; a stream that ends before a parameter it promises
// has no such piece (error 9).
const QString& pieceAt(const QStringList& pieces, long long i) {
    if (i < 0 || i >= pieces.size()) Raise(err::SubscriptOutOfRange);
    return pieces.at(static_cast<qsizetype>(i));
}

// A condact takes 0, 1 or 2 parameters. Any other count (a damaged condacts
// table) would read every stream out of step, and a negative one would
// never reach the end of a stream: it is refused, naming the condact (by
// its stored name where the row was read with it).
int16_t checkedParamCount(db::Recordset& condacts, bool withName) {
    const Variant count = fieldOf(condacts, "canumparam");
    if (!count.IsNull() && !count.IsEmpty()) {
        const int32_t n = count.CLng();
        if (n >= 0 && n <= 2) return static_cast<int16_t>(n);
    }
    const Variant number = fieldOf(condacts, "canum");
    QString name;
    if (withName) {
        const Variant stored = fieldOf(condacts, "caname");
        if (!stored.IsNull()) name = stored.CStr();
    } else if (const CondActDef* def = FindCondAct(static_cast<int>(number.CLng()))) {
        name = QString::fromLatin1(def->name);
    }
    Raise(err::InvalidProcedureCall,
          QStringLiteral("The condact %1(number %2) has %3 parameters in the condacts table; a "
                         "condact has 0, 1 or 2. The adventure database is damaged.")
              .arg(name.isEmpty() ? QString() : name + QLatin1Char(' '), number.CStr(),
                   count.IsNull() ? QStringLiteral("no count of") : count.CStr()));
}

// The vocabulary type a word parameter is looked up as, by the condact that
// takes it; -1 for a condact the loader has no type for.
int wordTypeOf(const QString& condactName) {
    const QString n = condactName.toLower();
    if (n == QLatin1String("adject1") || n == QLatin1String("adject2")) return 3;
    if (n == QLatin1String("adverb")) return 1;
    if (n == QLatin1String("noun2")) return 2;
    if (n == QLatin1String("prep")) return 4;
    return -1;
}

// The columns of the adventure row, taken as stored when the row is read;
// each is converted at the step that uses it, so a missing value fails
// there and nowhere else. (The row's recordset is reopened by the text
// attributes on the way, so the loader keeps its own copy.)
struct AdventureRow {
    Variant Graphics, CharSets, AdvenType, defpickey, defpicloc, advname, Version, author, maxobj,
        maxweight, Font, FontSize, BackColor, TextColor, defsndchan, defsnddev, defsndvoice,
        defsndvol, defsndbal, defsndbass, defsnddevname;

    explicit AdventureRow(db::Recordset& rs)
        : Graphics(fieldOf(rs, "Graphics")), CharSets(fieldOf(rs, "CharSets")),
          AdvenType(fieldOf(rs, "AdvenType")), defpickey(fieldOf(rs, "defpickey")),
          defpicloc(fieldOf(rs, "defpicloc")), advname(fieldOf(rs, "advname")),
          Version(fieldOf(rs, "Version")), author(fieldOf(rs, "author")),
          maxobj(fieldOf(rs, "maxobj")), maxweight(fieldOf(rs, "maxweight")),
          Font(fieldOf(rs, "Font")), FontSize(fieldOf(rs, "FontSize")),
          BackColor(fieldOf(rs, "BackColor")), TextColor(fieldOf(rs, "TextColor")),
          defsndchan(fieldOf(rs, "defsndchan")), defsnddev(fieldOf(rs, "defsnddev")),
          defsndvoice(fieldOf(rs, "defsndvoice")), defsndvol(fieldOf(rs, "defsndvol")),
          defsndbal(fieldOf(rs, "defsndbal")), defsndbass(fieldOf(rs, "defsndbass")),
          defsnddevname(fieldOf(rs, "defsnddevname")) {}
};

// Reads the tables into a fresh engine state of its own. The live state takes the arrays over only
// once every table has been read: it learns its sizes through Create, and a load that fails half
// way leaves nothing half built in it.
//
// The window's events do not run between the rows: the engine's input guard
// keeps keys, lines and time-outs away while a load runs anyway, and a load
// is fast, so there is nothing to yield for and no half-built state for an
// event to see.
class TableReader {
  public:
    TableReader(AppContext& ctx, const QString& advTypeLCase)
        : ctx_(ctx), db_(ctx.db), textsInMemory_(advTypeLCase != QLatin1String("vostry")) {
        sizes_.textsInMemory = textsInMemory_;
    }

    void ReadAll(const AdventureRow& adv) {
        readFlags();
        readObjects();
        readLocations();
        if (textsInMemory_) readTexts();
        readProcessTables();
        readParamCounts();
        // The default picture lives in the row one past the highest location.
        if (hasText(adv.defpickey))
            next_.strLocTexts(Add16(sizes_.lastLocation, 1), 0) = adv.defpicloc.CStr();
        releaseRows();
    }

    // Hands the arrays to the live state, which records the sizes.
    void CommitTo(EngineState& st) {
        st.Create(sizes_);
        st.intFlags = std::move(next_.intFlags);
        st.intAutoFlags = std::move(next_.intAutoFlags);
        st.intRamFlags = std::move(next_.intRamFlags);
        st.intObjects = std::move(next_.intObjects);
        st.strObjDescs = std::move(next_.strObjDescs);
        st.intRamObjLocs = std::move(next_.intRamObjLocs);
        st.intConnections = std::move(next_.intConnections);
        st.intRamVisited = std::move(next_.intRamVisited);
        st.strLocTexts = std::move(next_.strLocTexts);
        st.strSysMsgs = std::move(next_.strSysMsgs);
        st.strMessages = std::move(next_.strMessages);
        st.intProcTables = std::move(next_.intProcTables);
        st.intCAParamCount = std::move(next_.intCAParamCount);
        st.strWordTexts = next_.strWordTexts;
    }

  private:
    // What the load read is in the engine state now; the recordsets it read
    // through would otherwise keep a second copy of every table for the
    // whole game. Play opens each of them afresh when it needs one.
    void releaseRows() {
        for (int table :
             {tbl::Flags, tbl::Objects, tbl::Locations, tbl::SystemMessages, tbl::Messages,
              tbl::ProcessTables, tbl::Tables, tbl::CondActs, tbl::Vocabulary}) {
            db::Recordset& rs = db_.Recordset(table);
            if (rs.State() == 1) rs.Close();
        }
    }

    // The number of flags is the row count of Flags; a table of
    // 1012 rows or fewer fails here with error 9.
    void readFlags() {
        db_.OpenTable(tbl::Flags, QStringLiteral("def"));
        const long long F = db_.rsFlags.RecordCount();
        next_.intFlags.ReDim({{{0, 10}, {0, F - 1}}});
        next_.SetLoadFlags();
        next_.intRamFlags.ReDim({{{0, F - 1}}});
        next_.intAutoFlags.ReDim({{{0, F - 1}}});
        next_.SetAutoFlags();
        sizes_.flags = static_cast<int>(F);
    }

    // Each object at its own number; the carried ones are counted
    // in flag 1.
    void readObjects() {
        db::Recordset& rs = db_.rsObjects;
        db_.OpenTable(tbl::Objects, QStringLiteral("def"));
        const long long O = rs.RecordCount();
        next_.intObjects.ReDim({{{0, 10}, {0, O - 1}, {0, 5}}});
        next_.intRamObjLocs.ReDim({{{0, O - 1}}});
        if (textsInMemory_) next_.strObjDescs.ReDim({{{0, O - 1}}});
        Column objnum(rs, "objnum"), objloc(rs, "objloc"), objweight(rs, "objweight"),
            objattrn(rs, "objattrn"), objnumnoun(rs, "objnumnoun"),
            objnumadject(rs, "objnumadject"), objdesc(rs, "objdesc");
        for (; !rs.Eof(); rs.MoveNext()) {
            const int16_t o = objnum().CInt();
            const int16_t loc = objloc().CInt();
            next_.intObjects(0, o, 0) = loc;
            if (loc == CARRIED) next_.DoPlus(flag::ObjectsCarried, 1);
            next_.intObjects(0, o, 1) = objweight().CInt();
            next_.intObjects(0, o, 2) = objattrn().CInt();
            next_.intObjects(0, o, 3) = objnumnoun().CInt();
            next_.intObjects(0, o, 4) = objnumadject().CInt();
            if (textsInMemory_) next_.strObjDescs(o) = objdesc().CStr();
        }
        sizes_.objects = static_cast<int>(O);
    }

    // The location arrays are sized by the highest location number
    // (gaps stay empty) plus the default-picture row, the exit cells by the
    // largest exit count.
    void readLocations() {
        db::Recordset& rs = db_.rsLocations;
        // Only the first row's number is wanted from this one.
        db_.OpenTable(tbl::Locations, QStringLiteral("locnum"), QStringLiteral("locnum>=0"),
                      QStringLiteral("locnum desc"));
        const int16_t L = fieldOf(rs, "locnum").CInt(); // no row: the database's error
        const int16_t rows = Add16(L, 1);
        // Only the columns read below: the rows are sorted, and a sort
        // carries every selected value (pictures included) along.
        db_.OpenTable(tbl::Locations,
                      textsInMemory_ ? QStringLiteral("locnum, pickey, PicLoc, numexits, "
                                                      "numericexits, locdesc, LocShortDesc")
                                     : QStringLiteral("locnum, pickey, PicLoc, numexits, "
                                                      "numericexits"),
                      std::nullopt, QStringLiteral("numexits desc"));
        const int16_t X = fieldOf(rs, "numexits").CInt();
        next_.intConnections.ReDim({{{0, 10}, {0, rows}, {0, Add16(X, 2)}}});
        next_.strLocTexts.ReDim({{{0, rows}, {0, 2}}});
        next_.intRamVisited.ReDim({{{0, rows}}});
        Column locnum(rs, "locnum"), pickey(rs, "pickey"), picloc(rs, "PicLoc"),
            numexits(rs, "numexits"), numericexits(rs, "numericexits"), locdesc(rs, "locdesc"),
            locshortdesc(rs, "LocShortDesc");
        for (; !rs.Eof(); rs.MoveNext()) {
            const int16_t l = locnum().CInt();
            if (hasText(pickey())) next_.strLocTexts(l, 0) = picloc().CStr();
            const int16_t exits = numexits().CInt();
            next_.intConnections(0, l, 1) = exits;
            if (exits > 0) {
                // Every stored value counts, whatever numexits says.
                const QString stored = numericexits().CStr();
                qsizetype k = 0;
                forEachPiece(trimBlanks(stored), [&](QStringView piece) {
                    next_.intConnections(0, l, k + 2) = pieceAsInteger(piece);
                    ++k;
                });
            }
            if (textsInMemory_) {
                next_.strLocTexts(l, 1) = locdesc().CStr();
                next_.strLocTexts(l, 2) = locshortdesc().CStr();
            }
        }
        sizes_.lastLocation = L;
        sizes_.maxExits = X;
    }

    // System messages are kept as stored and without their tags.
    void readTexts() {
        db::Recordset& sys = db_.rsSysMessages;
        db_.OpenTable(tbl::SystemMessages, QStringLiteral("def"));
        const long long S = sys.RecordCount();
        next_.strSysMsgs.ReDim({{{0, S - 1}, {0, 1}}});
        Column smsgnum(sys, "smsgnum"), smsgmsg(sys, "smsgmsg");
        for (; !sys.Eof(); sys.MoveNext()) {
            const int16_t n = smsgnum().CInt();
            const QString text = smsgmsg().CStr();
            next_.strSysMsgs(n, 0) = text;
            QString tags; // collected and discarded
            next_.strSysMsgs(n, 1) = StripTags(text, &tags);
        }
        sizes_.sysMessages = static_cast<int>(S);

        db::Recordset& msg = db_.rsMessages;
        db_.OpenTable(tbl::Messages, QStringLiteral("def"));
        const long long M = msg.RecordCount();
        next_.strMessages.ReDim({{{0, M - 1}}});
        Column msgnum(msg, "msgnum"), msgmsg(msg, "msgmsg");
        for (; !msg.Eof(); msg.MoveNext())
            next_.strMessages(msgnum().CInt()) = msgmsg().CStr();
        sizes_.messages = static_cast<int>(M);
    }

    // The process tables, in two passes: the sizes first, then the entries,
    // numbered from 0 within each table in the order table, first word,
    // second word, key.
    void readProcessTables() {
        // The same for every entry: asked once, and first, so that only the
        // columns the load reads are fetched.
        db_.OpenTable(tbl::Tables, QStringLiteral("*"),
                      QStringLiteral("tablenum=6 and fieldname='NumericCondActs'"));
        const bool numeric = !db_.rsTables.Eof();

        // Every entry is read once, straight from the statement, in the
        // order of the entries (no recordset copies them): the cells keep
        // their stored numbers, and anything that is not a plain number
        // keeps its value, converted (with its errors) where the passes
        // below read it, as a recordset's fields are.
        const std::array<QString, 5> names = {QStringLiteral("estype"), QStringLiteral("w1num"),
                                              QStringLiteral("w2num"), QStringLiteral("numcas"),
                                              numeric ? QStringLiteral("NumericCondActs")
                                                      : QStringLiteral("CondActs")};
        std::array<std::optional<db::ColumnDef>, 5> declared;
        for (std::size_t c = 0; c < names.size(); ++c)
            declared[c] = db_.cnAdv.Column(QStringLiteral("ProcessTables"), names[c]);
        struct Cell {
            int16_t number = 0;
            int other = -1; // index of the value in `others`, or -1
        };
        struct Entry {
            std::array<Cell, 4> cells;
            Variant stream;
        };
        std::vector<Entry> entries;
        std::vector<Variant> others;
        {
            QStringList columns;
            for (const QString& n : names)
                columns << n;
            db::Statement st(db_.cnAdv, db_.StatementFor(tbl::ProcessTables,
                                                         columns.join(QStringLiteral(", ")),
                                                         std::nullopt, std::nullopt));
            db_.cnAdv.CountStatement();
            sqlite3_stmt* row = st.get();
            while (st.Step()) {
                Entry& entry = entries.emplace_back();
                for (int c = 0; c < 4; ++c) {
                    const db::ColumnDef* def = declared[c] ? &*declared[c] : nullptr;
                    if (const auto n = db::ColumnInt16(row, c, def)) {
                        entry.cells[c].number = *n;
                    } else {
                        entry.cells[c].other = static_cast<int>(others.size());
                        others.push_back(db::ColumnValue(row, c, def));
                    }
                }
                entry.stream = db::ColumnValue(row, 4, declared[4] ? &*declared[4] : nullptr);
            }
        }
        auto cell = [&](const Entry& entry, int c) {
            const Cell& k = entry.cells[c];
            return k.other < 0 ? k.number : others[static_cast<std::size_t>(k.other)].CInt();
        };

        BoundedArray<int16_t, 1> counts{{{{0, 256}}}};
        int16_t T = 0, E = 0, N = 0;
        for (const Entry& entry : entries) {
            const int16_t t = cell(entry, 0);
            T = std::max(T, t);
            counts(t) = Add16(counts(t), 1); // a table outside 0 to 256: error 9
            N = std::max(N, cell(entry, 3));
        }
        for (int16_t c : counts.Elements())
            E = std::max(E, c);
        next_.intProcTables.ReDim({{{0, T}, {0, E}, {0, Add16(N, 3)}}});
        sizes_.lastTable = T;
        sizes_.maxEntries = E;
        sizes_.maxStream = N;

        int16_t current = -1, e = 0;
        for (const Entry& entry : entries) {
            const int16_t t = cell(entry, 0);
            if (t != current) {
                current = t;
                e = 0;
            } else {
                e = Add16(e, 1);
            }
            next_.intProcTables(t, e, 0) = Sub16(counts(t), 1);
            next_.intProcTables(t, e, 1) = cell(entry, 1);
            next_.intProcTables(t, e, 2) = cell(entry, 2);
            next_.intProcTables(t, e, 3) = cell(entry, 3);
            if (numeric)
                readNumericStream(t, e, entry.stream.CStr());
            else
                readTextStream(t, e, entry.stream.CStr());
        }
    }

    // A condact stream in numeric form: every piece is stored; numcas is
    // not consulted.
    // Its pieces are the words the string operations "compress,trim"
    // leave between single blanks, found without building that text.
    void readNumericStream(int16_t t, int16_t e, const QString& stream) {
        CompressedWords(stream, pieces_);
        for (std::size_t i = 0; i < pieces_.size(); ++i)
            next_.intProcTables(t, e, static_cast<qsizetype>(4 + i)) = pieceAsInteger(pieces_[i]);
    }

    // A condact stream in text form: condact names and word parameters are looked up,
    // every other parameter is a number. Stored texts reach the statements
    // as bound values, so a word such as O'CLOCK is just a word.
    void readTextStream(int16_t t, int16_t e, const QString& stream) {
        const QStringList pieces = splitBlanks(trimBlanks(stream));
        db::Recordset& ca = db_.rsCondActs;
        db::Recordset& voc = db_.rsVocabulary;
        for (long long i = 0; i < pieces.size(); ++i) {
            const QString& name = pieces.at(static_cast<qsizetype>(i));
            db_.OpenTable(tbl::CondActs, QStringLiteral("*"), QStringLiteral("caname = ?"),
                          std::nullopt, {Variant(name)});
            next_.intProcTables(t, e, 4 + i) = fieldOf(ca, "canum").CInt(); // unknown: no row
            const int16_t params = checkedParamCount(ca, true);
            for (int k = 1; k <= params; ++k) {
                if (k == 1 && fieldOf(ca, "caparam1").CInt() == static_cast<int>(ParamKind::Word)) {
                    const QString& word = pieceAt(pieces, i + 1);
                    const int type = wordTypeOf(name);
                    // A word parameter of a condact without a known word
                    // type is looked up as any word (first in vocabulary
                    // order) rather than with a half-written condition.
                    if (type >= 0)
                        db_.OpenTable(tbl::Vocabulary, QStringLiteral("vocnum"),
                                      QStringLiteral("word = ? and (voctypen = ? or voctypen = 7)"),
                                      std::nullopt, {Variant(word), Variant(type)});
                    else
                        db_.OpenTable(tbl::Vocabulary, QStringLiteral("vocnum"),
                                      QStringLiteral("word = ?"), std::nullopt, {Variant(word)});
                    next_.intProcTables(t, e, 4 + i + k) = fieldOf(voc, "vocnum").CInt();
                } else {
                    next_.intProcTables(t, e, 4 + i + k) = pieceAsInteger(pieceAt(pieces, i + k));
                }
            }
            i += params;
        }
    }

    // Parameter counts by condact number, from 101 to the highest.
    void readParamCounts() {
        db::Recordset& rs = db_.rsCondActs;
        db_.OpenTable(tbl::CondActs, QStringLiteral("canum,canumparam"), std::nullopt,
                      QStringLiteral("canum"));
        rs.MoveLast();
        const int16_t K = fieldOf(rs, "canum").CInt(); // an empty table: no row
        next_.intCAParamCount.ReDim({{{101, K}}});
        rs.MoveFirst();
        for (; !rs.Eof(); rs.MoveNext())
            next_.intCAParamCount(fieldOf(rs, "canum").CInt()) = checkedParamCount(rs, false);
        sizes_.lastCondAct = K;
    }

    AppContext& ctx_;
    DatabaseLayer& db_;
    const bool textsInMemory_;
    EngineState next_;
    std::vector<QStringView> pieces_; // of the stream being read
    EngineSizes sizes_;
};

} // namespace

void Engine::CheckCondActs() {
    DatabaseLayer& db = ctx_.db;
    db.OpenTable(tbl::CondActs, QStringLiteral("canum,canumparam,caname"), std::nullopt,
                 QStringLiteral("canum"));
    for (db::Recordset& rs = db.rsCondActs; !rs.Eof(); rs.MoveNext())
        checkedParamCount(rs, true);
}

bool Engine::hasGlyphSet(int16_t font) {
    // The glyphs the character-set loader takes for codes 17 to 127.
    DatabaseLayer& db = ctx_.db;
    db.OpenTable(tbl::Query2, QStringLiteral("count(*) as n from characters"),
                 QStringLiteral("charset=? and charnum>16 and charnum<128"), std::nullopt,
                 {Variant(font)});
    return db.rsQuery2.Fields(0).Value().CLng() > 0;
}

void Engine::Initialize() {
    // A load is a turn of its own for the input guard: nothing typed or
    // timed out meanwhile may start play on the state being rebuilt.
    BusyScope busy(*this);
    load();
    playFirstTurn();
}

void Engine::load() {
    AppContext& ctx = ctx_;
    EngineState& st = ctx.state;
    DatabaseLayer& db = ctx.db;
    Output& out = ctx.output;

    loaded_ = false;
    gameOver_ = false;
    st.blnInputEnabled = false;
    // A time-out armed by the previous game must not fire into the new one.
    window_.DisableTimeOut();
    // A load starts with flag 1001 clear: no transcript is written and no
    // input script is played, so none stays open and the status row says so.
    ctx_.scripts.CloseAll();
    window_.SetScriptStatus(QStringLiteral("Script Off"));
    window_.SetNextButtonVisible(false);

    // No second load; the Exit button returns only at the end of a game.
    window_.SetLoadEnabled(false);
    window_.SetExitButtonVisible(false);

    // The adventure's type and its picture and character-set modes.
    db.OpenTable(tbl::Adventure, QStringLiteral("def"));
    const AdventureRow adv(db.rsAdventure);
    st.blnGraphics = adv.Graphics.CBool();
    st.blnCharSets = adv.CharSets.CBool();
    if (st.blnCharSets && !hasGlyphSet(adv.Font.CInt())) {
        // Its character set holds no glyph for the letters it prints: in
        // character-set mode it would play blank, not even the prompt
        // showing, and nothing the player can reach switches the mode.
        st.blnCharSets = false;
        if (!textModeSaid_) {
            textModeSaid_ = true;
            ctx_.dialogs->MsgBox(
                QStringLiteral("This adventure is set to print with character sets, but its "
                               "character set (number %1) holds no letters, so nothing would "
                               "show. It is played in text mode.")
                    .arg(adv.Font.CInt()),
                mb::Information | mb::OKOnly, kProgramTitle);
        }
    }
    st.strAdvType = adv.AdvenType.CStr();
    st.strAdvTypeLCase = st.strAdvType.toLower();

    // The default orders of every query of the load and of the game.
    db.SetDefaultOrders();

    // Flags, objects, locations, texts, process tables and condact
    // parameter counts, read in one read transaction: the file's lock is
    // taken once for them all, not once for every table.
    {
        const db::ReadingTransaction reading(db.cnAdv);
        TableReader reader(ctx, st.strAdvTypeLCase);
        reader.ReadAll(adv);
        reader.CommitTo(st);
    }

    // The window's caption; a missing name or version reads as empty text.
    const auto textOrEmpty = [](const Variant& v) { return v.IsNull() ? QString() : v.CStr(); };
    QString caption = textOrEmpty(adv.advname) + QStringLiteral(" (Version ") +
                      textOrEmpty(adv.Version) + QStringLiteral(")");
    if (hasText(adv.author)) caption += QStringLiteral(" by ") + adv.author.CStr();
    window_.SetCaption(caption);

    // The output target. The window points rtbOutput and picOutput at
    // its widgets before it loads (and a headless run may have none), so
    // they are kept as they are; the output area is the picture box's.
    if (out.picOutput) {
        out.lngOutHeight = out.picOutput->Height();
        out.lngOutBottom = out.picOutput->Top() + out.picOutput->Height();
    }
    out.MeasureScreenColors();

    // Carrying limits, font and window.
    st.SetFlagValue(flag::MaxCarried, adv.maxobj.CInt());
    st.SetFlagValue(flag::MaxWeight, adv.maxweight.CInt());
    out.DoCharset(adv.Font.CInt());
    out.DoFontSize(adv.FontSize.CInt());
    window_.MaximiseWindow();

    // Colours and font of the output control of the mode.
    if (st.blnCharSets) {
        if (out.picOutput) {
            out.picOutput->SetBackColor(adv.BackColor.CLng());
            out.picOutput->SetForeColor(adv.TextColor.CLng());
            out.picOutput->SetFontSize(out.intFontSize);
        }
    } else {
        const int32_t back = adv.BackColor.CLng();
        const int32_t ink = adv.TextColor.CLng();
        // The font code must name a Codes row, with or without a box to
        // show it in.
        db.OpenTable(tbl::Codes, QStringLiteral("*"),
                     QStringLiteral("codenum=") + QString::number(adv.Font.CLng()));
        const QString fontName = db.rsCodes.Fields(QStringLiteral("FontName")).Value().CStr();
        if (RichTextBox* rtb = out.rtbOutput) {
            rtb->SetBackColor(back);
            rtb->SetSelColor(ink);
            rtb->SetText(QString());
            rtb->SetSelStart(rtb->TextLength());
            rtb->SetSelLength(0);
            rtb->SetSelFontSize(out.intFontSize);
            rtb->SetSelFontName(fontName);
        }
    }

    // The palette starts at the adventure's paper and ink.
    out.DoPaper(out.ColorIndex(adv.BackColor.CLng(), 0));
    out.DoInk(out.ColorIndex(adv.TextColor.CLng(), 1));

    // Sound defaults; the MIDI device is opened when a note is played.
    SoundState& snd = st.sound;
    snd.intChannel = adv.defsndchan.CInt();
    snd.lngDevNum = adv.defsnddev.CLng();
    snd.lngVoice = adv.defsndvoice.CLng();
    snd.intVolume = adv.defsndvol.CInt();
    snd.intBalance = adv.defsndbal.CInt();
    snd.intBaseNote = adv.defsndbass.CInt();
    snd.strDevName = adv.defsnddevname.CStr();
    snd.intChanBase(snd.intChannel) = snd.intBaseNote; // a channel outside 0 to 16: error 9

    // Turn state: a description is due.
    st.DoSet(flag::DescriptionRequested);
    st.lngSaveTurn = 1;
    st.strCommands.clear();

    // The output control of the mode is shown, the other hidden.
    window_.ShowOutputControl(st.blnCharSets);

    // Clean screen and stack.
    out.DoCls();
    st.strCurPicture.clear();
    st.intCallStack.ReDim({{{0, 199}, {0, 2}}});
    st.intStackPtr = -1;
    if (ctx.lastStatementOf) ctx.lastStatementOf(QStringLiteral("load"));
    loaded_ = true;
}

// No turn is counted and no end-of-turn automatic flags run. Play starts at
// location 0 (flag 38 is 0).
void Engine::playFirstTurn() {
    EngineState& st = ctx_.state;
    CondActs& ca = ctx_.condActs;
    int16_t table = 1;
    int rounds = 0;
    do {
        if (st.FlagIsZero(flag::DescriptionRequested)) break;
        if (++rounds > kMaxFirstTurnRounds) Raise(err::OutOfStackSpace);
        Describe(ca, window_);
        st.intParentProcNum = 1;
        table = 1;
        ca.RunProcessTable(table);
    } while (st.FlagIsZero(flag::WaitingForInput));

    if (st.FlagIsNotZero(flag::WaitingForInput)) {
        AskForInput(ca, window_);
        return;
    }
    if (st.strAdvType == QLatin1String("Tivek")) {
        // The older dialect does not run table 2 in the first turn.
        ProvidePrompt(ca, window_);
        return;
    }
    st.intParentProcNum = 2;
    table = 2;
    ca.RunProcessTable(table);
    if (st.FlagIsNotZero(flag::DescriptionRequested)) {
        Describe(ca, window_);
        st.intParentProcNum = 1;
        table = 1;
        ca.RunProcessTable(table);
    }
    if (st.FlagIsNotZero(flag::WaitingForInput))
        AskForInput(ca, window_);
    else
        ProvidePrompt(ca, window_);
}

} // namespace vostry
