// SPDX-License-Identifier: MIT
// The refresh from the definitions file when its date changes: only rows
// that differ are written, the stored date forms, the export-version
// conversion, new templates and an adventure's own mark-up tags.
#include "correction_fixture.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"

#include "platform/widgets/rich_text_box.h"
#include "upgrade/corrections/definitions_refresh.h"

#include <cstdlib>
#include <ctime>

using namespace vostry;

namespace {

// Sets the process's time zone for its lifetime, and puts the earlier one
// back.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        if (const char* now = std::getenv("TZ")) before_ = now;
        set(zone);
    }
    ~TimeZone() { set(before_ ? before_->c_str() : nullptr); }
    static void set(const char* zone) {
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> before_;
};

class DefinitionsRefresh : public test::CorrectionFixture {
  protected:
    // The stored forms without an offset are read as the local time of a
    // zone with summer time.
    TimeZone zone{"Europe/Berlin"};

    // The shipped file dated `fileDate`, and a current-level adventure whose
    // stored date is `stored`.
    void write(fixtures::AdventureSpec story, std::optional<QString> stored) {
        story.sysIniDate = stored;
        fixtures::WriteAdventure(path, story);
        setFileDate(ini, fileDate);
    }
    // Replaces a line of the definitions file (keeping its date).
    void editIni(const QByteArray& from, const QByteArray& to) {
        QByteArray bytes = test::ReadAllBytes(ini);
        ASSERT_TRUE(bytes.contains(from)) << from.toStdString();
        test::WriteAllBytes(ini, bytes.replace(from, to));
        setFileDate(ini, fileDate);
    }

    // The flag descriptions and font names of the file, which a current
    // adventure of the author's tool holds.
    void matchTheFile(fixtures::AdventureSpec& story) {
        const QStringList lines = QString::fromLatin1(test::ReadAllBytes(ini)).split("\r\n");
        const qsizetype flags = lines.indexOf("::ZUNFLAGS");
        for (qsizetype i = flags + 1; lines[i] != "::END"; i += 3)
            story.setValue("Flags", "flgdesc", "flgnum = " + lines[i].mid(1),
                           Variant(lines[i + 2]));
        for (qsizetype i = lines.indexOf("::ZUNCODES") + 1; lines[i] != "::END"; ++i)
            if (story.codes.count(lines[i].section('|', 0, 0).toInt()))
                story.code(lines[i].section('|', 0, 0).toInt()).fontName =
                    lines[i].section('|', 2, 2);
    }

    const QDateTime fileDate{QDate(2026, 3, 7), QTime(14, 5, 9)};
};

} // namespace

TEST_F(DefinitionsRefresh, StoredDatesAreComparedAsDatesToTheSecond) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool pending;
    } cases[] = {
        {"the form this engine writes", "2026-03-07T14:05:09+01:00", false},
        {"the same instant in another offset", "2026-03-07T13:05:09Z", false},
        {"another instant with the same wall clock", "2026-03-07T14:05:09Z", true},
        {"the older form, read as local time", "2026-03-07 14:05:09", false},
        {"the US form", "3/7/2026 2:05:09 PM", false},
        {"a Null date", std::nullopt, false},
        {"a second off", "2026-03-07 14:05:08", true},
        {"an older file is a change too", "2027-01-01 00:00:00", true},
        {"the date alone", "2026-03-07", true},
        {"unreadable", "07.03.2026 14h05", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        write({}, c.stored);
        const auto windows = run();
        EXPECT_EQ(windows.shown, c.pending ? std::vector<QString>{"V-50"} : std::vector<QString>{});
        if (!c.pending) continue;
        // The file's date is stored, and the next opening finds nothing.
        EXPECT_EQ(value("SELECT SysIniDate FROM System"), "2026-03-07T14:05:09+01:00");
        EXPECT_TRUE(run().shown.empty());
    }
    // A date alone stands for midnight.
    const QDateTime midnight(QDate(2026, 3, 7), QTime(0, 0));
    EXPECT_EQ(upgrade::ParseIniDate(Variant(QStringLiteral("2026-03-07"))), midnight);
    EXPECT_EQ(upgrade::ParseIniDate(Variant(QStringLiteral("3/7/2026"))), midnight);
    EXPECT_EQ(upgrade::ParseIniDate(Variant(QStringLiteral("3/7/2026 12:00:01 AM"))),
              midnight.addSecs(1));
}

// The stored date names its instant: a file dated in the hour repeated when
// summer time ends, or an adventure opened under another time zone, is
// refreshed once and then found up to date.
TEST_F(DefinitionsRefresh, TheStoredDateIsOneInstantInEveryTimeZone) {
    struct Case {
        const char* name;
        qint64 fileDateUtc; // seconds since 1970
        const char* stored;
    } cases[] = {
        // 2023-10-29 02:30 in Berlin, first as summer time, then an hour
        // later as winter time.
        {"first of the repeated hour", 1698539400, "2023-10-29T02:30:00+02:00"},
        {"second of the repeated hour", 1698543000, "2023-10-29T02:30:00+01:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        fixtures::WriteAdventure(path, [] {
            fixtures::AdventureSpec story;
            story.sysIniDate = QStringLiteral("2001-01-01 00:00:00");
            return story;
        }());
        setFileDate(ini, QDateTime::fromSecsSinceEpoch(c.fileDateUtc));
        EXPECT_EQ(run().shown, std::vector<QString>{"V-50"});
        EXPECT_EQ(value("SELECT SysIniDate FROM System"), c.stored);
        const auto after = test::TableChecksums(path);
        for (const char* other : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC"}) {
            SCOPED_TRACE(other);
            TimeZone::set(other);
            EXPECT_TRUE(run().shown.empty());
            EXPECT_EQ(test::TableChecksums(path), after);
        }
        TimeZone::set("Europe/Berlin");
    }
    // An older form names no offset: it is the local time of the zone it is
    // read in.
    QFile::remove(path);
    fixtures::AdventureSpec story;
    story.sysIniDate = QStringLiteral("2026-03-07 14:05:09");
    fixtures::WriteAdventure(path, story);
    setFileDate(ini, QDateTime::fromSecsSinceEpoch(1772888709)); // 13:05:09 UTC
    EXPECT_TRUE(run().shown.empty());
    TimeZone::set("UTC");
    EXPECT_EQ(run().shown, std::vector<QString>{"V-50"});
    EXPECT_EQ(value("SELECT SysIniDate FROM System"), "2026-03-07T13:05:09Z");
    TimeZone::set("Europe/Berlin");
    EXPECT_TRUE(run().shown.empty());
}

TEST_F(DefinitionsRefresh, AMissingDefinitionsFileLeavesTheAdventureOpenable) {
    write({}, QStringLiteral("2001-01-01 00:00:00"));
    ini = folder.file("nowhere/Vostry.ini");
    const auto before = test::TableChecksums(path);
    EXPECT_TRUE(run().shown.empty());
    EXPECT_EQ(test::TableChecksums(path), before);
}

TEST_F(DefinitionsRefresh, RewritesOnlyTheRowsThatDifferFromTheFile) {
    fixtures::AdventureSpec story;
    matchTheFile(story);
    // The arranged differences.
    story.setValue("Tables", "AllowAdd", "TableNum = 1 and FieldName = 'locnum'",
                   Variant(QString("N")));
    story.setValue("Tables", "AllowAdd", "TableNum = 2 and FieldName = 'msgmsg'", Variant::Null());
    story.setValue("Tables", "See", "TableNum = 4 and FieldName = 'objdesc'", Variant::Null());
    story.setValue("Flags", "flgdesc", "flgnum = 38", Variant(QString("Where the player is")));
    story.setValue("Flags", "flgdesc", "flgnum = 1000", Variant::Null());
    story.setValue("condacts", "casubname", "canum = 101", Variant(QString("at")));
    story.setValue("Databases", "dbtreename", "dbnum = 2", Variant(QString("Texts")));
    countChanges(story,
                 {"Tables", "Flags", "condacts", "Databases", "Codes", "Commands", "Templates",
                  "Locations", "Messages", "Objects", "Adventure", "SystemMessages", "System"});
    write(story, QStringLiteral("1/1/2001 9:00:00 AM"));
    auto row = [&](const QString& sql) {
        QStringList out;
        const auto found = rows(sql);
        for (const auto& [column, v] : found.at(0))
            out << column + "=" + v;
        return out.join(' ');
    };
    const QString locnum =
        "SELECT AllowAdd FROM Tables WHERE TableNum = 1 and FieldName = 'locnum'";
    const QString msgmsg =
        "SELECT AllowAdd FROM Tables WHERE TableNum = 2 and FieldName = 'msgmsg'";
    const QString objdesc = "SELECT See FROM Tables WHERE TableNum = 4 and FieldName = 'objdesc'";
    const QString condact = "SELECT * FROM condacts WHERE canum = 101";
    const QString before101 = row(condact);

    const auto windows = run();
    EXPECT_EQ(windows.shown, std::vector<QString>{"V-50"});
    EXPECT_TRUE(windows.reports.empty());
    EXPECT_EQ(value(locnum), "Y");
    EXPECT_EQ(value(msgmsg), "Y");
    EXPECT_EQ(value(objdesc), "<Null>");
    EXPECT_EQ(value("SELECT flgdesc FROM Flags WHERE flgnum = 38"),
              "Current location of the player");
    EXPECT_EQ(value("SELECT flgdesc FROM Flags WHERE flgnum = 1000"), "<Null>");
    EXPECT_EQ(row(condact), QString(before101).replace("casubname=at", "casubname=At"));
    EXPECT_EQ(value("SELECT dbtreename FROM Databases WHERE dbnum = 2"), "Messages");
    const std::map<QString, int> expected = {
        {"Tables", 2}, {"Flags", 1}, {"condacts", 1}, {"Databases", 1}, {"System", 1}};
    EXPECT_EQ(changes(), expected);

    // Nothing left: the next opening only reads.
    const auto after = test::TableChecksums(path);
    EXPECT_TRUE(run().shown.empty());
    EXPECT_EQ(test::TableChecksums(path), after);
    // A new date with the same contents: one window, only the System row.
    setFileDate(ini, fileDate.addDays(1));
    EXPECT_EQ(run().shown, std::vector<QString>{"V-50"});
    auto expectedAgain = expected;
    expectedAgain["System"] = 2;
    EXPECT_EQ(changes(), expectedAgain);
}

// A condact and a command that the file describes take its values back in
// every column the refresh keeps in line. Their lines in the file:
//   101|Condition|AT|At|1|1|251|0|0|0||True|True|True|True
//   1|PLOT|Plot|plot|2|2|0|0|0|255|255|0|0|0|0||True|True|True
TEST_F(DefinitionsRefresh, ACondactAndACommandTakeTheFilesValuesInEveryRefreshedColumn) {
    fixtures::AdventureSpec story;
    story.execute("UPDATE condacts SET casubname = 'zz', camaxval1 = 99, camaxval2 = 99, PageNum = "
                  "99, htmlpage = 'zz', Vostry = 0, Zun = 0, Tivek = 0, PCZun = 0 WHERE canum = "
                  "101");
    story.execute("INSERT INTO Commands (conum, coname, ccsubname, cdsubname, PageNum, htmlpage, "
                  "Vostry, Zun, Tivek) VALUES (1, 'PLOT', 'zz', 'zz', 99, 'zz', 0, 0, 0)");
    write(story, QStringLiteral("1/1/2001 9:00:00 AM"));
    run();
    const std::vector<std::map<QString, QString>> condact = {{{"casubname", "At"},
                                                              {"camaxval1", "251"},
                                                              {"camaxval2", "0"},
                                                              {"pagenum", "0"},
                                                              {"htmlpage", ""},
                                                              {"vostry", "True"},
                                                              {"zun", "True"},
                                                              {"tivek", "True"},
                                                              {"pczun", "True"}}};
    EXPECT_EQ(rows("SELECT casubname, camaxval1, camaxval2, PageNum, htmlpage, Vostry, Zun, Tivek, "
                   "PCZun FROM condacts WHERE canum = 101"),
              condact);
    const std::vector<std::map<QString, QString>> command = {{{"ccsubname", "Plot"},
                                                              {"cdsubname", "plot"},
                                                              {"pagenum", "0"},
                                                              {"htmlpage", ""},
                                                              {"vostry", "True"},
                                                              {"zun", "True"},
                                                              {"tivek", "True"}}};
    EXPECT_EQ(rows("SELECT ccsubname, cdsubname, PageNum, htmlpage, Vostry, Zun, Tivek FROM "
                   "Commands WHERE conum = 1"),
              command);
}

TEST_F(DefinitionsRefresh, DescriptionsOfOlderDatabasesAreEscapedOnce) {
    struct Case {
        const char* name;
        QByteArray fileVersion;
        std::optional<QString> stored;
        bool converts;
    } cases[] = {
        {"2.1.0 meets 2.0.0", "2.1.0", "2.0.0", true},
        {"an empty stored version", "6.0.0", "", true},
        {"2.0.0 never converts", "2.0.0", "1.0.0", false},
        {"a Null stored version", "6.0.0", std::nullopt, false},
        {"10.0.0 is above 2.1.0", "6.0.0", "10.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        test::WriteAllBytes(ini, test::ReadAllBytes(test::kShippedDefinitions));
        editIni("ExportVersion=6.0.0\r\n", "ExportVersion=" + c.fileVersion + "\r\n");
        fixtures::AdventureSpec story;
        story.message(0, "a & b <c>");
        story.setValue("Locations", "locshortdesc", "locnum = 0", Variant::Null());
        story.setValue("Locations", "locdesc", "locnum = 0", Variant(QString("R&D")));
        story.setValue("System", "SysExportVersion", "1 = 1",
                       c.stored ? Variant(*c.stored) : Variant::Null());
        write(story, QStringLiteral("2001-01-01 00:00:00"));
        run();
        EXPECT_EQ(value("SELECT msgmsg FROM Messages WHERE msgnum = 0"),
                  c.converts ? "a &amp; b &lt;c&gt;" : "a & b <c>");
        EXPECT_EQ(value("SELECT locdesc FROM Locations WHERE locnum = 0"),
                  c.converts ? "R&amp;D" : "R&D");
        EXPECT_EQ(value("SELECT locshortdesc FROM Locations WHERE locnum = 0"), "<Null>");
        EXPECT_EQ(value("SELECT SysExportVersion FROM System"), QString(c.fileVersion));
        // A later change of the file's date does not convert again.
        setFileDate(ini, fileDate.addDays(1));
        run();
        EXPECT_EQ(value("SELECT msgmsg FROM Messages WHERE msgnum = 0"),
                  c.converts ? "a &amp; b &lt;c&gt;" : "a & b <c>");
    }
}

TEST_F(DefinitionsRefresh, TemplateFilesTheTableLacksAreImported) {
    for (const char* name : {"intro.tpl", "Else.tpl", "help.tpl", "O'Brien.TPL", "notes.txt"})
        test::WriteAllBytes(folder.file(name), "! a comment\r\nSAY  hello\r\n");
    fixtures::AdventureSpec story;
    story.execute("INSERT INTO Templates (TempName, Commands) VALUES ('HELP', 'old')");
    write(story, QStringLiteral("2001-01-01 00:00:00"));
    run();
    QStringList names;
    for (const auto& r : rows("SELECT TempName, Commands FROM Templates ORDER BY TempName"))
        names << r.at("tempname") + "=" + r.at("commands");
    EXPECT_EQ(names, (QStringList{"HELP=old", "intro=SAY hello", "O'Brien=SAY hello"}));
}

TEST_F(DefinitionsRefresh, AnAdventuresOwnTagNamesAreKept) {
    fixtures::AdventureSpec story;
    // The adventure's own name for the ink tag, and a value kind of its own.
    story.code(1).tag = QStringLiteral("colour");
    story.code(1).tagVal = QStringLiteral("CX");
    story.code(1).aceTag = QStringLiteral("col");
    // A code without a tag name, and a tag code the adventure lacks.
    story.code(2).tag.reset();
    story.code(2).tagParam.reset();
    story.execute("DELETE FROM Codes WHERE CodeNum = 3");
    write(story, QStringLiteral("2001-01-01 00:00:00"));
    const QString otherCodes =
        "SELECT * FROM Codes WHERE CodeNum NOT IN (1, 2, 3) ORDER BY CodeNum";
    const auto others = rows(otherCodes);
    run();
    auto tags = [&](int code) {
        const auto r = rows(QStringLiteral("SELECT * FROM Codes WHERE CodeNum = %1").arg(code));
        if (r.empty()) return QStringLiteral("<none>");
        return QStringList{r[0].at("vostrytag"), r[0].at("acetag"), r[0].at("vostrytagparam"),
                           r[0].at("vostrytagval")}
            .join('|');
    };
    EXPECT_EQ(tags(1), "colour|col|2|CX");
    EXPECT_EQ(tags(2), "ctab|ctab|0|");
    EXPECT_EQ(tags(3), "over|over|0|");
    // Font names aside, no other code changes.
    auto withoutFonts = [](std::vector<std::map<QString, QString>> r) {
        for (auto& row : r)
            row.erase("fontname");
        return r;
    };
    EXPECT_EQ(withoutFonts(rows(otherCodes)), withoutFonts(others));
}

// The file is read whole before the refresh: a section after the one it
// followed is read as well.
TEST_F(DefinitionsRefresh, ASectionOutOfItsOrderIsReadAsWell) {
    QByteArray bytes = test::ReadAllBytes(ini);
    const qsizetype codes = bytes.indexOf("::ZUNCODES\r\n");
    const qsizetype end = bytes.indexOf("::END\r\n", codes) + 7;
    const QByteArray section = bytes.mid(codes, end - codes);
    bytes.remove(codes, end - codes);
    bytes.insert(bytes.indexOf("::ZUNCONDACT\r\n"), section);
    test::WriteAllBytes(ini, bytes);
    fixtures::AdventureSpec story;
    story.setValue("Tables", "AllowAdd", "TableNum = 1", Variant(QString("N")));
    write(story, QStringLiteral("2001-01-01 00:00:00"));
    test::UpgradeHarness h(path);
    h.ctx().startUp.strIniPath = ini;
    EXPECT_EQ(test::ErrorOf([&] { DoDBCorrections(h.session(), path, true); }), 0);
    h.ctx().db.CloseDatabase();
    EXPECT_EQ(value("SELECT DISTINCT AllowAdd FROM Tables WHERE TableNum = 1"), "Y");
}

TEST_F(DefinitionsRefresh, TextsUsingTheAdventuresOwnTagPrintAsBefore) {
    fixtures::AdventureSpec story;
    story.code(1).tag = QStringLiteral("colour");
    story.location(0, "<colour=2>Hello");
    story.word("LAMP", 20, fixtures::WordType::Noun);
    story.object("A lamp.", "LAMP", "", 1);
    write(story, QStringLiteral("2001-01-01 00:00:00"));
    test::WindowHarness h;
    h.ctx().startUp.strIniPath = ini;
    h.Open(path);
    ASSERT_TRUE(h.window().engine().Loaded());
    EXPECT_EQ(value("SELECT SysIniDate FROM System"), "2026-03-07T14:05:09+01:00");
    // The colour the player sees on the text.
    const int at = h.Text().indexOf("Hello");
    ASSERT_GE(at, 0) << h.Text().toStdString();
    EXPECT_EQ(h.window().RichTextBox1->view()->FormatAt(at).foreground().color(),
              QColor(230, 0, 0)); // ink 2
}

// A line the file repeats is refreshed once: the refresh asks the database
// as often for a file that repeats a line a thousand times as for one that
// has it once.
TEST_F(DefinitionsRefresh, ARepeatedLineIsRefreshedOnce) {
    const QByteArray line = "1|PLOT|Plot|plot|2|2|0|0|0|255|255|0|0|0|0||True|True|True\r\n";
    auto statements = [&](int copies) {
        fixtures::AdventureSpec story;
        write(story, QStringLiteral("1/1/2001 9:00:00 AM"));
        test::WriteAllBytes(ini, test::ReadAllBytes(test::kShippedDefinitions));
        editIni("::ZUNCOMMANDS\r\n" + line, "::ZUNCOMMANDS\r\n" + line.repeated(copies));
        test::UpgradeHarness h(path);
        h.ctx().startUp.strIniPath = ini;
        DoDBCorrections(h.session(), path, true);
        const uint64_t count = h.ctx().db.cnAdv.StatementCount();
        h.ctx().db.CloseDatabase();
        QFile::remove(path);
        return count;
    };
    EXPECT_EQ(statements(1000), statements(1));
}
