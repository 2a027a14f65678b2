// SPDX-License-Identifier: MIT
#include "platform/runtime_error.h"

namespace vostry {

// Turns error numbers into their standard texts and throws them as exceptions. Raise with a number
// alone builds a RuntimeError whose constructor looks the text up here, while the other two
// overloads keep the description the caller passes. The texts live only in this switch, so a
// constant added to err gets the general text of the default case until it has a case of its own.
QString StandardErrorMessage(int32_t number) {
    switch (number) {
    case err::InvalidProcedureCall:
        return QStringLiteral("Invalid procedure call or argument");
    case err::Overflow:
        return QStringLiteral("Overflow");
    case err::SubscriptOutOfRange:
        return QStringLiteral("Subscript out of range");
    case err::DivisionByZero:
        return QStringLiteral("Division by zero");
    case err::TypeMismatch:
        return QStringLiteral("Type mismatch");
    case err::OutOfStackSpace:
        return QStringLiteral("Out of stack space");
    case err::BadFileNameOrNumber:
        return QStringLiteral("Bad file name or number");
    case err::FileNotFound:
        return QStringLiteral("File not found");
    case err::InputPastEndOfFile:
        return QStringLiteral("Input past end of file");
    case err::PermissionDenied:
        return QStringLiteral("Permission denied");
    case err::PathFileAccessError:
        return QStringLiteral("Path/File access error");
    case err::InvalidUseOfNull:
        return QStringLiteral("Invalid use of Null");
    case err::NoCurrentRecord:
        return QStringLiteral("Either BOF or EOF is True, or the current record has been "
                              "deleted. Requested operation requires a current record.");
    case err::OperationNotAllowed:
        return QStringLiteral("Operation is not allowed in this context.");
    case err::RecordsetNotUpdatable:
        return QStringLiteral("Current Recordset does not support updating. This may be a "
                              "limitation of the provider, or of the selected locktype.");
    case err::ItemNotFound:
        return QStringLiteral("Item cannot be found in the collection corresponding to the "
                              "requested name or ordinal.");
    case err::ConnectionClosed:
        return QStringLiteral("The connection cannot be used to perform this operation. It is "
                              "either closed or invalid in this context.");
    case err::DialogCancelled:
        return QStringLiteral("Cancel was selected.");
    case err::BadPassword:
        return QStringLiteral("Not a valid password.");
    case err::MultipleStepFailed:
        return QStringLiteral("Multiple-step operation generated errors. Check each status value.");
    case err::ProviderFailure:
        return QStringLiteral("Unspecified error");
    case err::SyntaxError:
        return QStringLiteral("Syntax error in SQL statement.");
    default:
        return QStringLiteral("Application-defined or object-defined error");
    }
}

// The description is kept twice: as UTF-8 in the base class, so that a handler for std::exception
// can read it through what(), and as a QString for Description(). SetKind and SetWhere change
// neither.
RuntimeError::RuntimeError(int32_t number, const QString& description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

// Delegates with the looked-up text, so number 11 gives the description "Division by zero".
RuntimeError::RuntimeError(int32_t number) : RuntimeError(number, StandardErrorMessage(number)) {}

void Raise(int32_t number) {
    throw RuntimeError(number);
}
void Raise(int32_t number, const QString& description) {
    throw RuntimeError(number, description);
}
// The constructors take no kind, so the error is marked before it is thrown; a handler then reads
// the mark with Kind(). Errors from the other two overloads keep ErrorKind::Other.
void Raise(int32_t number, const QString& description, ErrorKind kind) {
    RuntimeError e(number, description);
    e.SetKind(kind);
    throw e;
}

} // namespace vostry
