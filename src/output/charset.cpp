// SPDX-License-Identifier: MIT
#include "output/output.h"

#include "data/string_routines.h"
#include "data/table_access.h"
#include "platform/ansi.h"
#include "platform/widgets/picture_box.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vostry {

namespace {
// Turns rows of the Characters table into 12 x 12 pixel glyph images and prints text with them on
// the picture box. BuildGlyphStore has to run first, because LoadCharacterSet returns at once
// without a store. The glyphs are drawn in the ink, paper and inverse of that moment, so changed
// colours show only after another load. PrintCharsetText then looks up one image per character and
// paintCell paints it, moving the drawing position on.
constexpr int kLastCode = 165;
constexpr int kSurfacePixels = 12;
const QString kEmptyGlyph = QStringLiteral("0 0 0 0 0 0 0 0");

// Windows colours keep red in the low byte while qRgb takes red first, so 0xE60000 becomes red 0,
// green 0, blue 230.
QRgb toQRgb(int32_t windowsRgb) {
    return qRgb(windowsRgb & 0xFF, (windowsRgb >> 8) & 0xFF, (windowsRgb >> 16) & 0xFF);
}
} // namespace

void Output::BuildGlyphStore() {
    intLastCharNum = CharSetMode() ? kLastCode : 0;
    const int count = intLastCharNum + 1;
    surfaces_.assign(count, QImage(kSurfacePixels, kSurfacePixels, QImage::Format_RGB32));
    for (auto& s : surfaces_)
        s.fill(toQRgb(lngPaper));
    // Null images mark codes not drawn yet; the 166 entries exist in text mode too.
    images_.assign(kLastCode + 1, QImage());
    glyphStoreBuilt_ = true;
}

// The null image is static so that the returned reference stays valid for a code out of range.
const QImage& Output::Glyph(int code) const {
    static const QImage none;
    if (code < 0 || code >= static_cast<int>(images_.size())) return none;
    return images_[code];
}

// CharVals holds eight row numbers, top row first. They fill the upper left 8 x 8 pixels; the rest
// of a 12 x 12 cell stays background.
void Output::DrawCharacter(QImage& Pic, const QString& CharVals) const {
    const int32_t background = intInverse != 0 ? lngInk : lngPaper;
    const int32_t foreground = intInverse != 0 ? lngPaper : lngInk;
    Pic.fill(toQRgb(background));
    const QRgb fg = toQRgb(foreground);
    const QStringList rows = CharVals.split(QLatin1Char(' '));
    for (int r = 0; r < 8; ++r) {
        // A row that is missing or not a number draws nothing.
        double d = 0;
        long long v = ParseNumber(rows.value(r), d) ? static_cast<long long>(RoundHalfEven(d)) : 0;
        for (int b = 7; b >= 0; --b) {
            // Takes the bits from the highest down, the highest at the left: 129 lights column 0,
            // leaves 1, and that lights column 7.
            if (v >= (1LL << b)) {
                Pic.setPixel(7 - b, r, fg);
                v -= (1LL << b);
            }
        }
    }
}

// Codes 17 to 127 come from the current set, the others from set 0.
void Output::LoadCharacterSet() {
    if (!CharSetMode() || intLastCharNum == 0 || !glyphStoreBuilt_) return;
    int last = 0;
    auto drawRows = [&] {
        db::Recordset& rs = db_.rsCharacters;
        for (; !rs.Eof(); rs.MoveNext()) {
            const int n = rs.Fields(QStringLiteral("charnum")).Value().CInt();
            // A code outside 0 to 165 would index past the ends of both vectors.
            if (n < 0 || n > kLastCode) continue;
            DrawCharacter(surfaces_[n], rs.Fields(QStringLiteral("charvals")).Value().CStr());
            images_[n] = surfaces_[n];
            last = n;
        }
    };
    db_.OpenTable(tbl::Characters, QStringLiteral("def"),
                  QStringLiteral("charset=0 and charnum<16"));
    drawRows();
    db_.OpenTable(tbl::Adventure, QStringLiteral("def"));
    const QString middle = QStringLiteral(" and (charnum>16 and charnum<128)");
    db_.OpenTable(tbl::Characters, QStringLiteral("def"),
                  QStringLiteral("charset=") + QString::number(intFontCode) + middle);
    // An empty set falls back to the adventure's own font.
    if (db_.rsCharacters.Eof()) {
        const int32_t font = db_.rsAdventure.Fields(QStringLiteral("Font")).Value().CLng();
        db_.OpenTable(tbl::Characters, QStringLiteral("def"),
                      QStringLiteral("charset=") + QString::number(font) + middle);
    }
    drawRows();
    db_.OpenTable(tbl::Characters, QStringLiteral("def"),
                  QStringLiteral("charset=0 and charnum>127"));
    drawRows();
    for (int n = last + 1; n <= kLastCode; ++n) {
        DrawCharacter(surfaces_[n], kEmptyGlyph);
        images_[n] = surfaces_[n];
    }
    // A blank cell in the current paper, for characters without a glyph.
    blankGlyph_ = QImage(kSurfacePixels, kSurfacePixels, QImage::Format_RGB32);
    DrawCharacter(blankGlyph_, kEmptyGlyph);
}

void Output::PrintCharsetText(const QString& Text) {
    if (intLastCharNum == 0) {
        if (yield) yield();
        return;
    }
    const QString piece = DecodeEntities(Text);
    if (piece == QLatin1String("\r\n")) {
        PrintNewLine();
        intColumn = 0;
        if (yield) yield();
        return;
    }
    const int step = intTwipsX + intCharSize;
    if (picOutput) {
        // Measures the whole decoded piece, so it moves down unbroken. At 135 twips a cell, ten
        // characters need 1350; an exact fit stays on the line.
        if (picOutput->CurrentX() + static_cast<double>(piece.size()) * step > lngPrintWidth) {
            PrintNewLine();
            intColumn = 0;
        }
        advanceColumn(static_cast<long long>(piece.size()) * step);
        for (QChar c : piece) {
            const int code = AnsiCode(c);
            // Codes without a glyph (16, and above 165) show as a blank cell.
            const QImage& glyph =
                (code <= kLastCode && !images_[code].isNull()) ? images_[code] : blankGlyph_;
            paintCell(glyph);
        }
    }
    previousCharsetPiece_ = piece;
    if (yield) yield();
}

// Cells above 100 twips are stretched to the full step, 135 for 120 plus 15, so neighbours leave
// no gap.
void Output::paintCell(const QImage& glyph) {
    const double x = picOutput->CurrentX(), y = picOutput->CurrentY();
    if (intCharSize <= 100)
        picOutput->PaintPicture(glyph, x, y);
    else
        picOutput->PaintPicture(glyph, x, y, intCharSize + intTwipsX, intCharSize + intTwipsY);
    picOutput->SetCurrentX(x + intTwipsX + intCharSize);
}

void Output::EraseCharsetCells(double x, double y, int cells) {
    if (!picOutput || intLastCharNum == 0) return;
    MoveCharsetPosition(x, y);
    for (int i = 0; i < cells; ++i)
        paintCell(blankGlyph_);
    // Painting moved the position right, so it goes back for the next text.
    MoveCharsetPosition(x, y);
}

void Output::MoveCharsetPosition(double x, double y) {
    if (!picOutput) return;
    picOutput->SetCurrentX(x);
    picOutput->SetCurrentY(y);
    // The clamp keeps the rounded value within 32 bits.
    intColumn = static_cast<int32_t>(std::lround(std::clamp<double>(x, 0, 1e9)));
}

} // namespace vostry
