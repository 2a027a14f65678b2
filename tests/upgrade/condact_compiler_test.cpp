// SPDX-License-Identifier: MIT
// The compiler of condact texts into the numeric streams the engine loads.
#include "condacts/window_hooks.h"
#include "data/condact_catalog.h"
#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
#include "fixtures/old_levels.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade/tools/upgrade_tools.h"
#include "upgrade_harness.h"

#include <gtest/gtest.h>

using namespace vostry;
using namespace vostry::upgrade;
using fixtures::AdventureSpec;
using fixtures::WordType;

namespace {

// Checks how condact texts become numbers, first by calling the two conversion functions directly
// on a database, then by sending stored texts through the upgrade chain and the engine's loader.
// Story() supplies a vocabulary with known numbers, so the expected streams can be written out by
// hand. Database writes a story to a file and gives access to the layer in which the converters
// look names up. Loaded does the same but also runs the engine's initialisation, after which the
// process tables can be read from its state.
AdventureSpec Story() {
    AdventureSpec story;
    story.type = QStringLiteral("ZUN");
    story.location(0, "A cave.");
    story.word("lamp", 60, WordType::Noun);
    story.object("A lamp.", "lamp", "", 252);
    for (int n = 2; n <= 5; ++n)
        story.sysmess(n, "What now?");
    story.sysmess(16, "Press any key.");
    story.sysmess(33, ">");
    story.sysmess(34, "");
    story.word("green", 12, WordType::Adjective);
    story.word("quick", 13, WordType::Adverb);
    story.word("into", 14, WordType::Preposition);
    story.word("box", 15, WordType::Noun);
    story.word("any", 16, WordType::Any);
    story.word("o'clo", 17, WordType::Noun);
    story.word("AÑO", 18, WordType::Noun);
    return story;
}

// An adventure file and the database layer on it.
class Database {
  public:
    explicit Database(const AdventureSpec& story)
        : ctx_(std::make_unique<test::ScriptedDialogs>()) {
        test::ThrowOnEnd(ctx_.programEnd);
        const QString path = folder_.file(QStringLiteral("compile.zvd"));
        fixtures::WriteAdventure(path, story);
        ctx_.db.strDBPath = path;
        ctx_.db.strDBPassword = fixtures::DerivedPassword(path);
    }
    DatabaseLayer& db() { return ctx_.db; }

  private:
    // Members are destroyed in reverse order, so ctx_ goes before the folder that holds its file.
    test::TempFolder folder_;
    AppContext ctx_;
};

// An engine that loads an adventure written from a story.
class Loaded {
  public:
    // The path, the password and the output box must be in ctx_ before Initialize() runs, as it
    // takes no arguments. It has finished when the constructor returns, so st() shows loaded
    // tables.
    explicit Loaded(const AdventureSpec& story)
        : ctx_(std::make_unique<test::ScriptedDialogs>()), engine_(ctx_, window_) {
        test::ThrowOnEnd(ctx_.programEnd);
        const QString path = folder_.file(QStringLiteral("load.zvd"));
        fixtures::WriteAdventure(path, story);
        ctx_.db.strDBPath = path;
        ctx_.db.strDBPassword = fixtures::DerivedPassword(path);
        ctx_.output.rtbOutput = &rtb_;
        engine_.Initialize();
    }
    // An adventure file as it is.
    explicit Loaded(const QString& path)
        : ctx_(std::make_unique<test::ScriptedDialogs>()), engine_(ctx_, window_) {
        test::ThrowOnEnd(ctx_.programEnd);
        ctx_.db.strDBPath = path;
        ctx_.db.strDBPassword = fixtures::DerivedPassword(path);
        ctx_.output.rtbOutput = &rtb_;
        engine_.Initialize();
    }
    const EngineState& st() const { return ctx_.state; }

  private:
    test::TempFolder folder_;
    AppContext ctx_;
    // engine_ is built from ctx_ and window_, so both have to be declared above it: C++
    // initialises members in declaration order, whatever order the initialiser list has.
    WindowHooks window_;
    Engine engine_;
    RichTextBox rtb_;
};

} // namespace

// A condact name gives its number and a word its vocabulary number: ADJECT1 GREEN PRINT 3 gives
// 121, then 12 for the adjective GREEN, then 244 and 3. A word whose type doesn't agree is left
// out while its condact stays, so ADJECT1 LAMP PRINT 3 gives 121 244 3 and LAMP is named in the
// errors. Case makes no difference to either lookup.
TEST(CondActCompilerTest, TextToNumbers) {
    Database d(Story());
    struct Case {
        const char* text;
        const char* expected;
        const char* errors; // "" when every word resolves
    } cases[] = {
        {"ADJECT1 GREEN PRINT 3", "121 12 244 3", ""},
        {"adject1 green print 3", "121 12 244 3", ""},
        {"ADJECT1 LAMP PRINT 3", "121 244 3", "word LAMP Type doesn't agree with ADJECT1"},
        // Separators of every kind are one blank.
        {"  PLACE\t1 \r\n 3  DONE ", "208 1 3 265", ""},
        // A word is looked up by its first five characters, and reported so.
        {"ADJECT1 GREENISH", "121 12", ""},
        {"ADVERB QUICKLY", "122 13", ""},
        {"PREP INTOXICATE", "123", "word INTOX Type doesn't agree with PREP"},
        // A word of type 7 agrees with every type.
        {"ADJECT2 ANY NOUN2 ANY", "125 16 124 16", ""},
        // A word with an apostrophe is just a word.
        {"NOUN2 O'CLOCK", "124 17", ""},
        {"PREP O'X", "123", "word O'X Type doesn't agree with PREP"},
        {"ADJECT1 RED ADVERB BLUE DONE", "121 122 265",
         "word RED Type doesn't agree with ADJECT1 and word BLUE Type doesn't agree with ADVERB"},
        // Every other character above 126 separates, as the loader's
        // compression of the stream does: the no-break space, the old and
        // today's line-break markers, punctuation.
        {"PRINT 3\u00A0DONE", "244 3 265", ""},
        {"DONE\u007F", "265", ""},
        {"\u00A0", "", ""},
        {"PRINT 3\u0152DONE\u0152", "244 3 265", ""},
        {"PRINT\u00AB3\u00BBDONE\u2019", "244 3 265", ""},
        // Letters beyond ASCII belong to their word.
        {"NOUN2 AÑO PRINT 3", "124 18 244 3", ""},
        {"NOUN2 ŁÓDŹ PRINT 3", "124 244 3", "word ŁÓDŹ Type doesn't agree with NOUN2"},
        // Only a first parameter can be a word.
        {"PLACE 2 GREEN", "208 2 GREEN", ""},
        {"", "", ""},
        {"   ", "", ""},
    };
    for (const auto& c : cases) {
        bool ok = true;
        QString errors;
        EXPECT_EQ(CondActTextToNumbers(d.db(), c.text, ok, errors), c.expected) << c.text;
        EXPECT_EQ(errors, c.errors) << c.text;
        EXPECT_EQ(ok, QString(c.errors).isEmpty()) << c.text;
    }
    // Ok is never set true, and Errors keeps what it held.
    bool ok = false;
    QString errors = QStringLiteral("before");
    EXPECT_EQ(CondActTextToNumbers(d.db(), "NOUN2 RED", ok, errors), "124");
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, "before and word RED Type doesn't agree with NOUN2");
    // BOX is a noun and resolves to 15, so this call finds no error of its own; ok is false
    // afterwards because it was passed in false. A caller must therefore set ok to true before
    // each conversion it wants to judge.
    ok = false;
    CondActTextToNumbers(d.db(), "NOUN2 BOX", ok, errors);
    EXPECT_FALSE(ok);
}

// These failures are thrown as run-time errors, unlike a word of the wrong type, which is reported
// through ok and errors. DONE takes no parameter, so O'BRIEN is looked up as the next condact, and
// its apostrophe must not upset that lookup. PLACE takes two parameters and NOUN2 one, so their
// texts end too early.
TEST(CondActCompilerTest, UnknownNamesAndMissingParametersAreErrors) {
    Database d(Story());
    struct Case {
        const char* text;
        int32_t error;
    } cases[] = {
        {"FROB 1", err::NoCurrentRecord},
        {"DONE O'BRIEN", err::NoCurrentRecord},
        {"PLACE 1", err::SubscriptOutOfRange},
        {"NOUN2", err::SubscriptOutOfRange},
    };
    for (const auto& c : cases) {
        bool ok = true;
        QString errors;
        EXPECT_EQ(test::ErrorOf([&] { CondActTextToNumbers(d.db(), c.text, ok, errors); }), c.error)
            << c.text;
    }
}

// The result is still text: names stay and keywords are replaced, HERE by 255, NOTCR by 252, WORN
// by 253 and CARRIED by 254. Keywords count in capitals alone. CARRIED is also a condact, so the
// scan has to know from the parameter counts whether it stands at a name or at a parameter; in
// CARRIED HERE PLACE 1 HERE the first word is a name and stays.
TEST(CondActCompilerTest, LocationKeywordsInLocationParameters) {
    Database d(Story());
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"PLACE 3 HERE", "PLACE 3 255"},
        {"PLACE 3 here", "PLACE 3 here"},
        {" PUTO NOTCR ISAT 1 WORN LISTAT CARRIED ", "PUTO 252 ISAT 1 253 LISTAT 254"},
        // Only locations up to 255 take the keywords.
        {"AT HERE GOTO HERE", "AT HERE GOTO HERE"},
        {"CARRIED HERE PLACE 1 HERE", "CARRIED HERE PLACE 1 255"},
        // An unknown name ends the scan.
        {"PLACE 1 HERE FROB PLACE 2 HERE", "PLACE 1 255 FROB PLACE 2 HERE"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CondActLocNamesToNumbers(d.db(), c.text), c.expected) << c.text;
    EXPECT_EQ(test::ErrorOf([&] { CondActLocNamesToNumbers(d.db(), "PLACE 1"); }),
              err::SubscriptOutOfRange);
}

// Texts of an adventure from before the numeric streams, with separators
// above 126, come through the whole upgrade with streams the loader reads as
// the texts say.
TEST(CondActCompilerTest, SeparatorsAboveAsciiUpgradeAndLoad) {
    struct Case {
        const char* text;
        int values; // numcas: the values of its stream
        const char* stream;
    } cases[] = {
        {"PRINT 3\u00A0DONE", 3, "244 3 265"},
        {"DONE\u007F", 1, "265"},
        {"\u00A0", 0, ""},
        {"PRINT 3\u0152DONE", 3, "244 3 265"},
        {"PRINT\u00AB3\u00BB DONE", 3, "244 3 265"},
        {"NOUN2 BOX PRINT 3", 4, "124 15 244 3"},
    };
    AdventureSpec story = Story();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        story.entry(3, "_", "_", "DONE");
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("old.zvd"));
    fixtures::WriteAdventureAtLevel(path, story, 6);
    {
        // The texts as stored, character for character.
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        // Keys are collected first and the rows updated afterwards, so no row changes under the
        // recordset while it is read. The order by canum ties key i to case i, and the streams are
        // read back below in the same order.
        std::vector<Variant> keys;
        db::Recordset rs;
        rs.Open("Select canum from ProcessTables where estype = 3 order by canum", cn);
        for (; !rs.Eof(); rs.MoveNext())
            keys.push_back(rs.Fields(0).Value());
        ASSERT_EQ(keys.size(), std::size(cases));
        for (std::size_t i = 0; i < keys.size(); ++i)
            cn.Execute(
                QStringLiteral("UPDATE ProcessTables SET CondActs = ?, numcas = ? WHERE "
                               "estype = 3 AND canum = ?"),
                {Variant(QString::fromUtf8(cases[i].text)), Variant(cases[i].values), keys[i]});
    }
    {
        // The connection above has gone out of scope, so the upgrade has the file to itself;
        // CloseDatabase() likewise lets go of it before the next block reads the result.
        test::UpgradeHarness h(path);
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        RunUpgradeChain(h.session());
        h.ctx().db.CloseDatabase();
        EXPECT_TRUE(h.windows.reports.empty());
    }
    QStringList streams;
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        // The type the player would choose.
        cn.Execute(QStringLiteral("UPDATE Adventure SET AdvenType = ?"), {Variant(story.type)});
        db::Recordset rs;
        rs.Open("Select NumericCondActs from ProcessTables where estype = 3 order by canum", cn);
        for (; !rs.Eof(); rs.MoveNext())
            streams << rs.Fields(0).Value().CStr();
    }
    QStringList expected;
    for (const Case& c : cases)
        expected << QString::fromLatin1(c.stream);
    EXPECT_EQ(streams, expected);

    // The loader reads each stream as the numbers it holds.
    Loaded upgraded(path);
    const auto& a = upgraded.st().intProcTables;
    ASSERT_GE(a.UBound(2), static_cast<int>(std::size(cases)) - 1);
    for (int e = 0; e < static_cast<int>(std::size(cases)); ++e) {
        // SkipEmptyParts matters for the text of one no-break space: its stream is empty and must
        // give no numbers, where a plain split would give one empty piece.
        const QStringList numbers =
            QString::fromLatin1(cases[e].stream).split(' ', Qt::SkipEmptyParts);
        // The condact stream starts at piece 4 of an entry, so the stream 244 3 265 is expected in
        // pieces 4, 5 and 6.
        for (int i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(a(3, e, 4 + i), numbers[i].toInt()) << "entry " << e << " piece " << i;
    }
}

// For every condact of the catalogue, the numeric stream compiled from the
// text loads exactly as the loader reads the text itself.
TEST(CondActCompilerTest, CompiledStreamsLoadAsTheirTextForm) {
    AdventureSpec story = Story();
    for (const CondActDef& def : AllCondActs()) {
        QString text = QString::fromLatin1(def.name);
        for (int k = 1; k <= def.paramCount; ++k) {
            const ParamKind kind = k == 1 ? def.kind1 : def.kind2;
            if (kind == ParamKind::Word) {
                // Indexed by word type, with a blank for 0: 1 is the adverb quick, 2 the noun box,
                // 3 the adjective green and 4 the preposition into. A word of the wrong type would
                // be dropped from the stream and clear ok.
                static const char* const kWords[] = {"", "quick", "box", "green", "into"};
                text += QLatin1Char(' ') + QString::fromLatin1(kWords[def.wordType]);
            } else {
                text += kind == ParamKind::Location ? QStringLiteral(" 3")
                        : kind == ParamKind::Flag   ? QStringLiteral(" 11")
                                                    : QStringLiteral(" 1");
            }
        }
        story.entry(3, "_", "_", text);
    }

    // The streams are gathered from one database and then written into the story itself, keyed by
    // canum, so that both adventures loaded below contain them.
    std::vector<std::pair<Variant, QString>> compiled; // canum, stream
    {
        Database d(story);
        d.db().OpenTable(tbl::ProcessTables, QStringLiteral("def"));
        for (db::Recordset& rs = d.db().rsProcessTables; !rs.Eof(); rs.MoveNext()) {
            const QString text = rs.Fields("CondActs").Value().CStr();
            bool ok = true;
            QString errors;
            compiled.emplace_back(rs.Fields("canum").Value(),
                                  CondActTextToNumbers(d.db(), text, ok, errors));
            EXPECT_TRUE(ok) << text.toStdString() << ": " << errors.toStdString();
        }
    }
    ASSERT_EQ(compiled.size(), AllCondActs().size());
    for (const auto& [canum, stream] : compiled)
        story.execute("UPDATE ProcessTables SET NumericCondActs = ? WHERE canum = ?",
                      {Variant(stream), canum});

    Loaded numeric(story);
    // Without its dictionary row the numeric column is not used, and the second load has to read
    // CondActs. The two loads differ in nothing else, so a difference in the tables comes from the
    // compiled streams.
    story.execute("DELETE FROM Tables WHERE TableNum=6 AND FieldName='NumericCondActs'");
    Loaded text(story);
    const auto& a = numeric.st().intProcTables;
    const auto& b = text.st().intProcTables;
    ASSERT_EQ(a.UBound(2), b.UBound(2));
    ASSERT_EQ(a.UBound(3), b.UBound(3));
    for (int e = 0; e <= b.UBound(2); ++e)
        for (int s = 0; s <= b.UBound(3); ++s)
            EXPECT_EQ(a(3, e, s), b(3, e, s)) << "entry " << e << " piece " << s;
}
