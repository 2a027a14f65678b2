// SPDX-License-Identifier: MIT
// vostry-jet-import SOURCE TARGET
//
// Converts a Jet 4 adventure database into our format: reads every user
// table through libmdb and writes TARGET (which must not exist) with an
// empty database password; the engine's opening path re-keys it to the
// derived one. Exits 0 when TARGET is complete and its row counts match the
// source's; otherwise prints one line saying why on stderr, removes what it
// wrote and exits 1. The engine runs it as a child process because the
// reader library may crash on a damaged file.

#include "block_source.h"
#include "jet_reader.h"
#include "process_guards.h"
#include "test_faults.h"
#include "watchdog.h"

#include "platform/database/connection.h"
#include "platform/jet/jet_format.h"
#include "platform/regular_file.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace vostry;
using namespace vostry::jetimport;

namespace {

// Writes one table, a block of rows at a time, each block with one
// INSERT ... SELECT from the block source. The file hands rows out in
// physical order, which is nearly always the primary key's; when the reader
// saw a row out of key order, the table is put in key order once all rows
// are in.
class TableWriter {
  public:
    // The table must exist already, and the source have at least as many
    // columns.
    TableWriter(db::Connection& cn, const SourceTable& table) : cn_(cn), table_(table) {
        QStringList names, sources;
        for (const SourceColumn& c : table.columns) {
            sources << QStringLiteral("c%1").arg(names.size());
            names << db::SqlName(c.def.name);
        }
        insert_ = std::make_unique<db::Statement>(
            cn, QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM temp.vostry_block")
                    .arg(db::SqlName(table.name), names.join(u','), sources.join(u',')));
    }

    void Add(const RowBlock& block) {
        NoteProgress();
        BlockSource::Serve(&block);
        insert_->Step();
        sqlite3_reset(insert_->get());
        BlockSource::Serve(nullptr);
        rows_ += static_cast<int64_t>(block.Rows());
    }

    // Puts the rows in key order when they did not arrive in it: through a
    // copy in that order, so that the table keeps its place in the catalog.
    int64_t Finish(bool inKeyOrder) {
        insert_.reset();
        if (inKeyOrder || table_.primaryKey.empty()) return rows_;
        QStringList order;
        for (const KeyPart& k : table_.primaryKey)
            order << db::SqlName(table_.columns[k.column].def.name) +
                         (k.descending ? QStringLiteral(" DESC") : QString());
        const QString name = db::SqlName(table_.name);
        exec(QStringLiteral("CREATE TEMP TABLE vostry_key_order AS SELECT * FROM %1 ORDER BY %2")
                 .arg(name, order.join(u',')));
        exec(QStringLiteral("DELETE FROM %1").arg(name));
        exec(QStringLiteral("INSERT INTO %1 SELECT * FROM vostry_key_order ORDER BY rowid")
                 .arg(name));
        exec(QStringLiteral("DROP TABLE vostry_key_order"));
        return rows_;
    }

  private:
    void exec(const QString& sql) {
        db::Statement st(cn_, sql);
        while (st.Step()) {
        }
    }

    db::Connection& cn_;
    const SourceTable& table_;
    std::unique_ptr<db::Statement> insert_;
    int64_t rows_ = 0;
};

// The reading (libmdb) and the writing (SQLite) take about as long as each
// other; a reader thread hands the rows over in blocks so that both run at
// once. The queue is bounded, so memory stays small whatever the file, and
// the writer hands spent blocks back to be filled again.
struct Batch {
    enum Kind { Rows, TableEnd, Failure, Done } kind = Done;
    std::unique_ptr<RowBlock> rows; // Rows
    bool inKeyOrder = true;         // TableEnd
    QString failure;                // Failure
};

class RowPipe {
  public:
    // False once the writer has given up: the reader then stops.
    bool Push(Batch&& batch) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [&] { return queue_.size() < kMaxBatches || closed_; });
        if (closed_) return false;
        queue_.push_back(std::move(batch));
        notEmpty_.notify_one();
        return true;
    }
    Batch Pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [&] { return !queue_.empty(); });
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        notFull_.notify_one();
        return batch;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        notFull_.notify_all();
    }
    void Recycle(std::unique_ptr<RowBlock> spent) {
        std::lock_guard<std::mutex> lock(mutex_);
        spent_.push_back(std::move(spent));
    }
    // A spent block to fill again, or a new one.
    std::unique_ptr<RowBlock> TakeBlock() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spent_.empty()) return std::make_unique<RowBlock>();
        std::unique_ptr<RowBlock> block = std::move(spent_.back());
        spent_.pop_back();
        return block;
    }

  private:
    static constexpr size_t kMaxBatches = 16;
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    std::deque<Batch> queue_;
    std::vector<std::unique_ptr<RowBlock>> spent_;
    bool closed_ = false;
};

// Reads the rows of every table into the pipe, in the order of `tables`;
// stops early when the writer gives up.
class ReaderThread {
  public:
    ReaderThread(JetReader& reader, const std::vector<SourceTable>& tables, RowPipe& pipe)
        : pipe_(pipe), thread_([this, &reader, &tables] { run(reader, tables); }) {}
    ~ReaderThread() {
        pipe_.Close();
        thread_.join();
    }

  private:
    struct Stopped {};

    void push(Batch&& batch) {
        if (!pipe_.Push(std::move(batch))) throw Stopped();
    }
    void run(JetReader& reader, const std::vector<SourceTable>& tables) {
        try {
            for (const SourceTable& table : tables) {
                const int columns = static_cast<int>(table.columns.size());
                std::unique_ptr<RowBlock> block = pipe_.TakeBlock();
                block->Clear(columns);
                const TableRead read = reader.ReadRows(table, *block, [&] {
                    // The reader keeps filling the same block object.
                    std::unique_ptr<RowBlock> full = pipe_.TakeBlock();
                    std::swap(*full, *block);
                    block->Clear(columns);
                    push({Batch::Rows, std::move(full), true, {}});
                });
                if (block->Rows() != 0) push({Batch::Rows, std::move(block), true, {}});
                push({Batch::TableEnd, {}, read.inKeyOrder, {}});
            }
            push({Batch::Done, {}, true, {}});
        } catch (const Stopped&) {
        } catch (const ImportFailure& e) {
            pipe_.Push({Batch::Failure, {}, true, e.Why()});
        } catch (const std::exception& e) {
            pipe_.Push({Batch::Failure, {}, true, QString::fromLocal8Bit(e.what())});
        }
    }

    RowPipe& pipe_;
    std::thread thread_;
};

int64_t countRows(db::Connection& cn, const QString& table) {
    db::Statement st(cn, QStringLiteral("SELECT COUNT(*) FROM %1").arg(db::SqlName(table)));
    return st.Step() ? sqlite3_column_int64(st.get(), 0) : -1;
}

void syncFile(const QString& path) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) {
        if (fd >= 0) close(fd);
        throw ImportFailure(QStringLiteral("the converted file could not be written to disk"));
    }
    close(fd);
}

QString convert(const QString& source, const QString& target) {
    RegularFile in(source);
    if (!in.OpenForReading()) {
        if (!in.NotAFile().isEmpty()) throw ImportFailure(in.errorString());
        throw ImportFailure(QStringLiteral("it cannot be read (%1)").arg(in.errorString()));
    }
    const qint64 size = in.size();
    const QByteArray first = in.read(jet::kJet4PageSize);
    in.close();
    if (first.mid(4, 16) != QByteArray("Standard Jet DB\0", 16))
        throw ImportFailure(QStringLiteral("it is not a Jet database"));
    // Jet writes whole pages, and even an empty database has several.
    if (size % jet::kJet4PageSize != 0)
        throw ImportFailure(
            QStringLiteral("it is cut short (%1 bytes is not a whole number of pages)").arg(size));
    if (size < 2 * jet::kJet4PageSize)
        throw ImportFailure(QStringLiteral("it is cut short (only %1 bytes)").arg(size));
    const auto header = jet::ParseJetHeader(first);
    if (!header || header->ace || header->version != static_cast<int>(jet::JetVersion::Jet4))
        throw ImportFailure(QStringLiteral("it is not a Jet 4 database"));

    JetReader reader(source);
    if (reader.TableNames().empty()) throw ImportFailure(QStringLiteral("it holds no tables"));
    std::vector<SourceTable> tables;
    for (const QString& name : reader.TableNames())
        tables.push_back(reader.Describe(name));

    // The target is thrown away whole if anything fails, so it needs no
    // journal and no sync on the way; it is synced once at the end.
    db::Connection::CreateFile(target, QString(), db::Connection::Durability::Unsynced);
    db::Connection cn;
    cn.Open(target, QString());
    // The target is this converter's own new file, not one from elsewhere:
    // the defensive setting, which refuses to write without a journal, is
    // lifted for it alone.
    if (sqlite3_db_config(cn.Handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr) != SQLITE_OK)
        db::RaiseSqlite(cn.Handle(), sqlite3_errcode(cn.Handle()));
    cn.Execute(QStringLiteral("PRAGMA journal_mode = OFF"));
    cn.Execute(QStringLiteral("PRAGMA synchronous = OFF"));
    cn.Execute(QStringLiteral("PRAGMA secure_delete = OFF"));
    std::optional<db::WritingTransaction> change(std::in_place, cn);
    {
        std::vector<std::pair<QString, std::vector<db::ColumnDef>>> definitions;
        for (const SourceTable& t : tables) {
            std::vector<db::ColumnDef> columns;
            for (const SourceColumn& c : t.columns)
                columns.push_back(c.def);
            definitions.emplace_back(t.name, std::move(columns));
        }
        cn.CreateTables(definitions);
    }
    size_t widest = 0;
    for (const SourceTable& t : tables)
        widest = std::max(widest, t.columns.size());
    std::optional<BlockSource> blockSource(std::in_place, cn, static_cast<int>(widest));
    std::vector<std::pair<QString, int64_t>> counts;
    int64_t total = 0;
    const QByteArray fault = RequestedFault();
    RowPipe pipe;
    ReaderThread readerThread(reader, tables, pipe);
    std::unique_ptr<TableWriter> writer;
    for (bool done = false; !done;) {
        Batch batch = pipe.Pop();
        if ((batch.kind == Batch::Rows || batch.kind == Batch::TableEnd) && !writer)
            writer = std::make_unique<TableWriter>(cn, tables[counts.size()]);
        switch (batch.kind) {
        case Batch::Rows:
            writer->Add(*batch.rows);
            pipe.Recycle(std::move(batch.rows));
            break;
        case Batch::TableEnd: {
            const int64_t rows = writer->Finish(batch.inKeyOrder);
            writer.reset();
            counts.emplace_back(tables[counts.size()].name, rows);
            total += rows;
            if (counts.size() == 1 && !fault.isEmpty()) {
                change->Commit();
                change.reset();
                CauseFault(fault);
                change.emplace(cn);
            }
            break;
        }
        case Batch::Failure:
            throw ImportFailure(batch.failure);
        case Batch::Done:
            done = true;
            break;
        }
    }
    NoteProgress();
    blockSource.reset();
    change->Commit();
    change.reset();
    for (const auto& [name, expected] : counts) {
        NoteProgress();
        const int64_t actual = countRows(cn, name);
        if (actual != expected)
            throw ImportFailure(QStringLiteral("table '%1' has %2 rows after the conversion "
                                               "instead of %3")
                                    .arg(name, QString::number(actual), QString::number(expected)));
    }
    NoteProgress();
    cn.Close();
    NoteProgress();
    syncFile(target);
    return QStringLiteral("Imported %1 tables, %2 rows%3.")
        .arg(QString::number(counts.size()), QString::number(total),
             header->hasPassword ? QStringLiteral(" (the file had a database password)")
                                 : QString());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vostry-jet-import SOURCE TARGET\n");
        return 2;
    }
    const QString source = QFile::decodeName(argv[1]);
    const QString target = QFile::decodeName(argv[2]);
    if (QFileInfo::exists(target)) {
        Report(QStringLiteral("the target '%1' exists already").arg(target));
        return 1;
    }
    LimitResources(QFileInfo(source).size());
    // Only the main thread uses SQLite: it need not lock, nor keep count of
    // its memory.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Names come out of the library as UTF-8; its debugging switches stay off.
    setenv("MDB_ICONV", "UTF-8", 1);
    unsetenv("MDBOPTS");
    MuteLibraryOutput();
    SetTarget(target);
    const int stall = RequestedStallSeconds();
    StartWatchdog(stall > 0 ? stall : kDefaultStallSeconds);
    RemoveTargetWhenStopped();
    ReportAnUnexplainedExit();
    try {
        const QString summary = convert(source, target);
        std::printf("%s\n", summary.toUtf8().constData());
        Succeeded();
        return 0;
    } catch (const ImportFailure& e) {
        Report(e.Why());
    } catch (const RuntimeError& e) {
        Report(QStringLiteral("the converted file could not be written (%1)").arg(e.Description()));
    } catch (const std::exception& e) {
        Report(QStringLiteral("the conversion failed (%1)").arg(QString::fromLocal8Bit(e.what())));
    }
    for (const char* suffix : {"", "-journal"})
        QFile::remove(target + QLatin1String(suffix));
    return 1;
}
