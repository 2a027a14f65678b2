// SPDX-License-Identifier: MIT
#pragma once

// A sample adventure opened with damaged copies of the shipped definitions
// file, each time as it was before: a refusal must leave it byte for byte as
// it was, and an open that goes through must end with every table as the
// open with the shipped file ends, and the adventure must then open with
// the shipped file and play.

#include "adventure_open.h"
#include "upgrade_harness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <set>

namespace vostry::test {

class DamagedOpens {
  public:
    // Converts the sample adventure `name` ("lighthouse-L0") and opens it
    // with the shipped file, which must load it and play its first turn.
    // The password comes from the file's name: every open opens a copy of
    // the converted adventure under the same name.
    void Prepare(const QString& name) {
        ASSERT_TRUE(QDir(folder_.path()).mkpath("converted") &&
                    QDir(folder_.path()).mkpath("open"));
        const QString converted = folder_.file("converted/" + name + ".zvd");
        ASSERT_EQ(ImportJetAdventure(name, converted), "");
        adventure_ = ReadAllBytes(converted);
        path_ = folder_.file("open/" + name + ".zvd");
        ini_ = folder_.file("open/Vostry.ini");
        WriteAllBytes(path_, adventure_);
        const OpenOutcome shipped = OpenHeadless(path_, kShippedDefinitions);
        ASSERT_EQ(shipped.refused, "");
        ASSERT_EQ(shipped.ended, "");
        ASSERT_TRUE(shipped.loaded);
        opened_ = TableChecksums(path_);
    }

    // The shipped file's lines, without their line ends.
    static QList<QByteArray> ShippedLines() {
        QList<QByteArray> lines = ReadAllBytes(kShippedDefinitions).split('\n');
        if (lines.last().isEmpty()) lines.removeLast();
        for (QByteArray& line : lines)
            if (line.endsWith('\r')) line.chop(1);
        return lines;
    }

    // The path the damaged definitions files are written to.
    const QString& Ini() const { return ini_; }

    // Writes the definitions file of `lines` to Ini(), dated as the shipped
    // file (whose date the refresh stores).
    void WriteIni(const QList<QByteArray>& lines) {
        WriteAllBytes(ini_, lines.join("\r\n") + "\r\n");
        QFile file(ini_);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QFileInfo(kShippedDefinitions).lastModified(),
                                     QFileDevice::FileModificationTime));
    }

    // The adventure as it was, converted.
    const QByteArray& Adventure() const { return adventure_; }

    // Opens the adventure as it was with the definitions file of `lines`
    // and checks what became of it. What the open said when it refused the
    // file; "" when it went through. An open that goes through ends with
    // every table as the open with the shipped file leaves it, but for the
    // tables named in `mayDiffer` (lower case), which take values the file
    // is free to give.
    QString Open(const QList<QByteArray>& lines, const std::set<QString>& mayDiffer = {}) {
        WriteAllBytes(path_, adventure_);
        WriteIni(lines);
        const OpenOutcome open = OpenHeadless(path_, ini_);
        EXPECT_EQ(open.ended, "");
        if (!open.refused.isEmpty()) {
            // Left as it was, the file opens with the shipped file as above.
            EXPECT_TRUE(ReadAllBytes(path_) == adventure_) << "the refused open changed the file";
            return open.refused;
        }
        EXPECT_TRUE(open.loaded);
        std::map<QString, QByteArray> ended = TableChecksums(path_), shipped = opened_;
        for (auto* tables : {&ended, &shipped})
            std::erase_if(*tables,
                          [&](const auto& t) { return mayDiffer.count(t.first.toLower()); });
        EXPECT_TRUE(ended == shipped) << "the open ended otherwise";
        // A later open with the shipped file opens it, and shows no report
        // (a lost tag would report the texts that use it at every open).
        const OpenOutcome again = OpenHeadless(path_, kShippedDefinitions);
        EXPECT_EQ(again.refused, "");
        EXPECT_EQ(again.ended, "");
        EXPECT_TRUE(again.loaded);
        EXPECT_EQ(again.reports, 0);
        return QString();
    }

  private:
    TempFolder folder_;
    QByteArray adventure_;
    QString path_, ini_;
    std::map<QString, QByteArray> opened_;
};

} // namespace vostry::test
