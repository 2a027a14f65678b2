// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

namespace vostry {

// The error numbers the engine raises and reacts to. The numbers and their
// standard messages are the runtime's and the database provider's, because
// players see them in message boxes and adventure authors know them.
namespace err {
constexpr int32_t InvalidProcedureCall = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t DivisionByZero = 11;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t OutOfStackSpace = 28;
constexpr int32_t BadFileNameOrNumber = 52;
constexpr int32_t FileNotFound = 53;
constexpr int32_t InputPastEndOfFile = 62;
constexpr int32_t PermissionDenied = 70;
constexpr int32_t PathFileAccessError = 75;
constexpr int32_t InvalidUseOfNull = 94;
constexpr int32_t NoCurrentRecord = 3021;
constexpr int32_t OperationNotAllowed = 3219;
constexpr int32_t RecordsetNotUpdatable = 3251;
constexpr int32_t ItemNotFound = 3265;
constexpr int32_t ConnectionClosed = 3709;
constexpr int32_t DialogCancelled = 32755;
// Provider (database) errors, as signed 32-bit HRESULTs.
constexpr int32_t ProviderFailure = static_cast<int32_t>(0x80004005u);
constexpr int32_t MultipleStepFailed = static_cast<int32_t>(0x80040E21u);
constexpr int32_t BadPassword = static_cast<int32_t>(0x80040E4Du);
constexpr int32_t SyntaxError = static_cast<int32_t>(0x80040E14u);
} // namespace err

// The standard message of an error number, or "Application-defined or
// object-defined error" for numbers without one.
QString StandardErrorMessage(int32_t number);

// What a refusal is, where code reacts to it: told by a mark the raiser
// sets, never by the wording of its message (which may change, and may
// quote what a file holds).
enum class ErrorKind {
    Other,
    // Another program held the adventure file for longer than the wait.
    HeldByAnotherProgram,
    // The file, its folder or its disk cannot be written.
    CannotBeWritten,
    // The definitions file is at fault (it names the file, section and line).
    DefinitionsFile,
    // Another program changed the file while the engine worked on a copy
    // of it; the copy was not written back.
    ChangedByAnotherProgram,
};

// A run-time error: the number and description a player would see. Code that
// has no handler lets it travel to the top, where it ends the program with
// its message (as the original runtime did).
class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(int32_t number, const QString& description);
    explicit RuntimeError(int32_t number);

    int32_t Number() const noexcept { return number_; }
    const QString& Description() const noexcept { return description_; }
    // Where a stored value is at fault ("table T, column C, row K, value
    // "V""), when the database layer knows; empty otherwise. Kept apart
    // from the description, whose standard texts players know.
    const QString& Where() const noexcept { return where_; }
    void SetWhere(const QString& where) { where_ = where; }
    ErrorKind Kind() const noexcept { return kind_; }
    void SetKind(ErrorKind kind) { kind_ = kind; }

  private:
    int32_t number_;
    QString description_;
    QString where_;
    ErrorKind kind_ = ErrorKind::Other;
};

[[noreturn]] void Raise(int32_t number);
[[noreturn]] void Raise(int32_t number, const QString& description);
[[noreturn]] void Raise(int32_t number, const QString& description, ErrorKind kind);

} // namespace vostry
