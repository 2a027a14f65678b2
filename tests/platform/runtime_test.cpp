// SPDX-License-Identifier: MIT
#include "platform/ansi.h"
#include "platform/ansi_text_file.h"
#include "platform/bounded_array.h"
#include "platform/checked_int.h"
#include "platform/clock.h"
#include "platform/program_end.h"
#include "platform/random.h"
#include "platform/runtime_error.h"
#include "platform/variant.h"
#include "test_support.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace vostry {
namespace {

// --- Run-time errors --------------------------------------------------------

TEST(RuntimeErrorTest, NumbersCarryTheirStandardMessages) {
    // The message does two checks: as UTF-8 against Description(), and byte for byte as a C string
    // against what().
    struct Case {
        int32_t number;
        const char* message;
    };
    // Number 12345 has no message of its own, so it gets the general application-defined text
    // instead of an empty description.
    const Case cases[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {9, "Subscript out of range"},
        {13, "Type mismatch"},
        {94, "Invalid use of Null"},
        {3021, "Either BOF or EOF is True, or the current record has been deleted. Requested "
               "operation requires a current record."},
        {static_cast<int32_t>(0x80040E4Du), "Not a valid password."},
        {12345, "Application-defined or object-defined error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        try {
            // Raise has to leave by throwing. Without the failure on the next line, a Raise that
            // returned would skip the catch block and the case would pass unchecked.
            Raise(c.number);
            ADD_FAILURE() << "Raise returned";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), c.number);
            EXPECT_EQ(e.Description(), QString::fromUtf8(c.message));
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // 0x80040E4D is larger than the largest int32_t, so the literal is unsigned and the cast gives
    // the negative number with the same 32 bits.
    EXPECT_EQ(err::BadPassword, static_cast<int32_t>(0x80040E4Du));
    EXPECT_LT(err::BadPassword, 0); // a signed HRESULT, as the provider reports it
}

// The number stays 75 while the text is the caller's. The accented letter shows that the
// description keeps characters outside ASCII.
TEST(RuntimeErrorTest, ARaisedDescriptionReplacesTheStandardOne) {
    try {
        Raise(err::PathFileAccessError, QStringLiteral("Caf\u00e9 not found"));
        ADD_FAILURE() << "Raise returned";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Number(), 75);
        EXPECT_EQ(e.Description(), QStringLiteral("Caf\u00e9 not found"));
    }
}

// --- Checked integers -------------------------------------------------------

TEST(CheckedIntTest, SixteenAndThirtyTwoBitArithmeticOverflowsWithSix) {
    // The checks sit on both sides of each limit: 32766 + 1 is the largest 16-bit value, and one
    // more raises.
    EXPECT_EQ(Add16(32766, 1), 32767);
    EXPECT_EQ(test::ErrorOf([] { Add16(32767, 1); }), err::Overflow);
    EXPECT_EQ(Sub16(-32767, 1), -32768);
    EXPECT_EQ(test::ErrorOf([] { Sub16(-32768, 1); }), err::Overflow);
    // 256 * 128 is 32768, one above the 16-bit maximum, while the negative product -32768 in the
    // next check is exactly the minimum and must be accepted.
    EXPECT_EQ(test::ErrorOf([] { Mul16(256, 128); }), err::Overflow);
    EXPECT_EQ(Mul16(-256, 128), -32768);
    EXPECT_EQ(test::ErrorOf([] { Add32(2147483647, 1); }), err::Overflow);
    EXPECT_EQ(Sub32(-2147483647, 1), std::numeric_limits<int32_t>::min());

    EXPECT_EQ(IntDiv16(-7, 2), -3); // truncates toward zero
    EXPECT_EQ(test::ErrorOf([] { IntDiv16(1, 0); }), err::DivisionByZero);
    // The quotient would be 32768, which has no 16-bit form. This is the one pair of 16-bit
    // operands with a non-zero divisor whose quotient does not fit.
    EXPECT_EQ(test::ErrorOf([] { IntDiv16(-32768, -1); }), err::Overflow);
}

TEST(CheckedIntTest, RoundingIsHalfToEven) {
    // Ties go to the even neighbour on both sides of zero, so 2.5 gives 2 but 3.5 gives 4. At 1e15
    // a double still holds halves exactly, so that entry is 1e15 itself and must come back
    // unchanged. The result for -0.4 may be negative zero, which compares equal to 0.
    const std::pair<double, double> cases[] = {
        {2.5, 2},   {3.5, 4},  {-2.5, -2}, {-3.5, -4}, {0.5, 0},
        {1.5, 2},   {2.4, 2},  {2.6, 3},   {-2.6, -3}, {1e15 + 0.5 - 0.5, 1e15},
        {4.0, 4.0}, {-0.4, 0},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(RoundHalfEven(in), out) << in;
}

TEST(CheckedIntTest, ConversionToIntegersRoundsThenChecksTheRange) {
    // Rounding comes before the range check: -32768.5 lies below the minimum, but its tie goes to
    // the even -32768, which fits. Checking first would wrongly reject it.
    const std::pair<double, int> cases[] = {
        {32766.5, 32766}, {-32767.5, -32768}, {-32768.5, -32768},
        {32767.4, 32767}, {2.5, 2},           {-0.5, 0},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(CIntFromDouble(in), out) << in;
    // 32767.5 is a tie whose even neighbour is 32768, so it overflows although 32767 is just as
    // near. NaN compares false with both limits, so a check must be written to reject it too.
    for (double bad :
         std::initializer_list<double>{32767.5, -32768.6, 1e300, std::nan(""), INFINITY})
        EXPECT_EQ(test::ErrorOf([&] { CIntFromDouble(bad); }), err::Overflow) << bad;

    // The same rule at 32 bits: the tie at -2147483648.5 goes to the even minimum, and
    // 2147483647.5 below goes to 2147483648, which is out of range.
    EXPECT_EQ(CLngFromDouble(-2147483648.5), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CLngFromDouble(2147483646.5), 2147483646);
    EXPECT_EQ(test::ErrorOf([] { CLngFromDouble(2147483647.5); }), err::Overflow);
}

// --- Bounded arrays ---------------------------------------------------------

TEST(BoundedArrayTest, IndexesOutsideTheDeclaredBoundsRaiseNine) {
    BoundedArray<int, 1> a;
    // Each pair holds a lower and an upper bound, both inclusive, so 101 to 294 makes 294 - 101 +
    // 1 = 194 elements.
    a.ReDim({{{101, 294}}});
    EXPECT_EQ(a.LBound(), 101);
    EXPECT_EQ(a.UBound(), 294);
    EXPECT_EQ(a.Elements().size(), 194u);
    a(101) = 1;
    a(294) = 2;
    EXPECT_EQ(a.Elements().front(), 1);
    EXPECT_EQ(a.Elements().back(), 2);
    for (long long bad : {100, 295, 0, -1})
        EXPECT_EQ(test::ErrorOf([&] { a(bad); }), err::SubscriptOutOfRange) << bad;
    // Dimensions are numbered from 1. Asking a one-dimensional array for its second raises the
    // same error as a bad index.
    EXPECT_EQ(test::ErrorOf([&] { a.LBound(2); }), err::SubscriptOutOfRange);

    BoundedArray<int, 2> m;
    m.ReDim({{{0, 2}, {1, 3}}});
    m(2, 3) = 7;
    m(0, 1) = 5;
    EXPECT_EQ(m.Elements().back(), 7);
    EXPECT_EQ(m.Elements().front(), 5);
    EXPECT_EQ(m.UBound(2), 3);
    // Each index is held to the bounds of its own dimension: the first runs from 0 to 2, the
    // second from 1 to 3, so 0 is valid in one and not in the other.
    EXPECT_EQ(test::ErrorOf([&] { m(3, 1); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { m(0, 0); }), err::SubscriptOutOfRange);
}

TEST(BoundedArrayTest, AnUndimensionedArrayHasNoValidIndex) {
    // Before the first ReDim there are no bounds at all, so asking for one, indexing or resizing
    // with ReDimPreserve raises nine; a last dimension cannot be resized when none exists.
    BoundedArray<int, 1> a;
    EXPECT_FALSE(a.IsDimensioned());
    EXPECT_EQ(test::ErrorOf([&] { a(0); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { a.UBound(); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { a.ReDimPreserve(3); }), err::SubscriptOutOfRange);

    a.ReDim({{{1, 2}}});
    // Erase takes the array back to having no bounds, so index 1, valid a moment earlier, raises
    // again.
    a.Erase();
    EXPECT_EQ(test::ErrorOf([&] { a(1); }), err::SubscriptOutOfRange);
    // An upper bound below the lower one is refused and does not produce an empty array.
    EXPECT_EQ(test::ErrorOf([&] { a.ReDim({{{5, 3}}}); }), err::SubscriptOutOfRange);
}

TEST(BoundedArrayTest, ReDimClearsAndReDimPreserveKeepsElements) {
    BoundedArray<int, 2> m;
    m.ReDim({{{0, 1}, {1, 3}}});
    // Each value spells out its own indexes, such as 12 at (1, 2), so an element that lands in the
    // wrong place after a resize shows up.
    for (int i = 0; i <= 1; ++i)
        for (int j = 1; j <= 3; ++j)
            m(i, j) = 10 * i + j;

    // ReDimPreserve takes a new upper bound for the last dimension only. In the order of
    // Elements() the last index runs fastest, so growing rows from 3 to 5 moves (1, 1) from offset
    // 3 to offset 5; copying the elements straight across would misplace the second row.
    m.ReDimPreserve(5);
    EXPECT_EQ(m.UBound(2), 5);
    for (int i = 0; i <= 1; ++i) {
        for (int j = 1; j <= 3; ++j)
            EXPECT_EQ(m(i, j), 10 * i + j);
        EXPECT_EQ(m(i, 4), 0);
        EXPECT_EQ(m(i, 5), 0);
    }

    // Shrinking keeps what still has an index and makes the dropped indexes invalid.
    m.ReDimPreserve(2);
    EXPECT_EQ(m(1, 2), 12);
    EXPECT_EQ(test::ErrorOf([&] { m(1, 3); }), err::SubscriptOutOfRange);

    // The bounds are the ones the array already has, and still the 12 at (1, 2) is cleared: ReDim
    // never keeps contents.
    m.ReDim({{{0, 1}, {1, 2}}});
    EXPECT_EQ(m(1, 2), 0);
}

TEST(BoundedArrayTest, ShiftFirstMovesEveryBlockUpAndKeepsTheLowest) {
    // Against the plain copy from the top block down, after every step of a
    // run of shifts and writes, through the indexes and in Elements.
    BoundedArray<int, 3> a;
    // Five blocks of 3 x 2 = 6 cells, with lower bounds of 0, 2 and -1 so that a mix-up between
    // dimensions cannot cancel out.
    a.ReDim({{{0, 4}, {2, 4}, {-1, 0}}});
    std::vector<std::vector<int>> model(5, std::vector<int>(6));
    int v = 1;
    // Writes one fresh value to the array and the model alike. A cell number from 0 to 5 splits
    // into the last two indexes: cell 5 is 2 + 5 / 2 = 4 and -1 + 5 % 2 = 0. As v goes up with
    // each write, no two writes store the same number.
    auto set = [&](int k, int cell) {
        a(k, 2 + cell / 2, -1 + cell % 2) = v;
        model[k][cell] = v++;
    };
    for (int k = 0; k <= 4; ++k)
        for (int cell = 0; cell < 6; ++cell)
            set(k, cell);
    // Twelve shifts are more than two rounds of the five blocks, so the indexes are also checked
    // after the blocks first filled in have been pushed out.
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        a.ShiftFirst();
        // The copy runs from the top down so that each block is read before it is overwritten.
        // Block 0 is not cleared, so blocks 0 and 1 are equal until the next write; that write
        // must change only one of them.
        for (int k = 4; k >= 1; --k)
            model[k] = model[k - 1];
        set(step % 5, step % 6); // writes land in the block they name
        for (int k = 0; k <= 4; ++k)
            for (int cell = 0; cell < 6; ++cell)
                ASSERT_EQ(a(k, 2 + cell / 2, -1 + cell % 2), model[k][cell])
                    << "block " << k << " cell " << cell;
        // Elements() is read at steps 3, 7 and 11 only, so several shifts and writes pass between
        // reads and the reads themselves must not disturb the steps that follow.
        if (step % 4 == 3) {
            std::vector<int> flat;
            for (const auto& block : model)
                flat.insert(flat.end(), block.begin(), block.end());
            // The flat order puts block 0 first and, inside a block, lets the last index run
            // fastest.
            ASSERT_EQ(a.Elements(), flat);
        }
    }
    // Growing keeps every element where its indexes say.
    a.ShiftFirst();
    for (int k = 4; k >= 1; --k)
        model[k] = model[k - 1];
    // The last dimension grows from -1..0 to -1..1, so blocks go from 6 to 9 cells. No read of
    // Elements() comes between the shift and this call, so growing has to cope with an array that
    // has just been shifted.
    a.ReDimPreserve(1);
    for (int k = 0; k <= 4; ++k)
        for (int cell = 0; cell < 6; ++cell)
            ASSERT_EQ(a(k, 2 + cell / 2, -1 + cell % 2), model[k][cell]);
    EXPECT_EQ(a(4, 4, 1), 0);
}

// --- Variants ---------------------------------------------------------------

TEST(VariantTest, NullConvertsToNothing) {
    const Variant n = Variant::Null();
    EXPECT_TRUE(n.IsNull());
    EXPECT_EQ(test::ErrorOf([&] { n.CInt(); }), err::InvalidUseOfNull);
    EXPECT_EQ(test::ErrorOf([&] { n.CLng(); }), err::InvalidUseOfNull);
    EXPECT_EQ(test::ErrorOf([&] { n.CDbl(); }), err::InvalidUseOfNull);
    EXPECT_EQ(test::ErrorOf([&] { n.CBool(); }), err::InvalidUseOfNull);
    EXPECT_EQ(test::ErrorOf([&] { n.CStr(); }), err::InvalidUseOfNull);
    EXPECT_EQ(test::ErrorOf([&] { n.Bytes(); }), err::InvalidUseOfNull);
    EXPECT_FALSE(n.IsNumeric());

    // A default-constructed variant is empty, which differs from Null: it converts to zero and to
    // an empty string instead of raising.
    const Variant empty;
    EXPECT_EQ(empty.CInt(), 0);
    EXPECT_EQ(empty.CStr(), QString());
}

TEST(VariantTest, TextConvertsToIntegerOnlyWhenItReadsAsANumber) {
    struct Case {
        const char* text;
        int expected; // value, or the error number when error is set
        bool error;
    };
    // Text goes through the same rounding as numbers, so "12.5" gives 12 and "13.5" gives 14. Hex
    // digits are read as a bit pattern: &HFFFF fills 16 bits and means -1, while &H10000 is 65536
    // and overflows. Forms that C library parsers accept, such as "inf", "nan" and "0x10", are a
    // type mismatch, and so is blank text.
    const Case cases[] = {
        {"12.5", 12, false},
        {"13.5", 14, false},
        {"-5.5", -6, false},
        {" 7 ", 7, false},
        {"+5", 5, false},
        {"1e3", 1000, false},
        {".5", 0, false},
        {"&HFF", 255, false},
        {"&hff", 255, false},
        {"&HFFFF", -1, false},
        {"&O17", 15, false},
        {"32767.5", err::Overflow, true},
        {"&H10000", err::Overflow, true},
        {"abc", err::TypeMismatch, true},
        {"", err::TypeMismatch, true},
        {"  ", err::TypeMismatch, true},
        {"1.2.3", err::TypeMismatch, true},
        {"inf", err::TypeMismatch, true},
        {"nan", err::TypeMismatch, true},
        {"0x10", err::TypeMismatch, true},
        {"&H", err::TypeMismatch, true},
        {"1e", err::TypeMismatch, true},
        {"7 a", err::TypeMismatch, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Variant v(c.text);
        if (c.error) {
            EXPECT_EQ(test::ErrorOf([&] { v.CInt(); }), c.expected);
        } else {
            EXPECT_EQ(v.CInt(), c.expected);
            EXPECT_TRUE(v.IsNumeric());
        }
    }
    EXPECT_FALSE(Variant("abc").IsNumeric());
    // As a 32-bit conversion the eight F digits set all 32 bits, which again reads as -1.
    EXPECT_EQ(Variant("&HFFFFFFFF").CLng(), -1);
}

TEST(VariantTest, BooleansAndOtherTypesConvert) {
    // True is -1, all bits set, not the 1 of C++; going back, any non-zero number counts as true,
    // as -2 shows below.
    EXPECT_EQ(Variant(true).CInt(), -1);
    EXPECT_EQ(Variant(false).CInt(), 0);
    EXPECT_EQ(Variant(true).CStr(), QStringLiteral("True"));
    EXPECT_TRUE(Variant(" true ").CBool());
    EXPECT_FALSE(Variant("0").CBool());
    EXPECT_TRUE(Variant(-2).CBool());
    EXPECT_EQ(test::ErrorOf([] { Variant("maybe").CBool(); }), err::TypeMismatch);

    // The argument counts ten-thousandths, so 25000 is 2.5, and the tie goes to the even 2.
    EXPECT_EQ(Variant::FromCurrency(25000).CInt(), 2); // 2.5
    EXPECT_EQ(Variant::FromCurrency(-12345).CStr(), QStringLiteral("-1.2345"));
    EXPECT_EQ(Variant::FromByte(200).CInt(), 200);
    // 70000 needs more than 16 bits, so it is held as a Long; the error comes only when it is
    // narrowed by CInt.
    EXPECT_EQ(Variant(70000).VarType(), Variant::Type::Long);
    EXPECT_EQ(test::ErrorOf([] { Variant(70000).CInt(); }), err::Overflow);
    EXPECT_EQ(test::ErrorOf([] { Variant::FromBytes("ab").CInt(); }), err::TypeMismatch);
    EXPECT_EQ(test::ErrorOf([] { Variant::FromBytes("ab").CStr(); }), err::TypeMismatch);
    EXPECT_EQ(test::ErrorOf([] { Variant(1).Bytes(); }), err::TypeMismatch);
}

TEST(VariantTest, NumbersFormatAsTheRuntimeWritesThem) {
    // At most 15 significant digits are written, which is why 1/3 stops after fifteen threes.
    // Fifteen nines still fit in plain form, but 1e15 needs sixteen digits and switches to an
    // exponent with its sign.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {-32768, "-32768"},
        {999999999999999, "999999999999999"},
        {1e15, "1E+15"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {-1e100, "-1E+100"},
        {1e-20, "1E-20"},
    };
    for (auto [v, text] : cases)
        EXPECT_EQ(FormatDouble(v), QString::fromLatin1(text)) << v;
}

TEST(VariantTest, SinglesFormatWithSevenSignificantDigits) {
    // A Single read from the database must show the value the author stored,
    // not the float's binary expansion.
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1"},           {1.0f / 3, "0.3333333"},        {2.5f, "2.5"},
        {1234567.0f, "1234567"}, {123456789.0f, "1.234568E+08"}, {-0.7f, "-0.7"},
    };
    for (auto [v, text] : cases)
        EXPECT_EQ(Variant::FromSingle(v).CStr(), QString::fromLatin1(text)) << v;
}

// --- Windows-1252 -----------------------------------------------------------

TEST(AnsiTest, CodesAndCharacters) {
    EXPECT_EQ(Chr(140), QChar(0x0152));
    EXPECT_EQ(Chr(140), kCurChr);
    EXPECT_EQ(Chr(127), kOldChr);
    EXPECT_EQ(Chr(128), QChar(0x20AC));
    EXPECT_EQ(Chr(233), QChar(0x00E9));
    EXPECT_EQ(Chr(129), QChar(0x0081)); // undefined in the code page: kept as a C1 control
    // Codes run from 0 to 255. The argument is wider than a byte, so 256 has to be refused and
    // must not wrap round to 0.
    for (long long bad : {-1LL, 256LL, 65535LL})
        EXPECT_EQ(test::ErrorOf([&] { Chr(bad); }), err::InvalidProcedureCall) << bad;

    EXPECT_EQ(test::ErrorOf([] { Asc(QString()); }), err::InvalidProcedureCall);
    EXPECT_EQ(Asc(QStringLiteral("\u20ACuro")), 128);
    // A character outside the code page becomes a question mark, code 63. U+0100 has a low byte of
    // 0, so merely cutting it down to a byte would be caught here.
    EXPECT_EQ(Asc(QString(QChar(0x4E2D))), 63);
    EXPECT_EQ(Asc(QString(QChar(0x0100))), 63);
    EXPECT_FALSE(IsAnsiRepresentable(QChar(0x4E2D)));
    EXPECT_TRUE(IsAnsiRepresentable(QChar(0x0178)));
    EXPECT_EQ(EncodeAnsi(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
}

TEST(AnsiTest, EveryCodeSurvivesDecodeAndEncode) {
    // The bytes are appended one at a time because the first is zero, which would end a C string.
    // The undefined codes are included and must survive as well.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    const QString text = DecodeAnsi(all);
    ASSERT_EQ(text.size(), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(text.at(i), Chr(i)) << i;
        EXPECT_EQ(Asc(QString(text.at(i))), i) << i;
    }
    EXPECT_EQ(EncodeAnsi(text), all);
}

// --- Random numbers ---------------------------------------------------------

TEST(RandomTest, UnseededSequenceIsTheRuntimesDefault) {
    ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    Random r(clock);
    // NextSingle does not seed from the clock: these are the fixed first draws of an unseeded
    // generator. The tolerance allows for the last digit of a float.
    EXPECT_NEAR(r.NextSingle(), 0.7055475f, 1e-7);
    EXPECT_NEAR(r.NextSingle(), 0.533424f, 1e-7);
    EXPECT_NEAR(r.NextSingle(), 0.5795186f, 1e-7);
}

TEST(RandomTest, SeededSequencesRepeat) {
    ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    Random a(clock), b(clock);
    a.Seed(12345);
    b.Seed(12345);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a.RandomInt(100), b.RandomInt(100));

    // Without a seed the first draw seeds from the time of day: the same time
    // gives the same run.
    Random c(clock), d(clock);
    // All of the first run is drawn before the second begins, so the two generators can agree only
    // if they share no state. The manual clock stands still between them.
    std::vector<int> fromC, fromD;
    for (int i = 0; i < 20; ++i)
        fromC.push_back(c.RandomInt(1000));
    for (int i = 0; i < 20; ++i)
        fromD.push_back(d.RandomInt(1000));
    EXPECT_EQ(fromC, fromD);
    EXPECT_TRUE(c.IsSeeded());
}

TEST(RandomTest, RandomIntStaysWithinOneToN) {
    ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    Random r(clock);
    r.Seed(7);
    // With n = 1 there is only one allowed result, so a draw that could round up to n + 1 would
    // show here.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(r.RandomInt(1), 1);
    // A value has about 1000 chances in 100000 draws, so both ends of the range are expected to
    // turn up.
    bool seen1 = false, seen100 = false;
    for (int i = 0; i < 100000; ++i) {
        int v = r.RandomInt(100);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 100);
        seen1 |= v == 1;
        seen100 |= v == 100;
    }
    EXPECT_TRUE(seen1);
    EXPECT_TRUE(seen100);
    // The largest draw the generator can give still stays below n + 1.
    for (int16_t n : {int16_t{3}, int16_t{255}, int16_t{32767}}) {
        r.Seed(0);
        int highest = 0;
        // This makes 16,777,216 draws, enough for a generator with 24 bits of state and a full
        // period to give each of its values. The highest must equal n: less would mean n is
        // unreachable, more that the range is exceeded. For 32767, n + 1 no longer fits in 16
        // bits.
        for (int i = 0; i < (1 << 24); ++i)
            highest = std::max(highest, int(r.RandomInt(n)));
        EXPECT_EQ(highest, n);
    }
}

TEST(ClockTest, TimerCountsSecondsSinceMidnight) {
    // One hour and 500 ms is 3600.5 seconds; the fraction is kept, and the 1500 ms added below
    // bring it to 3602.
    ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(1, 0, 0, 500)));
    EXPECT_DOUBLE_EQ(clock.Timer(), 3600.5);
    clock.AdvanceMs(1500);
    EXPECT_DOUBLE_EQ(clock.Timer(), 3602.0);
}

// --- Ending the program -----------------------------------------------------

TEST(ProgramEndTest, CleanupsRunLatestFirstAndAllOfThem) {
    ProgramEnd end;
    std::vector<int> order;
    end.AddCleanup([&] { order.push_back(1); });
    // The number returned is the handle for RemoveCleanup. If removal failed, 99 would appear in
    // the order.
    const int removed = end.AddCleanup([&] { order.push_back(99); });
    // Each failing cleanup notes itself before it throws, and the one registered first still has
    // to run after both. One throws a run-time error and the other a standard exception, so End
    // must get past either kind.
    end.AddCleanup([&] {
        order.push_back(2);
        Raise(err::PathFileAccessError);
    });
    end.AddCleanup([&] {
        order.push_back(3);
        throw std::runtime_error("not a run-time error");
    });
    end.RemoveCleanup(removed);
    // The terminator stands in for leaving the process: it throws, so control comes back to the
    // test with the exit code. It has to be set before End is called.
    end.SetTerminator([](int code) { throw ProgramEnded{code}; });

    try {
        end.End(3);
        ADD_FAILURE() << "End returned";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 3);
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));

    // They ran once: ending again runs none of them.
    order.clear();
    // The terminator is still called the second time, though no cleanup is left to run.
    EXPECT_THROW(end.End(), ProgramEnded);
    EXPECT_TRUE(order.empty());
}

// --- Single-byte text files -------------------------------------------------

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(AnsiTextFileTest, CreateReplacesAndAppendAdds) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("out.txt"));
    {
        // This file is never closed by hand; it goes out of scope before the path is opened again.
        // Its line is longer than the next one, so leftovers would show if Create did not cut the
        // file to nothing.
        AnsiTextFile f;
        f.Open(path, AnsiTextFile::OpenMode::Create);
        f.WriteLine(QStringLiteral("old line that is longer"));
    }
    AnsiTextFile f;
    f.Open(path, AnsiTextFile::OpenMode::Create);
    f.WriteLine(QStringLiteral("\u0152uvre"));
    EXPECT_EQ(readAll(path), QByteArray("\x8cuvre\r\n")); // on disk before Close
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    f.Open(path, AnsiTextFile::OpenMode::Append);
    // An empty string still writes its line ending, which is the bare CR LF in the middle of the
    // expected bytes.
    f.WriteLine(QString());
    f.WriteLine(QStringLiteral("end"));
    f.Close();
    EXPECT_EQ(readAll(path), QByteArray("\x8cuvre\r\n\r\nend\r\n"));
    // Writing after Close raises an error; the text is not silently lost.
    EXPECT_EQ(test::ErrorOf([&] { f.WriteLine(QStringLiteral("x")); }), err::BadFileNameOrNumber);
}

TEST(AnsiTextFileTest, FailuresNameThePathAndTheReason) {
    test::TempFolder folder;
    const QString missing = folder.file(QStringLiteral("no/such/folder/x.txt"));
    AnsiTextFile f;
    try {
        f.Open(missing, AnsiTextFile::OpenMode::Create);
        ADD_FAILURE() << "opened";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Number(), err::PathFileAccessError);
        EXPECT_TRUE(e.Description().contains(missing)) << e.Description().toStdString();
        EXPECT_TRUE(e.Description().contains(QStringLiteral("No such file or directory")))
            << e.Description().toStdString();
    }
    // A failed Open leaves the object closed.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(test::ErrorOf([&] { f.Open(folder.path(), AnsiTextFile::OpenMode::Append); }),
              err::PathFileAccessError); // a folder, not a file
}

TEST(AnsiTextFileTest, ARefusalIsPermissionDenied) {
    // Permissions do not bind the superuser; the refusal is seen as a player
    // sees it.
    if (!test::AsOrdinaryUser()) return;
    test::TempFolder folder;
    const QString locked = folder.file(QStringLiteral("locked.txt"));
    {
        QFile l(locked);
        ASSERT_TRUE(l.open(QIODevice::WriteOnly));
        // Others may read the file but not write it, and neither may its owner. The inner block
        // closes the file before it is opened for appending.
        l.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther);
    }
    // Others keep the right to enter the folder, so the refusal comes from the file itself and not
    // from the path to it.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    AnsiTextFile f;
    EXPECT_EQ(test::ErrorOf([&] { f.Open(locked, AnsiTextFile::OpenMode::Append); }),
              err::PermissionDenied);
}

} // namespace
} // namespace vostry
