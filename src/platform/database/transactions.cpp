// SPDX-License-Identifier: MIT
// The two kinds of transaction: one that only reads, one that writes.
#include "platform/database/connection_internal.h"

namespace vostry::db {

using namespace detail;

ReadingTransaction::ReadingTransaction(Connection& c, Lock lock) : c_(&c) {
    if (c.State() != 1 || c.InTransaction()) return;
    c.beginReading();
    began_ = true;
    opening_ = c.Opening();
    if (lock == Lock::WhenRead) return;
    try {
        // The smallest read there is: the schema's first page, which every
        // statement reads first anyway.
        StatementRun st(c.Kept(QStringLiteral("SELECT 1 FROM sqlite_schema LIMIT 1")));
        st->Step();
    } catch (...) {
        try {
            c.rollBack();
        } catch (...) {
            // Closing the connection ends it all the same.
        }
        began_ = false;
        throw;
    }
}

ReadingTransaction::ReadingTransaction(sqlite3* db) : db_(db) {
    began_ = sqlite3_get_autocommit(db) != 0 &&
             sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

ReadingTransaction::~ReadingTransaction() {
    if (!began_) return;
    if (db_) {
        if (sqlite3_get_autocommit(db_)) return;
        // Nothing was written: where the end fails, undoing ends it too.
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    // A connection closed meanwhile (and perhaps opened again) ended it; an
    // error SQLite undid a transaction for ended it too.
    if (c_->State() != 1 || c_->Opening() != opening_) return;
    if (!c_->InTransaction()) {
        c_->readsOnly_ = false;
        return;
    }
    try {
        c_->commit();
    } catch (...) {
        try {
            c_->rollBack();
        } catch (...) {
            // Closing the connection ends it all the same.
        }
    }
}

WritingTransaction::WritingTransaction(Connection& c) : c_(c), opening_(c.Opening()) {
    if (c.InTransaction() && c.ReadsOnly()) {
        // A change asked for while a command reads (a setting stored from a
        // dialog the player opened meanwhile): the reading lets go of the
        // file for the change's length, and takes it up again after it.
        c.commit();
        readingAround_ = true;
    }
    if (!c.InTransaction()) {
        try {
            c.beginWriting();
        } catch (...) {
            if (readingAround_) c.beginReading();
            throw;
        }
        return;
    }
    savepoint_ = QStringLiteral("vostry_change_%1").arg(++c.savepoints_);
    c.Execute(QStringLiteral("SAVEPOINT ") + savepoint_);
}

WritingTransaction::~WritingTransaction() {
    if (!done_) undo();
    if (readingAround_ && c_.State() == 1 && c_.Opening() == opening_ && !c_.InTransaction()) {
        try {
            c_.beginReading();
        } catch (...) {
            // The reads that follow take the file's lock one at a time.
        }
    }
}

void WritingTransaction::Commit() {
    if (done_) return;
    if (savepoint_.isEmpty())
        c_.commit();
    else
        c_.Execute(QStringLiteral("RELEASE ") + savepoint_);
    done_ = true;
}

void WritingTransaction::undo() noexcept {
    done_ = true;
    // A connection closed meanwhile has undone it already.
    if (c_.State() != 1 || c_.Opening() != opening_ || !c_.InTransaction()) return;
    try {
        if (savepoint_.isEmpty()) {
            c_.rollBack();
        } else {
            c_.Execute(QStringLiteral("ROLLBACK TO ") + savepoint_);
            c_.Execute(QStringLiteral("RELEASE ") + savepoint_);
            // Tables and columns made inside it are gone again.
            c_.loadCatalog();
        }
    } catch (...) {
        // Closing the connection rolls back whatever is left.
    }
}

} // namespace vostry::db
