// SPDX-License-Identifier: MIT
#include "data/table_access.h"
#include "platform/database/connection.h"
#include "platform/runtime.h"
#include "test_support.h"
#include "upgrade/definitions/template_import.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace vostry;
using db::JetType;

namespace {

// Each test starts with a fresh folder and a database whose only table is Templates; it imports
// files through ImportTemplateFile and reads the rows back with stored(). The member order
// matters: runtime, dialogs and end are built before layer, whose constructor takes them.
class TemplateImportTest : public ::testing::Test {
  protected:
    TemplateImportTest() : layer(runtime, dialogs, end) {
        test::ThrowOnEnd(end);
        layer.strDBPath = tmp.file(QStringLiteral("adv.zvd"));
        // The password is derived from the path, so the path has to be set first. The same pair
        // creates the file, opens it for the table and stays in layer for the imports.
        layer.strDBPassword = layer.DerivedPassword(layer.strDBPath);
        db::Connection::CreateFile(layer.strDBPath, layer.strDBPassword);
        db::Connection cn;
        cn.Open(layer.strDBPath, layer.strDBPassword);
        cn.CreateTable(QStringLiteral("Templates"), {{"TempName", JetType::VarWChar, 8, false},
                                                     {"Commands", JetType::LongVarWChar, 0, true}});
    }

    QString templateFile(const QString& name, const QByteArray& bytes) {
        const QString path = tmp.file(name);
        test::WriteAllBytes(path, bytes);
        return path;
    }

    // (TempName, Commands) of every row, in the table's order.
    std::vector<std::pair<QString, QString>> stored() {
        layer.OpenTable(tbl::Templates, QStringLiteral("def"));
        std::vector<std::pair<QString, QString>> rows;
        for (auto& rs = layer.rsTemplates; !rs.Eof(); rs.MoveNext())
            rows.emplace_back(rs(QStringLiteral("TempName")).Value().CStr(),
                              rs(QStringLiteral("Commands")).Value().CStr());
        return rows;
    }

    test::TempFolder tmp;
    Runtime runtime;
    test::ScriptedDialogs dialogs;
    ProgramEnd end;
    DatabaseLayer layer;
};

TEST_F(TemplateImportTest, TheTextLinesBecomeOneLineUnderTheFilesBaseName) {
    struct Case {
        const char* file;
        QByteArray bytes;
        const char* name;
        const char* commands;
    };
    const Case cases[] = {
        {"Door.tpl", "GET LAMP\r\n! note\r\n   DROP    SWORD\r\n", "Door", "GET LAMP DROP SWORD"},
        // Only blanks are trimmed before the comment test; the tab becomes a blank.
        {"Tab.tpl", "\t! kept\r\n   ! comment\r\nLOOK", "Tab", "! kept LOOK"},
        // Characters outside 32 to 126 become blanks.
        {"a.b.tpl", "SAY caf\xe9 OK\nWAIT", "a.b", "SAY caf OK WAIT"},
        // Nothing but comments: the empty text is stored, not refused.
        {"Empty.tpl", "! only a comment\r\n", "Empty", ""},
        {"None.tpl", "", "None", ""},
    };
    std::vector<std::pair<QString, QString>> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        definitions::ImportTemplateFile(layer, runtime,
                                        templateFile(QString::fromLatin1(c.file), c.bytes));
        // The stored name ends at the last dot only: "a.b.tpl" gives "a.b", not "a".
        expected.emplace_back(QString::fromLatin1(c.name), QString::fromLatin1(c.commands));
    }
    // All five files go into one table, so a single comparison also shows that no import replaced,
    // dropped or repeated the row of another.
    auto rows = stored();
    // Both sides are sorted because the order of the rows is not what is tested here.
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
}

TEST_F(TemplateImportTest, ABareNameIsFoundInTheCurrentFolderAndEveryImportAddsARow) {
    templateFile(QStringLiteral("Go.tpl"), "NORTH\r\n");
    // The current folder belongs to the whole process, so it is put back before the rows are read
    // and compared.
    const QString before = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    definitions::ImportTemplateFile(layer, runtime, QStringLiteral("Go.tpl"));
    // The second import of the same name is neither refused nor merged: the table takes a second
    // row with equal values.
    definitions::ImportTemplateFile(layer, runtime, QStringLiteral("Go.tpl"));
    QDir::setCurrent(before);
    const std::vector<std::pair<QString, QString>> twice = {{"Go", "NORTH"}, {"Go", "NORTH"}};
    EXPECT_EQ(stored(), twice);
}

TEST_F(TemplateImportTest, AFailureReachesTheCallerAndAddsNothing) {
    const QString missing = tmp.file(QStringLiteral("Missing.tpl"));
    EXPECT_EQ(test::ErrorOf([&] { definitions::ImportTemplateFile(layer, runtime, missing); }),
              err::FileNotFound);
    // The failing import runs again because ErrorOf yields the number and MessageOf the text,
    // which has to name the full path.
    EXPECT_TRUE(test::MessageOf([&] {
                    definitions::ImportTemplateFile(layer, runtime, missing);
                }).contains(missing));
    // A name longer than the column holds is refused by the database.
    const QString longName = templateFile(QStringLiteral("MuchTooLong.tpl"), "LOOK\r\n");
    // "MuchTooLong" has 11 characters and TempName holds 8. Only the fact of an error is required
    // here, not a certain number.
    EXPECT_NE(test::ErrorOf([&] { definitions::ImportTemplateFile(layer, runtime, longName); }), 0);
    // This covers all three failed calls above: two for the missing file and one for the long
    // name.
    EXPECT_TRUE(stored().empty());
}

} // namespace
