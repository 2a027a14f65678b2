// SPDX-License-Identifier: MIT
// A damaged definitions file costs an adventure nothing: what the file gives
// that the engine's knowledge of the layout contradicts, and a value of the
// file that does not convert or that its column would refuse, is refused
// before any stage runs and reported as the file's (file, section, line,
// value, and what to do); a missing section ends the chain naming it; with
// the good file back the same adventure opens and plays with every stored
// value; and an adventure that an earlier damaged file left without a column
// the engine needs gets it back.
#include "adventure_open.h"
#include "fixtures/old_levels.h"
#include "platform/jet/jet_import.h"
#include "upgrade_harness.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

const QString kWhatToDo = QStringLiteral("Mend the definitions file, or reinstall it.");

// The shipped definitions file with `from` replaced by `to`, written to `path`.
QString iniWith(const QString& path, const QByteArray& from, const QByteArray& to) {
    QByteArray bytes = test::ReadAllBytes(test::kShippedDefinitions);
    EXPECT_TRUE(bytes.contains(from)) << from.toStdString();
    bytes.replace(from, to);
    test::WriteAllBytes(path, bytes);
    return path;
}

// The number of the first line of the file that starts with `start`.
int lineOf(const QString& path, const QByteArray& start) {
    const QList<QByteArray> lines = test::ReadAllBytes(path).split('\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(start)) return i + 1;
    ADD_FAILURE() << "no line " << start.toStdString();
    return 0;
}

QString where(const QString& ini, const char* section, int line) {
    return QStringLiteral("Definitions file \"%1\", section \"%2\", line %3: ")
        .arg(ini, QLatin1String(section), QString::number(line));
}

void expectLoads(const QString& path, const QString& ini) {
    const test::OpenOutcome open = test::OpenHeadless(path, ini);
    EXPECT_EQ(open.refused, "");
    EXPECT_EQ(open.ended, "");
    EXPECT_TRUE(open.loaded);
}

// The dictionary's settings of a table's column, as one text.
QString settingsOf(const QString& path, int table, const char* column) {
    QString out;
    const QString sql =
        QStringLiteral("SELECT Search || '/' || See || '/' || Export || '/' || AllowChgSort FROM "
                       "Tables WHERE TableNum = %1 AND lower(FieldName) = '%2'")
            .arg(QString::number(table), QLatin1String(column));
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The rooms at the current level, with the refresh of the definitions file
// due (the date it last saw is not the file's).
QString roomsWithTheRefreshDue(const test::TempFolder& folder) {
    const QString path = folder.file("rooms.zvd");
    fixtures::AdventureSpec s = test::RoomsWithStoredValues();
    s.sysIniDate = QStringLiteral("2000-01-01 00:00:00");
    fixtures::WriteAdventure(path, s);
    return path;
}

// One misspelt column of the adventure row's section: the definitions file
// names a column the engine does not know and lacks one it needs, and is
// refused before any stage runs; the adventure is left as it was, and opens
// with the good file.
void expectMisspeltColumnRefused(const QString& path, const QString& folder,
                                 const QString& storedVolume) {
    struct Case {
        const char* what;
        QByteArray name;
    } cases[] = {{"a misspelt name", "defsndvolume"}, {"a number for a name", "1e308"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString copy = QDir(folder).filePath(QStringLiteral("copy.zvd"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(path, copy));
        const QString ini = iniWith(QDir(folder).filePath(QStringLiteral("damaged.ini")),
                                    "defsndvol|adsmallint|", c.name + "|adsmallint|");
        const auto before = test::TableChecksums(copy);
        const test::OpenOutcome open = test::OpenHeadless(copy, ini);
        EXPECT_TRUE(open.refused.contains(
            where(ini, "::ZUNADVENTUREDB", lineOf(ini, c.name + "|adsmallint|")) +
            QStringLiteral("the engine knows no column \"%1\" of the table Adventure, and the "
                           "adventure holds none (the section lists no column \"defsndvol\", "
                           "which the engine needs)")
                .arg(QString::fromLatin1(c.name))))
            << open.refused.toStdString();
        EXPECT_TRUE(open.refused.contains(kWhatToDo)) << open.refused.toStdString();
        EXPECT_TRUE(open.refused.contains("is left as it was")) << open.refused.toStdString();
        EXPECT_EQ(open.ended, "");
        EXPECT_EQ(test::TableChecksums(copy), before);

        expectLoads(copy, test::kShippedDefinitions);
        EXPECT_EQ(test::ColumnValues(copy, "Adventure", "rowid", "defsndvol"),
                  (std::map<qint64, QString>{{1, storedVolume}}));
    }
}

} // namespace

TEST(DamagedDefinitions, AMisspeltColumnIsRefusedBeforeAnyStageAndTheStoredValueSurvives) {
    test::TempFolder folder;
    const QString path = folder.file("rooms.zvd");
    fixtures::WriteAdventureAtLevel(path, test::RoomsWithStoredValues(), 0);
    expectMisspeltColumnRefused(path, folder.path(), "77");
}

TEST(DamagedDefinitions, TheLevel0LighthouseKeepsItsSoundVolume) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = folder.file("lighthouse-L0.zvd");
    test::WriteAllBytes(path, test::ReadAllBytes(test::JetSample("adventures/lighthouse-L0.zvd")));
    QString why;
    ASSERT_TRUE(jet::ImportJetIfNeeded(path, &why)) << why.toStdString();
    expectMisspeltColumnRefused(path, folder.path(), "100");
}

// A column the table holds and the section does not list, which the
// dictionary does not name either, is kept by the rebuild with its values.
TEST(DamagedDefinitions, ARebuildKeepsAColumnOfTheAdventureThatItsLayoutLacks) {
    test::TempFolder folder;
    const QString path = folder.file("rooms.zvd");
    fixtures::WriteAdventureAtLevel(path, test::RoomsWithStoredValues(), 17);
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        cn.AddColumn("Adventure", {"Notes", db::JetType::VarWChar, 40, false});
        cn.Execute("UPDATE Adventure SET Notes = 'kept'");
    }
    expectLoads(path, test::kShippedDefinitions);
    EXPECT_EQ(test::ColumnValues(path, "Adventure", "rowid", "Notes"),
              (std::map<qint64, QString>{{1, "kept"}}));
    EXPECT_EQ(test::ColumnValues(path, "Adventure", "rowid", "defsndvol"),
              (std::map<qint64, QString>{{1, "77"}}));
}

// A column the adventure holds and the engine does not know may be one its
// author means: a section that lists it is taken, and the rebuild of the
// objects at level 33 keeps its values (an earlier version carried only the
// engine's columns and left it empty).
TEST(DamagedDefinitions, AColumnOnlyTheAdventureHoldsMayBeListedAndKeepsItsValues) {
    test::TempFolder folder;
    const QString path = folder.file("rooms.zvd");
    fixtures::WriteAdventureAtLevel(path, test::RoomsWithStoredValues(), 20);
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        cn.AddColumn("Objects", {"Notes", db::JetType::VarWChar, 40, false});
        cn.Execute("UPDATE Objects SET Notes = 'kept'");
    }
    const QString ini = iniWith(folder.file("listed.ini"),
                                "\r\nobjattrn|adsmallint|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y",
                                "\r\nobjattrn|adsmallint|0|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y"
                                "\r\nNotes|advarwchar|40|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||0||Y");
    expectLoads(path, ini);
    EXPECT_EQ(test::ColumnValues(path, "Objects", "objnum", "Notes"),
              (std::map<qint64, QString>{{0, "kept"}}));
}

// A value that is not a number stopped a stage with a bare "Type mismatch".
TEST(DamagedDefinitions, AValueThatIsNotANumberNamesTheFileSectionLineAndValue) {
    struct Case {
        const char* what;
        QByteArray from, to;
        const char* section;
        QByteArray line; // the start of a line, as the damaged file has it
        int after;       // the line at fault is this many lines after it
        const char* fault;
    } cases[] = {
        {"an empty line among the codes", "::ZUNCODES\r\n", "::ZUNCODES\r\n\r\n", "::ZUNCODES",
         "::ZUNCODES\r", 1, "the line is empty; no section holds an empty line"},
        {"a byte that is not hexadecimal", "1|33|Vostry Block|10|", "1|33|Vostry Block|ZZ|",
         "::ZUNCHARACTERS", "1|33|", 0, "field 3 (\"ZZ\") is not a byte in hexadecimal, 00 to FF"},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("rooms%1.zvd").arg(&c - cases));
        fixtures::WriteAdventureAtLevel(path, test::RoomsWithStoredValues(), 10);
        const QString ini = iniWith(folder.file("damaged.ini"), c.from, c.to);
        const int line = lineOf(ini, c.line) + c.after;
        const auto before = test::TableChecksums(path);
        const test::OpenOutcome open = test::OpenHeadless(path, ini);
        EXPECT_TRUE(open.refused.contains("was not brought up to date, and is left as it was: " +
                                          where(ini, c.section, line) + c.fault + ". " + kWhatToDo))
            << open.refused.toStdString();
        EXPECT_EQ(test::TableChecksums(path), before);
        expectLoads(path, test::kShippedDefinitions);
    }
}

// A value of the definitions file that the database refuses was blamed on
// the adventure, whose author was to mend it.
TEST(DamagedDefinitions, AValueTheDatabaseRefusesIsTheDefinitionsFiles) {
    test::TempFolder folder;
    const QString path = roomsWithTheRefreshDue(folder);
    const QByteArray line = "DBName|advarwchar|255|Y|2|1|N|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y|Y||";
    const QString ini = iniWith(folder.file("damaged.ini"), line + "0||Y", line + "-32769||Y");
    const auto before = test::TableChecksums(path);
    const test::OpenOutcome open = test::OpenHeadless(path, ini);
    EXPECT_TRUE(open.refused.contains(where(ini, "::ZUNDATABASEDB", lineOf(ini, "DBName|"))))
        << open.refused.toStdString();
    EXPECT_TRUE(open.refused.contains("field 19 (\"-32769\") is not a whole number from 0 to 255"))
        << open.refused.toStdString();
    EXPECT_TRUE(open.refused.contains(kWhatToDo)) << open.refused.toStdString();
    EXPECT_FALSE(open.refused.contains("author")) << open.refused.toStdString();
    EXPECT_EQ(test::TableChecksums(path), before);
}

// A missing column section was passed over, and its table's dictionary rows
// kept defaults instead of the file's settings.
TEST(DamagedDefinitions, AMissingSectionEndsTheChainNamingIt) {
    struct Case {
        const char* section;
        int table;
        const char* column;
    } cases[] = {{"::ZUNLOCATIONSDB", 1, "locnum"},
                 {"::ZUNSOUNDSDB", 3, "sndnum"},
                 {"::ZUNCONDACTDB", 10, "canum"},
                 {"::ZUNFLAGSDB", 9, "flgnum"},
                 {"::ZUNPACKAGEDB", 14, "pkginclude"}};
    test::TempFolder folder;
    const QByteArray shipped = test::ReadAllBytes(test::kShippedDefinitions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const QString path = folder.file(QStringLiteral("rooms%1.zvd").arg(&c - cases));
        fixtures::WriteAdventureAtLevel(path, test::RoomsWithStoredValues(), 0);
        const qsizetype from = shipped.indexOf(QByteArray(c.section) + "\r\n");
        const qsizetype to = shipped.indexOf("::END\r\n", from) + 7;
        ASSERT_GT(from, 0);
        const QString ini = folder.file("damaged.ini");
        test::WriteAllBytes(ini, QByteArray(shipped).remove(from, to - from));
        const test::OpenOutcome open = test::OpenHeadless(path, ini);
        EXPECT_TRUE(open.refused.contains(
            QStringLiteral("Definitions file \"%1\" ends at line %2 without the section \"%3\". ")
                .arg(ini, QString::number(test::ReadAllBytes(ini).count('\n')),
                     QLatin1String(c.section)) +
            kWhatToDo))
            << open.refused.toStdString();

        expectLoads(path, test::kShippedDefinitions);
        EXPECT_EQ(settingsOf(path, c.table, c.column), "Y/2/1/Y");
    }
}

// Paths and stored texts were inserted one after another, so that a "%"
// in one was substituted again.
TEST(DamagedDefinitions, APercentInAPathOrAStoredTextReachesTheMessageAsWritten) {
    test::TempFolder folder;
    const QString odd = folder.file("100%1%2%3%4%5%6%7%8%9 done");
    ASSERT_TRUE(QDir().mkpath(odd));
    fixtures::AdventureSpec s = test::RoomsWithStoredValues();
    s.name = "Rooms %1%2%3%4%5%6%7%8%9";
    const QString path = QDir(odd).filePath("rooms %1%2.zvd");

    // The definitions file's path and its last line.
    fixtures::WriteAdventureAtLevel(path, s, 10);
    QString ini = QDir(odd).filePath("Vostry %3.ini");
    QByteArray bytes = test::ReadAllBytes(test::kShippedDefinitions);
    bytes.replace("::ZUNCOMMANDS\r\n", "::ZUNCOMMANDZ\r\n");
    test::WriteAllBytes(ini, bytes);
    test::OpenOutcome open = test::OpenHeadless(path, ini);
    EXPECT_TRUE(open.refused.startsWith(
        QStringLiteral("The adventure file '%1' was not brought up to date, and is left as it was:")
            .arg(QDir::toNativeSeparators(path))))
        << open.refused.toStdString();
    EXPECT_TRUE(open.refused.contains(
        QStringLiteral("Definitions file \"%1\", section \"::ZUNCOMMANDZ\", line %2: the engine "
                       "knows no section \"::ZUNCOMMANDZ\".")
            .arg(ini, QString::number(bytes.left(bytes.indexOf("::ZUNCOMMANDZ")).count('\n') + 1))))
        << open.refused.toStdString();

    // The adventure's own value and row, where the adventure is at fault.
    QFile::remove(path);
    s.setValue("Adventure", "maxweight", "1=1", Variant(QStringLiteral("heavy %4")));
    fixtures::WriteAdventureAtLevel(path, s, 17);
    open = test::OpenHeadless(path, test::kShippedDefinitions);
    EXPECT_TRUE(open.refused.contains(
        "table Adventure, column maxweight, row advname = \"Rooms %1%2%3%4%5%6%7%8%9\", value "
        "\"heavy %4\""))
        << open.refused.toStdString();
}

// An earlier version took a misspelt "Export" in the dictionary's section:
// the rebuild of level 12 made "Exiport" in its place, level 13 found itself
// present, and every later open stopped in the corrections, blaming the
// shipped file. Such an adventure (and one with a stray column beside one it
// needs) opens with the shipped file: the missing column is added, the
// stray one kept, and no value is lost.
TEST(DamagedDefinitions, AColumnAnEarlierDamagedFileLeftOutIsAddedAndEveryValueKept) {
    test::TempFolder folder;
    // The damaged open's refresh was undone with its stage.
    const QString path = roomsWithTheRefreshDue(folder);
    const auto exportBefore = test::ColumnValues(path, "Tables", "TableKey", "Export");
    ASSERT_FALSE(exportBefore.empty());
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        cn.AddColumn("Tables", {"Exiport", db::JetType::UnsignedTinyInt, 0, false});
        cn.Execute("UPDATE Tables SET Exiport = Export");
        cn.DropColumn("Tables", "Export");
        cn.AddColumn("Adventure", {"AdqvDesc", db::JetType::LongVarWChar, 0, true});
        cn.Execute("UPDATE Adventure SET AdqvDesc = 'stray'");
    }

    expectLoads(path, test::kShippedDefinitions);
    EXPECT_EQ(test::ColumnValues(path, "Tables", "TableKey", "Exiport"), exportBefore);
    EXPECT_EQ(test::ColumnValues(path, "Adventure", "rowid", "AdqvDesc"),
              (std::map<qint64, QString>{{1, "stray"}}));
    EXPECT_EQ(test::ColumnValues(path, "Adventure", "rowid", "defsndvol"),
              (std::map<qint64, QString>{{1, "77"}}));
    // The refresh gives the dictionary's own rows the file's settings again.
    EXPECT_EQ(settingsOf(path, 12, "tablekey"), "Y/2/1/Y");
    const auto exportAfter = test::ColumnValues(path, "Tables", "TableKey", "Export");
    EXPECT_EQ(exportAfter.size(), exportBefore.size());
    // The next open finds nothing to do.
    const auto opened = test::TableChecksums(path);
    expectLoads(path, test::kShippedDefinitions);
    EXPECT_EQ(test::TableChecksums(path), opened);
}

// An adventure at the current level is checked against the definitions file
// only when a correction will change it: with the refresh due, a misspelt
// name in a section that only the refresh reads is refused before it (an
// earlier version passed the name by, and the column's dictionary row kept
// its old settings), and the file is left as it was; with nothing to do, it
// opens whatever the file holds.
TEST(DamagedDefinitions, ACurrentAdventureIsCheckedAgainstTheFileOnlyWhenACorrectionIsDue) {
    test::TempFolder folder;
    const QString path = roomsWithTheRefreshDue(folder);
    const QString ini = iniWith(folder.file("damaged.ini"), "\r\nlocdesc|", "\r\nlocdecs|");
    const QByteArray before = test::ReadAllBytes(path);
    const test::OpenOutcome open = test::OpenHeadless(path, ini);
    EXPECT_TRUE(open.refused.contains(
        QStringLiteral("was not brought up to date, and is left as it was: ") +
        where(ini, "::ZUNLOCATIONSDB", lineOf(ini, "locdecs|")) +
        "the engine knows no column \"locdecs\" of the table Locations"))
        << open.refused.toStdString();
    EXPECT_TRUE(test::ReadAllBytes(path) == before);

    expectLoads(path, test::kShippedDefinitions);
    // The refresh has stored the shipped file's date: with the damaged file
    // of the same date nothing is due, and the adventure opens unchanged.
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QFileInfo(test::kShippedDefinitions).lastModified(),
                                     QFileDevice::FileModificationTime));
    }
    const QByteArray opened = test::ReadAllBytes(path);
    expectLoads(path, ini);
    EXPECT_TRUE(test::ReadAllBytes(path) == opened);
}

// A renamed copy is keyed to its new name only once the definitions file
// has passed: a refusal leaves it byte for byte as it was (an earlier version
// re-keyed it as the open's first read), and with the good file it opens
// and is keyed to its own name.
TEST(DamagedDefinitions, ARenamedCopyRefusedForTheFileIsNotReKeyed) {
    struct Case {
        const char* what;
        int level; // -1: current, with the definitions refresh due
    } cases[] = {{"an adventure written at level 0", 0},
                 {"a current adventure with a correction due", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        QString made = folder.file("rooms.zvd");
        if (c.level < 0)
            made = roomsWithTheRefreshDue(folder);
        else
            fixtures::WriteAdventureAtLevel(made, test::RoomsWithStoredValues(), c.level);
        const QString path = folder.file("moved.zvd");
        ASSERT_TRUE(QFile::rename(made, path));
        const QString ini = iniWith(folder.file("damaged.ini"), "\r\nlocdesc|", "\r\nlocdecs|");
        const QByteArray before = test::ReadAllBytes(path);
        const test::OpenOutcome open = test::OpenHeadless(path, ini);
        EXPECT_TRUE(open.refused.contains("the engine knows no column \"locdecs\""))
            << open.refused.toStdString();
        EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
        EXPECT_EQ(db::Connection::PasswordName(path), "rooms");

        expectLoads(path, test::kShippedDefinitions);
        EXPECT_EQ(db::Connection::PasswordName(path), "moved");
    }
}
