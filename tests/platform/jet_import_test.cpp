// SPDX-License-Identifier: MIT
// The import of Jet 4 databases: the header and value decoding, what a file
// is judged to be, the conversion of every sample in the repository's Jet fixtures
// through the converter program, and the safety of the folder when a file
// is refused, damaged, or the converter dies.

#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/jet/jet_format.h"
#include "platform/jet/jet_import.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <thread>

using namespace vostry;
using namespace vostry::db;

namespace {

// On damaged files the converter gives up after a while without progress;
// the tests of damaged files wait 3 seconds rather than 15 for that.
class ShortStallLimit {
  public:
    ShortStallLimit() { qputenv("VOSTRY_JET_IMPORT_STALL_SECONDS", "3"); }
    ~ShortStallLimit() { qunsetenv("VOSTRY_JET_IMPORT_STALL_SECONDS"); }
};

// A writable copy of a sample (tests never change the samples themselves).
QString copySample(const test::TempFolder& folder, const QString& sample, const QString& as) {
    const QString target = folder.file(as);
    test::WriteAllBytes(target, test::ReadAllBytes(test::JetSample(sample)));
    return target;
}

// The names and contents of everything in a folder.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> out;
    for (const QFileInfo& fi :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out[fi.fileName()] = fi.isDir()
                                 ? QByteArray("<dir>")
                                 : QCryptographicHash::hash(test::ReadAllBytes(fi.filePath()),
                                                            QCryptographicHash::Sha256);
    return out;
}

QStringList names(const std::map<QString, QByteArray>& snap) {
    QStringList out;
    for (const auto& [name, hash] : snap)
        out << name;
    return out;
}

// A failed conversion that says nothing about the file: the converter could
// not run here (a sanitizer's report, no start), or the disk or the folder
// refused what it wrote.
bool failedForAnotherReason(const QString& error) {
    static const char* const causes[] = {"Sanitizer",
                                         "Failed to mmap",
                                         "==ERROR",
                                         "could not be started",
                                         "the converter failed (code",
                                         "took longer than",
                                         "could not be written",
                                         "left no converted file",
                                         "could not be kept",
                                         "could not be put in its place",
                                         "its folder cannot be written",
                                         "is missing"};
    for (const char* cause : causes)
        if (error.contains(QLatin1String(cause))) return true;
    return false;
}

// Every row of a table (in the order of `order`) as values.
std::vector<std::vector<Variant>> rowsOf(Connection& cn, const QString& table,
                                         const QString& order = QString()) {
    Recordset rs;
    rs.Open(QStringLiteral("SELECT * FROM %1%2")
                .arg(SqlName(table), order.isEmpty() ? QString() : " ORDER BY " + order),
            cn, CursorType::Static, LockType::ReadOnly);
    std::vector<std::vector<Variant>> rows;
    while (!rs.Eof()) {
        std::vector<Variant> row;
        for (int i = 0; i < rs.FieldCount(); ++i)
            row.push_back(rs.Fields(i).Value());
        rows.push_back(std::move(row));
        rs.MoveNext();
    }
    return rows;
}

// A CSV field and whether it was quoted: the independent reader quotes every
// text (the empty one too) and leaves Null as nothing.
struct CsvField {
    QString text;
    bool quoted = false;
};

std::vector<std::vector<CsvField>> readCsv(const QString& path) {
    const QString s = QString::fromUtf8(test::ReadAllBytes(path));
    std::vector<std::vector<CsvField>> rows(1);
    CsvField field;
    bool inQuotes = false;
    auto endField = [&] {
        rows.back().push_back(field);
        field = CsvField();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (inQuotes) {
            if (c == u'"' && i + 1 < s.size() && s[i + 1] == u'"')
                field.text += u'"', ++i;
            else if (c == u'"')
                inQuotes = false;
            else
                field.text += c;
        } else if (c == u'"') {
            inQuotes = true;
            field.quoted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n') {
            endField();
            rows.emplace_back();
        } else if (c != u'\r') {
            field.text += c;
        }
    }
    if (!field.text.isEmpty() || field.quoted || !rows.back().empty()) endField();
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

Variant textOrNull(const CsvField& f) {
    return f.quoted ? Variant::FromString(f.text) : Variant::Null();
}

// "12.3456" as currency units of 1/10000, exactly.
int64_t scaledCurrency(const QString& text) {
    QString s = text;
    const int dot = s.indexOf(u'.');
    QString decimals = dot < 0 ? QString() : s.mid(dot + 1);
    if (dot >= 0) s.truncate(dot);
    decimals = decimals.leftJustified(4, u'0');
    const bool negative = s.startsWith(u'-');
    const QString digits = (negative ? s.mid(1) : s) + decimals;
    const uint64_t magnitude = digits.toULongLong();
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

QString dateText(const Variant& v) {
    const double serial = v.DateSerial();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(std::llround(serial * 86400000.0))
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString noDashes(QString s) {
    return s.remove(u'-');
}

} // namespace

// ---- the header and the stored forms of values ----

TEST(JetFormat, ReadsTheVersionAndTheStoredPasswordFromTheHeader) {
    REQUIRE_SAMPLE_FILES();
    const struct {
        const char* file;
        bool ace;
        int version;
        const char* password;
    } cases[] = {
        {"v2000-with-password.mdb", false, 1, "password"},
        {"v2003-with-password.mdb", false, 1, "password"},
        {"v2000-no-password.mdb", false, 1, ""},
        {"memo-ole-edge-cases.mdb", false, 1, "Geheim-42"},
        {"adventures/lighthouse.zvd", false, 1, "Kp7-Lamp-Room"},
        {"unicode-compression-v2003.mdb", false, 1, ""},
        {"jet3-v1997.mdb", false, 0, ""},
        {"ace-v2007.accdb", true, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto h = jet::ParseJetHeader(test::ReadAllBytes(test::JetSample(c.file)).left(4096));
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->ace, c.ace);
        EXPECT_EQ(h->version, c.version);
        EXPECT_EQ(h->password, QString::fromUtf8(c.password));
        EXPECT_EQ(h->hasPassword, *c.password != 0);
        if (!c.ace) {
            EXPECT_EQ(h->dbKey, 0u); // none of the samples is encrypted
        }
    }
    EXPECT_FALSE(jet::ParseJetHeader(QByteArray(4096, 'x')).has_value());
    EXPECT_FALSE(
        jet::ParseJetHeader(test::ReadAllBytes(test::JetSample("v2000-no-password.mdb")).left(0x90))
            .has_value());
}

TEST(JetFormat, DecodesStoredValues) {
    // Text: plain UTF-16LE; "compressed" runs of one byte per character that
    // a zero byte switches to two-byte runs and back.
    EXPECT_EQ(jet::DecodeText(QByteArray::fromHex("41000a043000")), QString::fromUtf8("AЊ0"));
    EXPECT_EQ(jet::DecodeText(QByteArray::fromHex("fffe416263")), "Abc");
    EXPECT_EQ(jet::DecodeText(QByteArray::fromHex("fffe41003a04425700435a")),
              QString::fromUtf8("Aк坂CZ"));
    EXPECT_EQ(jet::DecodeText(QByteArray::fromHex("fffee4")), QString::fromUtf8("ä"));
    EXPECT_EQ(jet::DecodeText(QByteArray()), "");
    EXPECT_EQ(jet::DecodeText(QByteArray::fromHex("fffe")), "");
    // A stray odd byte at the end is dropped, never read past.
    EXPECT_EQ(jet::DecodeText(QByteArray::fromHex("410042")), "A");

    // Straight to UTF-8: the same text as DecodeText gives, in every kind of
    // run, or -1 where a surrogate asks for the slower path.
    const struct {
        const char* hex;
        const char* utf8; // nullptr: -1
    } utf8Cases[] = {
        {"", ""},
        {"fffe", ""},
        {"fffe416263", "Abc"},
        {"fffee4ff7f", "\xc3\xa4\xc3\xbf\x7f"},
        {"fffe41003a04425700435a", "A\xd0\xba\xe5\x9d\x82"
                                   "CZ"},
        {"fffe4100ff", "A"}, // a cut two-byte run
        {"41000a0430000008ffff", "A\xd0\x8a"
                                 "0\xe0\xa0\x80\xef\xbf\xbf"},
        {"410042", "A"},           // an odd byte at the end
        {"3dd8a9de", nullptr},     // a surrogate pair
        {"fffe41003dd8", nullptr}, // a lone surrogate
        // Longer texts, taken several bytes at a time while they are ASCII:
        // what ends such a stretch may come at any place in it.
        {"fffe4142434445464748494a4b4c4d4e4f5051525354", "ABCDEFGHIJKLMNOPQRST"},
        {"fffe41424344454647484950e45152", "ABCDEFGHIP\xc3\xa4QR"},
        {"fffe41424344454647484900"
         "3a04",
         "ABCDEFGHI\xd0\xba"},
        {"fffe414243444546474800"
         "3a04",
         "ABCDEFGH\xd0\xba"},
        {"4100420043004400450046004700480049004a", "ABCDEFGHI"},
        {"41004200430044004500e400470048004900", "ABCDE\xc3\xa4GHI"},
        {"410042004300440045004600470048003a04", "ABCDEFGH\xd0\xba"},
        {"41004200430044003dd8a9de", nullptr},
        {"fffe414243444546474849e44b4c4d4e4f505152535455", "ABCDEFGHI\xc3\xa4KLMNOPQRSTU"},
        {"fffe414243444546474849004b00", "ABCDEFGHIK"},
        {"fffe41e443", "A\xc3\xa4"
                       "C"},
        {"fffe414243e4", "ABC\xc3\xa4"},
        {"fffee4414243", "\xc3\xa4"
                         "ABC"},
        {"fffe414243444546e4", "ABCDEF\xc3\xa4"},
        {"4100420043004400450046004700", "ABCDEFG"},
        {"410042004300440045004600e400", "ABCDEF\xc3\xa4"},
        {"41004200430044004500e4004700480049004a004b004c00", "ABCDE\xc3\xa4"
                                                             "GHIJKL"},
        {"4100420043004400e40046004700480049", "ABCD\xc3\xa4"
                                               "FGH"},
        {"fffe41424344e44647484950", "ABCD\xc3\xa4"
                                     "FGHIP"},
        {"fffe41420043004400", "ABCD"},
    };
    for (const auto& c : utf8Cases) {
        SCOPED_TRACE(c.hex);
        const QByteArray stored = QByteArray::fromHex(c.hex);
        QByteArray out(2 * stored.size(), '\0');
        const qsizetype n = jet::DecodeTextToUtf8(stored, out.data());
        if (!c.utf8) {
            EXPECT_EQ(n, -1);
            continue;
        }
        ASSERT_GE(n, 0);
        EXPECT_EQ(out.left(n), QByteArray(c.utf8));
        EXPECT_EQ(out.left(n), jet::DecodeText(stored).toUtf8());
    }

    // Decimal: sign byte, then four little-endian words, most significant first.
    QByteArray dec(17, '\0');
    dec[13] = char(0x39), dec[14] = char(0x30); // 12345 in the least significant word
    EXPECT_EQ(jet::DecodeDecimal(dec, 2), "123.45");
    EXPECT_EQ(jet::DecodeDecimal(dec, 0), "12345");
    EXPECT_EQ(jet::DecodeDecimal(dec, 7), "0.0012345");
    dec[0] = char(0x80);
    dec[1] = char(0x01); // 2^96 added
    EXPECT_EQ(jet::DecodeDecimal(dec, 0), "-79228162514264337593543962681");

    EXPECT_EQ(jet::FormatGuid(QByteArray::fromHex("78563412bc9af0de123456789abcdef0")),
              "{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    EXPECT_EQ(jet::ReadInt64(QByteArray::fromHex("0000000000000080").constData()), INT64_MIN);
    EXPECT_EQ(jet::ReadInt16(QByteArray::fromHex("feff").constData()), -2);
}

// ---- what a file is ----

TEST(JetFileKind, TellsWhatAFileIsAndWhyItCannotBeOpened) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString ours = folder.file("ours.zvd");
    Connection::CreateFile(ours, "x");
    const QString foreign = folder.file("foreign.zvd");
    {
        sqlite3* db = nullptr;
        sqlite3_open(foreign.toUtf8().constData(), &db);
        sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    test::WriteAllBytes(folder.file("empty.zvd"), QByteArray());
    test::WriteAllBytes(folder.file("random.zvd"), QByteArray(5000, char(0x5A)));
    QDir(folder.path()).mkdir("folder.zvd");

    const struct {
        QString path;
        jet::FileKind kind;
        const char* message; // a part of the refusal
    } cases[] = {
        {ours, jet::FileKind::Ours, ""},
        {test::JetSample("v2000-with-password.mdb"), jet::FileKind::Jet4, ""},
        {test::JetSample("jet3-v1997.mdb"), jet::FileKind::Jet3,
         "'jet3-v1997.mdb' is a Jet 3 database (the 1997 format). Only Jet 4 databases"},
        {test::JetSample("ace-v2007.accdb"), jet::FileKind::Ace,
         "'ace-v2007.accdb' is an ACE database (the 2007 format or later)"},
        {foreign, jet::FileKind::ForeignSqlite,
         "'foreign.zvd' is an SQLite database, but not an adventure database"},
        {folder.file("empty.zvd"), jet::FileKind::Empty, "'empty.zvd' is empty (0 bytes)"},
        {folder.file("random.zvd"), jet::FileKind::Unknown,
         "'random.zvd' is not an adventure database"},
        {folder.file("folder.zvd"), jet::FileKind::Folder, "'folder.zvd' is a folder"},
        {folder.file("none.zvd"), jet::FileKind::Missing, "Could not find file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(jet::DetectFileKind(c.path), c.kind);
        const QString message = jet::DescribeUnopenable(c.path, c.kind);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_EQ(message.isEmpty(), *c.message == 0);
    }
}

// A file the player may not read is refused for that reason, naming the
// file and what to do about it. Permissions do not bind the superuser.
TEST(JetImport, AFileThePlayerMayNotReadIsRefusedSayingWhyAndWhatToDo) {
    if (!test::AsOrdinaryUser()) return;
    test::TempFolder folder;
    const QString path = folder.file("locked.zvd");
    test::WriteAllBytes(path, QByteArray(5000, char(0x5A)));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    EXPECT_EQ(jet::DetectFileKind(path), jet::FileKind::Forbidden);
    QString error;
    EXPECT_FALSE(jet::ImportJetIfNeeded(path, &error));
    EXPECT_EQ(error, "'locked.zvd' cannot be read: permission is denied for '" + path +
                         "'. Ask the file's owner to let you read it, or open a copy of it "
                         "that you can read.");
}

// ---- converting the samples ----

TEST(JetImport, MemoAndOleEdgeCasesMatchTheIndependentReader) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = copySample(folder, "memo-ole-edge-cases.mdb", "edge.zvd");
    const QByteArray original = test::ReadAllBytes(path);
    QString error;
    ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // The original is kept byte for byte beside the converted file.
    EXPECT_EQ(test::ReadAllBytes(path + ".jet4"), original);
    EXPECT_EQ(names(snapshot(folder.path())), QStringList({"edge.zvd", "edge.zvd.jet4"}));
    EXPECT_EQ(jet::DetectFileKind(path), jet::FileKind::Ours);

    // The converted file carries an empty password until the engine re-keys it.
    Connection cn;
    cn.Open(path, QString());
    EXPECT_EQ(cn.TableNames(), std::vector<QString>({"Rooms", "Media"}));
    const std::vector<ColumnDef> roomColumns = {
        {"ID", JetType::Integer, 0, false},         {"Name", JetType::VarWChar, 50, false},
        {"Descr", JetType::LongVarWChar, 0, false}, {"DescrC", JetType::LongVarWChar, 0, false},
        {"Visits", JetType::SmallInt, 0, false},    {"Flags", JetType::UnsignedTinyInt, 0, false},
        {"Dark", JetType::Boolean, 0, false},       {"Created", JetType::Date, 0, false},
        {"Weight", JetType::Double, 0, false},      {"Price", JetType::Currency, 0, false},
        {"Ratio", JetType::Single, 0, false},       {"Guid", JetType::Guid, 0, false},
    };
    EXPECT_EQ(cn.Columns("Rooms"), roomColumns);
    EXPECT_EQ(cn.Columns("Media"),
              std::vector<ColumnDef>({{"ID", JetType::Integer, 0, false},
                                      {"Name", JetType::VarWChar, 100, false},
                                      {"Data", JetType::LongVarBinary, 0, true}}));

    const auto rooms = rowsOf(cn, "Rooms");
    const auto expectedRooms =
        readCsv(test::SampleFilesDir() + "/jet/expected/memo-ole-edge-cases.Rooms.csv");
    ASSERT_EQ(expectedRooms.size(), rooms.size() + 1);
    const QStringList header = [&] {
        QStringList h;
        for (const auto& f : expectedRooms[0])
            h << f.text;
        return h;
    }();
    ASSERT_EQ(header, QStringList({"ID", "Name", "Descr", "Visits", "Flags", "Dark", "Created",
                                   "Weight", "Price", "Ratio", "Guid"}));
    auto column = [&](const char* name) {
        for (size_t i = 0; i < roomColumns.size(); ++i)
            if (roomColumns[i].name == QLatin1String(name)) return i;
        return size_t(0);
    };
    for (size_t r = 0; r < rooms.size(); ++r) {
        SCOPED_TRACE(r);
        const auto& e = expectedRooms[r + 1];
        const auto& got = rooms[r];
        auto at = [&](const char* name) { return got[column(name)]; };
        EXPECT_EQ(at("ID"), Variant::FromLong(e[0].text.toInt()));
        // Row 3's Name is the empty text: its null-mask bit says "present"
        // with 0 bytes, which this import keeps apart from Null (the
        // independent reader writes no quotes for it).
        if (r == 2)
            EXPECT_EQ(at("Name"), Variant::FromString(""));
        else
            EXPECT_EQ(at("Name"), textOrNull(e[1]));
        EXPECT_EQ(at("Descr"), textOrNull(e[2]));
        EXPECT_EQ(at("Visits"), e[3].text.isEmpty() ? Variant::Null()
                                                    : Variant::FromInteger(e[3].text.toShort()));
        EXPECT_EQ(at("Flags"), e[4].text.isEmpty()
                                   ? Variant::Null()
                                   : Variant::FromByte(static_cast<uint8_t>(e[4].text.toInt())));
        EXPECT_EQ(at("Dark"), Variant::FromBool(e[5].text == "1"));
        if (e[6].quoted)
            EXPECT_EQ(dateText(at("Created")), e[6].text);
        else
            EXPECT_TRUE(at("Created").IsNull());
        EXPECT_EQ(at("Weight"), e[7].text.isEmpty() ? Variant::Null()
                                                    : Variant::FromDouble(e[7].text.toDouble()));
        EXPECT_EQ(at("Price"), e[8].text.isEmpty()
                                   ? Variant::Null()
                                   : Variant::FromCurrency(scaledCurrency(e[8].text)));
        EXPECT_EQ(at("Ratio"),
                  e[9].text.isEmpty() ? Variant::Null() : Variant::FromSingle(e[9].text.toFloat()));
        // The independent reader writes GUIDs as 8-4-4-16; ours is the usual
        // 8-4-4-4-12 form of the same 32 digits.
        if (e[10].quoted)
            EXPECT_EQ(noDashes(at("Guid").CStr()), noDashes(e[10].text));
        else
            EXPECT_TRUE(at("Guid").IsNull());
    }
    // The 70,000-character memos whole, in both memo columns; the empty memo
    // stays empty, the Null one Null.
    EXPECT_EQ(rooms[0][column("Descr")].CStr().size(), 70000);
    EXPECT_EQ(rooms[0][column("DescrC")], rooms[0][column("Descr")]);
    EXPECT_EQ(rooms[1][column("DescrC")].CStr(),
              QString::fromUtf8("mixed ASCII then 日本語 then ASCII again ελληνικά end"));
    EXPECT_EQ(rooms[2][column("DescrC")], Variant::FromString(""));

    const auto media = rowsOf(cn, "Media");
    const auto expectedMedia =
        readCsv(test::SampleFilesDir() + "/jet/expected/memo-ole-edge-cases.Media.hex.csv");
    ASSERT_EQ(expectedMedia.size(), media.size() + 1);
    for (size_t r = 0; r < media.size(); ++r) {
        SCOPED_TRACE(r);
        const auto& e = expectedMedia[r + 1];
        EXPECT_EQ(media[r][0], Variant::FromLong(e[0].text.toInt()));
        EXPECT_EQ(media[r][1], textOrNull(e[1]));
        EXPECT_EQ(media[r][2], e[2].quoted
                                   ? Variant::FromBytes(QByteArray::fromHex(e[2].text.toLatin1()))
                                   : Variant::Null());
    }
    EXPECT_EQ(media[1][2].Bytes().size(), 100000);
    EXPECT_EQ(media[2][2], Variant::FromBytes(QByteArray()));
}

TEST(JetImport, EverySampleImportsWithItsTablesAndRows) {
    REQUIRE_SAMPLE_FILES();
    const struct {
        const char* file;
        std::vector<std::pair<QString, int>> tables;
    } cases[] = {
        {"v2000-with-password.mdb", {{"Table1", 3}}},
        {"v2003-with-password.mdb", {{"Table1", 3}}},
        {"v2000-no-password.mdb", {{"Table1", 3}}},
        {"test2-v2000.mdb", {{"MSP_PROJECTS", 1}}},
        {"unicode-compression-v2003.mdb", {{"Table", 8}}},
        {"overflow-rows-v2000.mdb", {{"Table1", 7}}},
        {"all-scalar-types-v2000.mdb",
         {{"Table1", 2}, {"Table2", 0}, {"Table3", 0}, {"Table4", 0}}},
        {"memo-ole-edge-cases.mdb", {{"Rooms", 3}, {"Media", 4}}},
    };
    std::map<QString, std::vector<std::vector<Variant>>> table1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TempFolder folder;
        const QString path = copySample(folder, c.file, "sample.zvd");
        QString error;
        ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error)) << error.toStdString();
        Connection cn;
        cn.Open(path, QString());
        std::vector<std::pair<QString, int>> tables;
        for (const QString& t : cn.TableNames())
            tables.emplace_back(t, static_cast<int>(rowsOf(cn, t).size()));
        EXPECT_EQ(tables, c.tables);
        if (c.tables[0].first == "Table1") table1[c.file] = rowsOf(cn, "Table1");
    }
    // The password-protected files hold what their unprotected twin holds.
    EXPECT_EQ(table1["v2000-with-password.mdb"], table1["v2000-no-password.mdb"]);
    EXPECT_EQ(table1["v2003-with-password.mdb"], table1["v2000-no-password.mdb"]);
    EXPECT_EQ(table1["v2000-no-password.mdb"].size(), 3u);
    // Rows keep the primary key's order ("a" before "abcdefg", stored the
    // other way round); a table without a key keeps the physical order,
    // rows moved to overflow pages included.
    const auto& scalars = table1["all-scalar-types-v2000.mdb"];
    ASSERT_EQ(scalars.size(), 2u);
    EXPECT_EQ(scalars[0][0], Variant("a"));
    EXPECT_EQ(scalars[1][0], Variant("abcdefg"));
    EXPECT_EQ(scalars[1][2], Variant::FromByte(2));
    EXPECT_EQ(scalars[1][3], Variant::FromInteger(222));
    EXPECT_EQ(scalars[1][4], Variant::FromLong(333333333));
    EXPECT_EQ(scalars[1][8], Variant::FromBool(true));
    QStringList firstColumns;
    for (const auto& row : table1["overflow-rows-v2000.mdb"])
        firstColumns << (row[0].IsNull() ? QString("-") : row[0].CStr()) + "/" +
                            (row[1].IsNull() ? QString("-") : row[1].CStr());
    EXPECT_EQ(firstColumns, QStringList({"row1col1/-", "row2col1/row2col3", "row4col1/row4col2",
                                         "-/row6col2", "row7col1/-", "-/row3col3", "-/row5col2"}));
}

TEST(JetImport, RowsStoredOutOfKeyOrderArePutInKeyOrder) {
    REQUIRE_SAMPLE_FILES();
    // The lighthouse with the first and the third row of every data page
    // trading their first four bytes, which in Locations hold its numeric
    // key: its rows then lie out of key order, each with another's key.
    QByteArray bytes = test::ReadAllBytes(test::JetSample("adventures/lighthouse.zvd"));
    const auto offset = [&](qsizetype page, int row) {
        return static_cast<uint16_t>(jet::ReadInt16(bytes.constData() + page + 14 + 2 * row));
    };
    for (qsizetype page = 0; page + 4096 <= bytes.size(); page += 4096) {
        if (bytes[page] != 0x01 || jet::ReadInt16(bytes.constData() + page + 12) < 3) continue;
        if ((offset(page, 0) | offset(page, 2)) & 0xC000) continue; // deleted or moved
        const qsizetype first = page + (offset(page, 0) & 0x1FFF) + 2;
        const qsizetype third = page + (offset(page, 2) & 0x1FFF) + 2;
        const QByteArray key = bytes.mid(first, 4);
        bytes.replace(first, 4, bytes.mid(third, 4));
        bytes.replace(third, 4, key);
    }
    test::TempFolder folder;
    const QString path = folder.file("swapped.zvd");
    test::WriteAllBytes(path, bytes);
    QString error;
    ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error)) << error.toStdString();
    Connection cn;
    cn.Open(path, QString());
    const auto rows = rowsOf(cn, "Locations");
    ASSERT_GE(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i][0], Variant::FromLong(static_cast<int32_t>(i)));
    // The first and the third location traded places with their keys.
    EXPECT_TRUE(rows[0][1].CStr().startsWith("You are in the round hall"));
    EXPECT_TRUE(rows[1][1].CStr().startsWith("You are on a narrow cliff path"));
    EXPECT_TRUE(rows[2][1].CStr().startsWith("You are on a shingle beach"));
}

// The lighthouse with the usage map of every table that has data pages
// made a map of bitmap pages, as big tables have: one bitmap page, added
// at the end, marks the table's data pages, the map's other slots empty.
QByteArray withBitmapPageMaps(QByteArray bytes) {
    constexpr qsizetype kPage = 4096;
    auto int32At = [&](qsizetype at) {
        return static_cast<uint32_t>(jet::ReadInt32(bytes.constData() + at));
    };
    std::map<uint32_t, std::vector<uint32_t>> dataPages; // by table definition page
    for (qsizetype p = 1; p < bytes.size() / kPage; ++p)
        if (bytes[p * kPage] == 0x01)
            dataPages[int32At(p * kPage + 4)].push_back(static_cast<uint32_t>(p));
    for (const auto& [definition, pages] : dataPages) {
        if (qsizetype(definition + 1) * kPage > bytes.size() || bytes[definition * kPage] != 0x02)
            continue;
        const uint32_t pointer = int32At(definition * kPage + 55);
        const qsizetype mapPage = qsizetype(pointer >> 8) * kPage;
        const int row = pointer & 0xFF;
        auto offset = [&](int r) {
            return static_cast<uint16_t>(jet::ReadInt16(bytes.constData() + mapPage + 14 + 2 * r)) &
                   0x1FFF;
        };
        const qsizetype start = mapPage + offset(row);
        const qsizetype end = mapPage + (row == 0 ? kPage : offset(row - 1));
        QByteArray bitmap(kPage, '\0');
        bitmap[0] = 0x05;
        bitmap[1] = 0x01;
        for (uint32_t p : pages)
            bitmap[4 + p / 8] = static_cast<char>(bitmap[4 + p / 8] | (1 << (p % 8)));
        const auto at = static_cast<uint32_t>(bytes.size() / kPage);
        bytes += bitmap;
        bytes[start] = 0x01;
        for (int i = 0; i < 4; ++i)
            bytes[start + 1 + i] = static_cast<char>(at >> (8 * i));
        for (qsizetype i = start + 5; i < end; ++i)
            bytes[i] = 0;
    }
    return bytes;
}

TEST(JetImport, AMapOfBitmapPagesGivesTheRowsOfTheMapItReplaces) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString original = copySample(folder, "adventures/lighthouse.zvd", "original.zvd");
    const QString bitmaps = folder.file("bitmaps.zvd");
    test::WriteAllBytes(bitmaps, withBitmapPageMaps(test::ReadAllBytes(original)));
    std::map<QString, std::vector<std::vector<Variant>>> tables[2];
    size_t rows = 0;
    for (int i = 0; i < 2; ++i) {
        QString error;
        ASSERT_TRUE(jet::ImportJetIfNeeded(i == 0 ? original : bitmaps, &error))
            << error.toStdString();
        Connection cn;
        cn.Open(i == 0 ? original : bitmaps, QString());
        for (const QString& t : cn.TableNames()) {
            tables[i][t] = rowsOf(cn, t);
            if (i == 0) rows += tables[i][t].size();
        }
    }
    EXPECT_EQ(rows, 1962u);
    EXPECT_TRUE(tables[0] == tables[1]);
}

TEST(JetImport, CompressedUnicodeTextsAreExact) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = copySample(folder, "unicode-compression-v2003.mdb", "unicode.zvd");
    QString error;
    ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error)) << error.toStdString();
    Connection cn;
    cn.Open(path, QString());
    QString every;
    for (int c = 1; c <= 255; ++c)
        every += QChar(c);
    const QStringList expected = {
        "only ascii chars",
        QString::fromUtf8("ääkkösiä"),
        QString::fromUtf8("Мир"),
        // Polytonic Greek (U+1F79 and U+1F7B, not their look-alikes U+03CC
        // and U+03CD) and Japanese, in two-byte runs.
        QString::fromUtf16(u"\u03F0\u03B1\u1F76 \u03C4\u1F79\u03C4' \u1F10\u03B3\u1F7C "
                           u"\u039A\u1F7B\u03F0\u03BB\u03C9\u03C0\u03B1"),
        QString::fromUtf8("漢字仮名交じり文"),
        // Control characters survive too.
        QString::fromUtf16(u"3L9\u001D52\u0002_AB(\u00A5\u0005!!V"),
        QString::fromUtf8("ümlaut"),
        every,
    };
    QStringList texts;
    for (const auto& row : rowsOf(cn, "Table"))
        texts << row[1].CStr();
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(cn.Column("Table", "Unicode"), ColumnDef({"Unicode", JetType::VarWChar, 255, true}));
}

TEST(JetImport, KeepsTheOriginalUnderAFreeNameAndImportsOnlyOnce) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = copySample(folder, "v2003-with-password.mdb", "castle.zvd");
    const QByteArray original = test::ReadAllBytes(path);
    test::WriteAllBytes(path + ".jet4", "someone else's file");
    QString error;
    ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error)) << error.toStdString();
    EXPECT_EQ(test::ReadAllBytes(path + ".jet4"), QByteArray("someone else's file"));
    EXPECT_EQ(test::ReadAllBytes(path + ".jet4.1"), original);
    const auto after = snapshot(folder.path());
    EXPECT_EQ(names(after), QStringList({"castle.zvd", "castle.zvd.jet4", "castle.zvd.jet4.1"}));
    // A second open finds our format and imports nothing.
    ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error));
    EXPECT_EQ(snapshot(folder.path()), after);
}

// ---- refusals and failures leave the folder as it was ----

TEST(JetImport, RefusesWhatIsNotJet4AndChangesNothing) {
    REQUIRE_SAMPLE_FILES();
    const struct {
        const char* sample; // or nullptr: the bytes below
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"jet3-v1997.mdb", {}, "'old.zvd' is a Jet 3 database (the 1997 format)."},
        {"ace-v2007.accdb", {}, "'old.zvd' is an ACE database (the 2007 format or later)."},
        {nullptr, QByteArray(100000, char(0xA5)), "'old.zvd' is not an adventure database"},
        {nullptr, QByteArray(), "'old.zvd' is empty (0 bytes)"},
        // A Jet 4 file cut short: the converter says so.
        {nullptr, test::ReadAllBytes(test::JetSample("v2000-no-password.mdb")).left(10000),
         "'old.zvd' is a Jet 4 database that could not be converted to this engine's format: it "
         "is cut short (10000 bytes is not a whole number of pages). The file was left as it "
         "was."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::TempFolder folder;
        const QString path = folder.file("old.zvd");
        if (c.sample)
            copySample(folder, c.sample, "old.zvd");
        else
            test::WriteAllBytes(path, c.bytes);
        const auto before = snapshot(folder.path());
        QString error;
        EXPECT_FALSE(jet::ImportJetIfNeeded(path, &error));
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.message))) << error.toStdString();
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

TEST(JetImport, TruncatedCopiesOfEachSampleAreRefusedWithoutAPartialFile) {
    REQUIRE_SAMPLE_FILES();
    ShortStallLimit stall;
    const char* samples[] = {"v2000-with-password.mdb",       "v2003-with-password.mdb",
                             "v2000-no-password.mdb",         "test2-v2000.mdb",
                             "unicode-compression-v2003.mdb", "overflow-rows-v2000.mdb",
                             "all-scalar-types-v2000.mdb",    "memo-ole-edge-cases.mdb",
                             "adventures/lighthouse.zvd"};
    for (const char* sample : samples) {
        const QByteArray full = test::ReadAllBytes(test::JetSample(sample));
        // Cut inside the header, after the first page, in the middle, one
        // page short; and a whole number of pages cut from the catalog on.
        for (qsizetype size :
             {qsizetype(0x15), qsizetype(0x97), qsizetype(4096), qsizetype(3 * 4096),
              full.size() / 2, full.size() - 4096, full.size() - 1}) {
            SCOPED_TRACE(std::string(sample) + " cut at " + std::to_string(size));
            test::TempFolder folder;
            const QString path = folder.file("cut.zvd");
            test::WriteAllBytes(path, full.left(size));
            const auto before = snapshot(folder.path());
            QString error;
            const bool imported = jet::ImportJetIfNeeded(path, &error);
            if (imported) {
                // Only a cut that leaves every row readable may import.
                EXPECT_EQ(size % 4096, 0);
                EXPECT_EQ(test::ReadAllBytes(path + ".jet4"), full.left(size));
                continue;
            }
            EXPECT_TRUE(error.startsWith("'cut.zvd' is")) << error.toStdString();
            EXPECT_EQ(snapshot(folder.path()), before);
        }
    }
}

// A few thousand mutated copies of the samples: the converter may refuse,
// fail or crash on them, the engine only ever sees an error and the folder
// holds exactly what it held, or the conversion is complete and opens.
TEST(JetImport, MutatedCopiesNeverCrashTheEngineNorLeaveAPartialFile) {
    REQUIRE_SAMPLE_FILES();
    ShortStallLimit stall;
    const char* samples[] = {"v2000-with-password.mdb",       "v2003-with-password.mdb",
                             "v2000-no-password.mdb",         "test2-v2000.mdb",
                             "unicode-compression-v2003.mdb", "overflow-rows-v2000.mdb",
                             "memo-ole-edge-cases.mdb",       "adventures/lighthouse.zvd"};
    // Flips go where a reader is most easily led astray: page 0, the table
    // definitions and usage maps, and the row tables at the start of data
    // pages; the rest anywhere in a page that is in use.
    struct Sample {
        QByteArray bytes;
        std::vector<int> structural; // table definitions, usage maps
        std::vector<int> data;       // data pages
        std::vector<int> used;       // every page that is not all zero
    };
    std::vector<Sample> inputs;
    for (const char* s : samples) {
        Sample in{test::ReadAllBytes(test::JetSample(s)), {}, {}, {}};
        for (int p = 0; p * 4096 < in.bytes.size(); ++p) {
            const QByteArray page = in.bytes.mid(p * 4096, 4096);
            if (page.count('\0') == 4096) continue;
            in.used.push_back(p);
            if (page[0] == 0x02 || page[0] == 0x05) in.structural.push_back(p);
            if (page[0] == 0x01) in.data.push_back(p);
        }
        inputs.push_back(std::move(in));
    }
    // Each mutation runs the converter once (about 0.1 s): 150 per thread
    // keeps the test within a minute; VOSTRY_JET_FUZZ_COUNT asks for more.
    const int threads = std::max(2, std::min(8, QThread::idealThreadCount()));
    const int total = qEnvironmentVariableIntValue("VOSTRY_JET_FUZZ_COUNT") > 0
                          ? qEnvironmentVariableIntValue("VOSTRY_JET_FUZZ_COUNT")
                          : 150 * threads;
    // The samples as they are convert: otherwise the converter cannot run
    // here at all (a sanitizer build under the converter's memory cap did
    // not start once), and every mutation would "fail" without testing it.
    for (std::size_t s = 0; s < inputs.size(); ++s) {
        test::TempFolder folder;
        const QString path = folder.file("whole.zvd");
        test::WriteAllBytes(path, inputs[s].bytes);
        QString error;
        ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error))
            << samples[s] << " as it is does not convert: " << error.toStdString();
    }
    std::atomic<int> notAboutTheFile{0};
    std::atomic<int> next{0};
    std::mutex lock;
    struct Outcome {
        int count = 0;
        QString example;
    };
    std::map<QString, Outcome> outcomes;
    std::vector<std::string> faults;
    auto worker = [&] {
        for (int i = next++; i < total; i = next++) {
            // Each mutation is reproducible from its number.
            QRandomGenerator rng(static_cast<quint32>(0x4A455434 + i));
            const Sample& in = inputs[rng.bounded(static_cast<int>(inputs.size()))];
            auto pick = [&](const std::vector<int>& pages) {
                const auto& from = pages.empty() ? in.used : pages;
                return from[rng.bounded(static_cast<int>(from.size()))];
            };
            QByteArray bytes = in.bytes;
            const int flips = 1 + rng.bounded(6);
            for (int f = 0; f < flips; ++f) {
                int at = 0;
                switch (rng.bounded(10)) {
                case 0:
                    at = rng.bounded(0x98);
                    break;
                case 1:
                case 2:
                case 3:
                case 4:
                    at = pick(in.structural) * 4096 + rng.bounded(4096);
                    break;
                case 5:
                case 6:
                    at = pick(in.data) * 4096 + rng.bounded(64);
                    break;
                default:
                    at = pick(in.used) * 4096 + rng.bounded(4096);
                }
                if (at < bytes.size()) bytes[at] = char(bytes[at] ^ (1 << rng.bounded(8)));
            }
            if (rng.bounded(20) == 0) bytes.truncate(rng.bounded(static_cast<int>(bytes.size())));
            test::TempFolder folder;
            const QString path = folder.file("fuzz.zvd");
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) continue;
            out.close();
            const auto before = snapshot(folder.path());
            QString error;
            const bool imported = jet::ImportJetIfNeeded(path, &error);
            QString fault;
            QString outcome = "imported";
            if (imported) {
                try {
                    Connection cn;
                    cn.Open(path, QString());
                    if (cn.TableNames().empty()) fault = "imported without tables";
                } catch (const RuntimeError& e) {
                    fault = "imported file does not open: " + e.Description();
                }
                if (test::ReadAllBytes(path + ".jet4") != bytes) fault = "original not kept";
            } else {
                const QString convert = "could not be converted to this engine's format: ";
                const int why = error.indexOf(convert);
                outcome = why < 0 ? "refused: " + error.section(' ', 1, 5)
                                  : "converter: " + error.mid(why + convert.size())
                                                        .section(QRegularExpression("[(;]"), 0, 0)
                                                        .trimmed();
                outcome.replace(QRegularExpression("'[^']*'"), "'X'");
                if (failedForAnotherReason(error)) ++notAboutTheFile;
                if (snapshot(folder.path()) != before) fault = "folder changed: " + error;
                if (!error.startsWith("'fuzz.zvd' is")) fault = "unclear message: " + error;
            }
            std::lock_guard<std::mutex> g(lock);
            Outcome& o = outcomes[outcome];
            if (o.count++ == 0) o.example = error;
            if (!fault.isEmpty())
                faults.push_back("mutation " + std::to_string(i) + ": " + fault.toStdString());
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();
    int sum = 0;
    for (const auto& [outcome, o] : outcomes) {
        std::printf("  %5d  %s\n", o.count, qPrintable(outcome));
        if (!o.example.isEmpty()) std::printf("         e.g. %s\n", qPrintable(o.example));
        sum += o.count;
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
    EXPECT_EQ(sum, total);
    EXPECT_LT(2 * notAboutTheFile, total)
        << notAboutTheFile << " of " << total
        << " conversions failed for a reason other than the file: the mutations test nothing";
}

// The converter crashes, hangs past the time-out, or is killed while the
// converted file is half written: the engine shows an error and the folder
// holds exactly what it held before.
TEST(JetImport, AConverterThatDiesOrHangsLeavesTheFolderAsItWas) {
    REQUIRE_SAMPLE_FILES();
    const struct {
        const char* fault;
        bool killIt;
        int timeoutMs;
        const char* message;
    } cases[] = {
        {"crash", false, jet::kDefaultImportTimeoutMs, "the converter stopped unexpectedly"},
        {"hang", true, jet::kDefaultImportTimeoutMs, "the converter stopped unexpectedly"},
        {"hang", false, 5000, "the conversion took longer than 5 seconds and was stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.killIt ? " and killed" : ""));
        test::TempFolder folder;
        test::TempFolder scratch;
        const QString path = copySample(folder, "adventures/lighthouse.zvd", "lighthouse.zvd");
        const auto before = snapshot(folder.path());
        const QString pidFile = scratch.file("pid");
        qputenv("VOSTRY_JET_IMPORT_TEST_FAULT", c.fault);
        qputenv("VOSTRY_JET_IMPORT_TEST_PIDFILE", pidFile.toLocal8Bit());
        std::atomic<bool> sawPartialFile{false};
        std::thread killer([&] {
            // Wait until the converter has written its first table, then
            // look at the folder and (when asked) kill the converter.
            for (int waited = 0; waited < 20000 && !QFile::exists(pidFile); waited += 10)
                QThread::msleep(10);
            const qint64 pid = test::ReadAllBytes(pidFile).toLongLong();
            sawPartialFile = QDir(folder.path()).entryList(QDir::Files).size() > 1;
            if (c.killIt && pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        });
        QString error;
        EXPECT_FALSE(jet::ImportJetIfNeeded(path, &error, c.timeoutMs));
        killer.join();
        qunsetenv("VOSTRY_JET_IMPORT_TEST_FAULT");
        qunsetenv("VOSTRY_JET_IMPORT_TEST_PIDFILE");
        // The converter is made to fail after its first table is written.
        if (std::string(c.fault) == "hang") {
            EXPECT_TRUE(sawPartialFile);
        }
        EXPECT_TRUE(error.startsWith("'lighthouse.zvd' is a Jet 4 database that could not be "
                                     "converted to this engine's format: " +
                                     QString::fromUtf8(c.message)))
            << error.toStdString();
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

// A converter whose engine is killed during the conversion must not go on
// and finish "NAME.zvd.importing-XXXXXXXX", which nothing would remove: it
// ends with the engine and removes what it wrote. A temporary file left by
// an earlier conversion of that file (one cut short by a crash of the
// machine) goes before the next conversion, while those of other files stay.
TEST(JetImport, AConversionCutShortLeavesNothingBehind) {
    REQUIRE_SAMPLE_FILES();
    {
        SCOPED_TRACE("the engine ends during the conversion");
        test::TempFolder folder;
        test::TempFolder scratch;
        const QString path = copySample(folder, "adventures/lighthouse.zvd", "lighthouse.zvd");
        const auto before = snapshot(folder.path());
        const QString pidFile = scratch.file("pid");
        QProcess engine;
        engine.setProgram(QCoreApplication::applicationFilePath());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VOSTRY_TEST_ENGINE_CONVERTS", path);
        env.insert("VOSTRY_JET_IMPORT_TEST_FAULT", "hang");
        env.insert("VOSTRY_JET_IMPORT_TEST_PIDFILE", pidFile);
        env.insert("VOSTRY_JET_IMPORT_STALL_SECONDS", "120");
        engine.setProcessEnvironment(env);
        engine.start();
        ASSERT_TRUE(engine.waitForStarted(10000));
        // The converter has written its first table and waits.
        for (int waited = 0; waited < 20000 && !QFile::exists(pidFile); waited += 10)
            QThread::msleep(10);
        const pid_t converter = static_cast<pid_t>(test::ReadAllBytes(pidFile).toLongLong());
        ASSERT_GT(converter, 0);
        EXPECT_GT(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        ::kill(static_cast<pid_t>(engine.processId()), SIGKILL);
        engine.waitForFinished(5000);
        for (int waited = 0; waited < 30000 && snapshot(folder.path()) != before; waited += 10)
            QThread::msleep(10);
        EXPECT_EQ(names(snapshot(folder.path())), names(before));
        EXPECT_EQ(snapshot(folder.path()), before);
        ::kill(converter, SIGKILL); // only if it is still there, as it was
    }
    {
        SCOPED_TRACE("a leftover of an earlier conversion");
        test::TempFolder folder;
        const QString path = copySample(folder, "v2000-no-password.mdb", "a.zvd");
        const QStringList leftovers = {"a.zvd.importing-0badf00d",
                                       "a.zvd.importing-0badf00d-journal"};
        const QStringList others = {"b.zvd.importing-0badf00d", "a.zvd.importing-notes.txt"};
        for (const QString& name : leftovers + others)
            test::WriteAllBytes(folder.file(name), "half a database");
        QString error;
        ASSERT_TRUE(jet::ImportJetIfNeeded(path, &error)) << error.toStdString();
        QStringList expected = QStringList{"a.zvd", "a.zvd.jet4"} + others;
        expected.sort();
        EXPECT_EQ(names(snapshot(folder.path())), expected);
    }
}

TEST(JetImport, AMissingConverterIsReportedAndChangesNothing) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = copySample(folder, "v2000-no-password.mdb", "a.zvd");
    const auto before = snapshot(folder.path());
    jet::UseImportTool(folder.file("no-such-converter"));
    const auto putBack =
        qScopeGuard([] { jet::UseImportTool(QStringLiteral(VOSTRY_JET_IMPORT_TOOL)); });
    QString error;
    EXPECT_FALSE(jet::ImportJetIfNeeded(path, &error));
    EXPECT_TRUE(error.contains("the converter")) << error.toStdString();
    EXPECT_TRUE(error.contains("is missing")) << error.toStdString();
    EXPECT_EQ(snapshot(folder.path()), before);
}

// ---- two programs opening one Jet file at once ----

namespace {

// Every table of a converted file with its declared columns and its rows in
// order: what two conversions of one file share (the password's salt
// aside, which is drawn anew each time).
struct ConvertedTable {
    std::vector<ColumnDef> columns;
    std::vector<std::vector<Variant>> rows;
    bool operator==(const ConvertedTable&) const = default;
};

std::map<QString, ConvertedTable> convertedTables(const QString& path) {
    Connection cn;
    cn.Open(path, QString());
    std::map<QString, ConvertedTable> tables;
    for (const QString& name : cn.TableNames())
        tables[name] = {cn.Columns(name), rowsOf(cn, name, "rowid")};
    return tables;
}

// The test program standing in for an engine that opens the file (see
// test_main.cpp), with the given additions to its environment.
std::unique_ptr<QProcess> startEngine(const QString& path,
                                      const std::vector<std::pair<QString, QString>>& env = {}) {
    auto engine = std::make_unique<QProcess>();
    engine->setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("VOSTRY_TEST_ENGINE_CONVERTS", path);
    for (const auto& [name, value] : env)
        e.insert(name, value);
    engine->setProcessEnvironment(e);
    engine->start();
    return engine;
}

// How many descriptors of this program are open on the file at path.
int openDescriptorsOn(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files))
        if (fd.symLinkTarget() == target) ++n;
    return n;
}

const QString kBusy = "is a Jet 4 database that another program is converting to this "
                      "engine's format right now. Open it again once that is done.";

} // namespace

// Two engines open one Jet file at the same moment: each opens it or says
// that another program is converting it; the file is converted once, equal
// to a conversion of its own, and nothing but the Jet original is kept.
TEST(JetImport, TwoEnginesOpeningOneJetFileAtOnceConvertItOnce) {
    REQUIRE_SAMPLE_FILES();
    const QString sample = test::JetSample("adventures/lighthouse.zvd");
    const QByteArray original = test::ReadAllBytes(sample);
    test::TempFolder single;
    const QString alone = copySample(single, "adventures/lighthouse.zvd", "lighthouse.zvd");
    QString error;
    ASSERT_TRUE(jet::ImportJetIfNeeded(alone, &error)) << error.toStdString();
    const auto expected = convertedTables(alone);
    ASSERT_FALSE(expected.empty());

    int opened = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempFolder folder;
        const QString path = copySample(folder, "adventures/lighthouse.zvd", "lighthouse.zvd");
        std::unique_ptr<QProcess> engines[] = {startEngine(path), startEngine(path)};
        for (auto& engine : engines) {
            ASSERT_TRUE(engine->waitForFinished(120000));
            const QString said =
                QString::fromUtf8(engine->readAllStandardError()).trimmed().section('\n', -1);
            if (engine->exitStatus() == QProcess::NormalExit && engine->exitCode() == 0)
                ++opened;
            else
                EXPECT_EQ(said, "'lighthouse.zvd' " + kBusy);
        }
        EXPECT_EQ(names(snapshot(folder.path())),
                  QStringList({"lighthouse.zvd", "lighthouse.zvd.jet4"}));
        for (const QString& name : names(snapshot(folder.path())))
            if (name.startsWith("lighthouse.zvd.jet4")) {
                EXPECT_TRUE(test::ReadAllBytes(folder.file(name)) == original)
                    << name.toStdString() << " is not the Jet original";
            }
        ASSERT_TRUE(Connection::IsOurFormat(path));
        EXPECT_TRUE(convertedTables(path) == expected);
    }
    // Each waits for the other's conversion rather than giving up.
    EXPECT_EQ(opened, 40);
}

// While an engine converts a file (its converter held in the middle), a
// second one that gives up waiting says that another program is converting
// it and changes nothing; one that waits converts the file itself once the
// first conversion has failed, never touching what the first one wrote.
TEST(JetImport, ASecondEngineWaitsForTheConversionInProgressOrSaysSo) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    test::TempFolder scratch;
    const QString path = copySample(folder, "adventures/lighthouse.zvd", "lighthouse.zvd");
    const QByteArray original = test::ReadAllBytes(path);
    const QString pidFile = scratch.file("pid");
    std::unique_ptr<QProcess> first =
        startEngine(path, {{"VOSTRY_JET_IMPORT_TEST_FAULT", "hang"},
                           {"VOSTRY_JET_IMPORT_TEST_PIDFILE", pidFile},
                           {"VOSTRY_JET_IMPORT_STALL_SECONDS", "120"}});
    ASSERT_TRUE(first->waitForStarted(10000));
    // The first engine's converter has written its first table and waits.
    for (int waited = 0; waited < 60000 && !QFile::exists(pidFile); waited += 10)
        QThread::msleep(10);
    const pid_t converter = static_cast<pid_t>(test::ReadAllBytes(pidFile).toLongLong());
    ASSERT_GT(converter, 0);
    const auto during = snapshot(folder.path());
    ASSERT_GT(during.size(), 1u); // the first conversion's file beside the original

    QString error;
    EXPECT_FALSE(jet::ImportJetIfNeeded(path, &error, 300));
    EXPECT_EQ(error, "'lighthouse.zvd' " + kBusy);
    EXPECT_EQ(snapshot(folder.path()), during);

    bool converted = false;
    std::thread second([&] { converted = jet::ImportJetIfNeeded(path, &error); });
    // Once the second engine holds the file open it waits for the lock.
    for (int waited = 0; waited < 60000 && openDescriptorsOn(path) == 0; waited += 10)
        QThread::msleep(10);
    EXPECT_EQ(openDescriptorsOn(path), 1);
    EXPECT_EQ(snapshot(folder.path()), during);
    ::kill(converter, SIGKILL);
    ASSERT_TRUE(first->waitForFinished(60000));
    second.join();
    EXPECT_EQ(first->exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(first->readAllStandardError())
                    .contains("the converter stopped unexpectedly"));
    EXPECT_TRUE(converted) << error.toStdString();
    EXPECT_EQ(names(snapshot(folder.path())),
              QStringList({"lighthouse.zvd", "lighthouse.zvd.jet4"}));
    EXPECT_EQ(test::ReadAllBytes(path + ".jet4"), original);
    EXPECT_TRUE(Connection::IsOurFormat(path));
}
