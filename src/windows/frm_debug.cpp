// SPDX-License-Identifier: MIT
#include "windows/frm_debug.h"

#include "data/engine_state.h"
#include "data/string_routines.h"
#include "data/table_access.h"
#include "platform/dialogs.h"
#include "platform/variant.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace vostry {

namespace {

// A typed number as a 16-bit whole number, rounded as the engine rounds
// (halves to the even neighbour); nothing when the text is no number or
// the number does not fit.
std::optional<int16_t> wholeNumber(const QString& text) {
    double value = 0;
    if (!ParseNumber(text, value)) return std::nullopt;
    // 2.5 becomes 2 and 3.5 becomes 4. The range is tested after rounding, so 32767.4 still fits
    // while 32767.5 goes up to 32768 and is refused, and before the cast, which is undefined for a
    // double out of range.
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < -32768 || rounded > 32767) return std::nullopt;
    return static_cast<int16_t>(rounded);
}

} // namespace

// The references and the timer are kept, not copied, so what they point to must outlive the
// window. The timer may be null and showHelp empty.
frmDebug::frmDebug(EngineState& state, DatabaseLayer& db, DialogService& dialogs,
                   QTimer* timerTimeOut, std::function<void(int)> showHelp, QWidget* parent)
    : QDialog(parent), state_(state), db_(db), dialogs_(dialogs), timerTimeOut_(timerTimeOut),
      showHelp_(std::move(showHelp)) {
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Diagnostics"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    txtInput = new QLineEdit(this);
    txtInput->setObjectName(QStringLiteral("txtInput"));
    lblResult = new QLabel(this);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    Check1 = new QCheckBox(QStringLiteral("Check1"), this);
    Command1 = new QPushButton(QStringLiteral("Command1"), this);
    Command1->setAutoDefault(false);
    layout->addWidget(txtInput);
    layout->addWidget(lblResult);
    layout->addWidget(Check1);
    layout->addWidget(Command1);
    txtInput->installEventFilter(this);
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
    Form_Load();
}

void frmDebug::Form_Load() {
    strVarKind = QStringLiteral("Flag");
    intVarNum = startFlag();
    DisplayVariable();
}

bool frmDebug::isOlderDialect() const {
    return state_.strAdvType == QLatin1String("Tivek");
}

int16_t frmDebug::startFlag() const {
    // The current location, which the older dialect keeps in flag 1.
    return isOlderDialect() ? 1 : 38;
}

// Tells the kind by its first letter and reads the same cell that assign() writes. Object 3 at
// location 252 shows as "Object 3 Location = 252".
void frmDebug::DisplayVariable() {
    QString text = strVarKind + QLatin1Char(' ') + QString::number(intVarNum) + QLatin1Char(' ');
    if (strVarKind.startsWith(QLatin1Char('F')))
        text += QStringLiteral("= ") + QString::number(state_.intFlags(0, intVarNum));
    else if (strVarKind.startsWith(QLatin1Char('O')))
        text += QStringLiteral("Location = ") + QString::number(state_.intObjects(0, intVarNum, 0));
    lblResult->setText(text);
}

// The result is always true, so a caller can report a problem and return or record the failure in
// one expression.
bool frmDebug::error(const QString& message) {
    dialogs_.MsgBox(message, mb::OKOnly, QStringLiteral("Error"));
    return true;
}

// Runs one command by its first character, in either case; after a letter the rest is ignored, so
// "flag" does what "F" does. A command changes the selection (F, O, a number), changes the
// selected value (C, S, =) or opens the help (H).
bool frmDebug::DoIt() {
    const QString text = txtInput->text().trimmed();
    const QString command = text.left(1).toUpper();
    bool failed = false;
    auto flagInRange = [this](long long f) {
        return f >= state_.intFlags.LBound(2) && f <= state_.intFlags.UBound(2);
    };
    auto objectInRange = [this](long long o) {
        return o >= state_.intObjects.LBound(2) && o <= state_.intObjects.UBound(2);
    };
    if (command.isEmpty()) {
        txtInput->clear();
        CloseDebug();
        return false;
    }
    const QChar c = command.at(0);
    if (c == QLatin1Char('F')) {
        strVarKind = QStringLiteral("Flag");
        intVarNum = startFlag();
    } else if (c == QLatin1Char('O')) {
        // Flag 51 names the object last referred to; 255 or any other
        // number outside the objects names none, and there is nothing to show.
        const int16_t object = state_.intFlags(0, 51);
        // Tested before the selection changes, so a refused O leaves the earlier flag or object
        // selected.
        if (!objectInRange(object))
            failed = error(QStringLiteral("Flag 51 does not name an object: ") +
                           QString::number(object));
        else {
            strVarKind = QStringLiteral("Object");
            intVarNum = object;
        }
    } else if (c == QLatin1Char('C') || c == QLatin1Char('S')) {
        const bool clear = c == QLatin1Char('C');
        // The kind is tested first, as intVarNum is a flag number only while a flag is selected.
        // The older dialect then refuses flag 33, for instance, but lets 32 and 37 go on to the
        // bounds test.
        if (strVarKind != QLatin1String("Flag")) {
            failed = error(clear ? QStringLiteral("C(lear) cannot be used on Objects")
                                 : QStringLiteral("S(et) cannot be used on Objects"));
        } else if (isOlderDialect() && intVarNum != 37 && intVarNum != 38 && intVarNum != 1004 &&
                   intVarNum != 1005 && intVarNum > 32) {
            failed = error(QStringLiteral("Cannot change that flag in Tivek"));
        } else if (!flagInRange(intVarNum)) {
            failed =
                error(QStringLiteral("Invalid value for a Flag #: ") + QString::number(intVarNum));
        } else if (clear) {
            state_.DoClear(intVarNum, 0);
        } else {
            state_.DoSet(intVarNum, 0);
        }
    } else if (c == QLatin1Char('=')) {
        failed = assign(text);
    } else if (c.isDigit() && c.unicode() < 128) {
        // Only the digits 0 to 9 lead here, since isDigit() also accepts those of other scripts. A
        // sign does not, so "-5" ends as an invalid option.
        failed = selectNumber(text);
    } else if (c == QLatin1Char('H')) {
        if (showHelp_) showHelp_(kHelpContext);
    } else {
        failed = error(QStringLiteral("Invalid option"));
    }
    txtInput->clear();
    if (!failed) DisplayVariable();
    return failed;
}

// Reads the number as a flag or an object according to the kind already selected: 12 selects
// object 12 after an O, flag 12 after an F. intVarNum changes only once all tests have passed.
bool frmDebug::selectNumber(const QString& text) {
    // The whole text must be a whole number that fits 16 bits: "12abc",
    // "3=4" or 70000 select nothing.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        return error(QStringLiteral("Not a whole number: ") + text);
    const int16_t n = static_cast<int16_t>(value);
    if (strVarKind == QLatin1String("Flag")) {
        if (n < state_.intFlags.LBound(2) || n > state_.intFlags.UBound(2))
            return error(QStringLiteral("Invalid value for a Flag #: ") + QString::number(n));
    } else {
        // An object needs both a row in the Objects table and a place in the array; number 0 is
        // refused even if it has a row.
        db_.OpenTable(tbl::Objects, QStringLiteral("*"), QStringLiteral("objnum=?"), std::nullopt,
                      {Variant(n)});
        if (db_.rsObjects.Eof() || n == 0 || n < state_.intObjects.LBound(2) ||
            n > state_.intObjects.UBound(2))
            return error(QStringLiteral("Invalid value for an Object #:") + QString::number(n));
    }
    intVarNum = n;
    return false;
}

// Stores the number after the "=" in the selected flag or object. Nothing is written until every
// test has passed.
bool frmDebug::assign(const QString& text) {
    const QString valueText = GetField(1, QStringLiteral("="), text);
    if (valueText.isEmpty() || valueText == QLatin1String("="))
        return error(QStringLiteral("no number after the ="));
    if (!IsNumericText(valueText)) return error(QStringLiteral("Value after the = is not numeric"));
    const std::optional<int16_t> number = wholeNumber(valueText);
    if (!number)
        return error(QStringLiteral("Value after the = does not fit: ") + valueText.trimmed());
    const int16_t v = *number;
    if (strVarKind == QLatin1String("Flag")) {
        if (intVarNum == 38) {
            // Sorted downwards, the first row holds the highest location number. With 20 as the
            // highest, 20 is accepted and 21 refused; an empty table gives -1, which refuses every
            // value.
            db_.OpenTable(tbl::Locations, QStringLiteral("*"), QStringLiteral("locnum>=0"),
                          QStringLiteral("locnum desc"));
            const long long highest =
                db_.rsLocations.Eof() ? -1 : db_.rsLocations("locnum").Value().CLng();
            if (v > highest || v < 0)
                return error(QStringLiteral("Invalid location for Flag 38: ") + QString::number(v));
        }
        const bool onlySetOrClear = intVarNum == 1004 || intVarNum == 1005;
        if (!isOlderDialect()) {
            if (onlySetOrClear)
                return error(QStringLiteral("Flags 1004 & 1005 can only be SET or CLEAR"));
        } else if (intVarNum != 37 && intVarNum != 38) {
            // Comes before the test against 32, which would catch 1004 and 1005 as well but with
            // the less exact message.
            if (onlySetOrClear)
                return error(QStringLiteral("Flags 1004 & 1005 can only be SET or CLEAR"));
            if (intVarNum > 32) return error(QStringLiteral("Cannot change that flag in Tivek"));
        }
        state_.intFlags(0, intVarNum) = v;
        return false;
    }
    // Has to precede the lookup, after which a 255 without a row of its own would turn into 252.
    if (v == 255) return error(QStringLiteral("An object cannot be put at location 255"));
    db_.OpenTable(tbl::Locations, QStringLiteral("*"), QStringLiteral("locnum=?"), std::nullopt,
                  {Variant(v)});
    int16_t location = v;
    // A value without a row becomes 252, except 253 and 254, which are kept: with no location 99,
    // "=99" stores 252.
    if (db_.rsLocations.Eof() && v != 253 && v != 254) location = 252;
    state_.intObjects(0, intVarNum, 0) = location;
    return false;
}

// Hands the focus back to the box, so typing goes on there and a running timer is held again.
void frmDebug::Check1_Click() {
    txtInput->setFocus();
}

void frmDebug::CloseDebug() {
    if (blnTimerPaused && timerTimeOut_) timerTimeOut_->start();
    accept();
}

// Only a running timer is stopped and remembered, so leaving the box does not start one that was
// idle from the beginning.
void frmDebug::txtInput_GotFocus() {
    if (timerTimeOut_ && timerTimeOut_->isActive()) {
        timerTimeOut_->stop();
        blnTimerPaused = true;
    }
}

void frmDebug::txtInput_LostFocus() {
    if (blnTimerPaused && timerTimeOut_) timerTimeOut_->start();
}

bool frmDebug::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtInput) {
        switch (event->type()) {
        case QEvent::FocusIn:
            txtInput_GotFocus();
            break;
        case QEvent::FocusOut:
            txtInput_LostFocus();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Both the main and the keypad Enter count. Returning true keeps the key from the
            // dialog's own Enter handling.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // A refused command keeps the focus in the box.
                DoIt();
                return true;
            }
            const QString typed = key->text();
            if (typed.size() == 1 && typed.at(0) >= QLatin1Char('a') &&
                typed.at(0) <= QLatin1Char('z')) {
                // insert() replaces a selection as typing would, and consuming the event keeps the
                // small letter out. Pasted text does not pass here, so DoIt() capitalises for
                // itself.
                txtInput->insert(typed.toUpper());
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vostry
