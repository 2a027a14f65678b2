// SPDX-License-Identifier: MIT
#pragma once

#include "data/engine_state.h"

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QWidget;

namespace vostry {

class DatabaseLayer;
class RichTextBox;
class PictureBox;

// The attributes a text starts with, taken by PrintText and handed to the
// tag processor: tags without a value go back to these.
struct TextAttr {
    int16_t Bright = 0;
    int16_t FontCode = 0;
    int16_t FontSize = 0;
    int32_t Ink = 0;
    int32_t Paper = 0;
};

// The 16-colour palette (Windows RGB values: red in the low byte).
int32_t PaletteColor(int index);
QString ColorNameOfIndex(int index);

// Removes the tags from a text; the removed tags are appended to Tags.
QString StripTags(const QString& Text, QString* Tags = nullptr);

// Where c first stands in s from `from` on, or -1. The printer looks into
// every word it prints, most of a few letters, where a plain loop costs
// less than the library's search.
inline qsizetype FindChar(QStringView s, char16_t c, qsizetype from = 0) {
    for (qsizetype i = from; i < s.size(); ++i)
        if (s[i].unicode() == c) return i;
    return -1;
}

// Decodes the four entities of the mark-up in one left-to-right pass, so
// that text escaped once ("&amp;lt;") comes back exactly once ("&lt;").
QString DecodeEntities(const QString& piece);

// Everything the player reads is made here: the output target (a rich text
// box in text mode, a picture box of glyph bitmaps in character-set mode),
// the text attributes, the palette lookup, the marked-up text printer and
// the attribute operations that actions and tags share.
class Output {
  public:
    Output(EngineState& state, DatabaseLayer& db);
    ~Output();

    // ---- the output target ----
    RichTextBox* rtbOutput = nullptr;
    PictureBox* picOutput = nullptr;
    QWidget* udOutput = nullptr; // the scroll control shown while picOutput has grown
    int32_t lngOutHeight = 0;
    int32_t lngOutBottom = 0;
    // Characters in text mode, twips in character-set mode; counted wide, so
    // that a long word or a wide print width of glyph cells never overflows.
    int32_t intColumn = 0;
    int32_t lngPrintWidth = 40;

    // ---- text attributes ----
    int16_t intFontCode = 0;
    int16_t intFontSize = 10;
    int16_t intCharSize = 120;
    int32_t lngInk = 0xE6E6E6;
    int16_t intInk = 7;
    int32_t lngPaper = 0;
    int16_t intPaper = 0;
    int16_t intBright = 0;
    int16_t intFlash = 0;
    int16_t intInverse = 0;
    int16_t intOver = 0;
    int16_t intTwipsX = 15;
    int16_t intTwipsY = 15;
    std::array<int32_t, 16> lngDisplayedColors{};

    bool CharSetMode() const { return state_.blnCharSets; }

    // ---- palette ----
    int16_t ColorIndex(int32_t RGBValue, int Kind) const;
    QString ColorName(int32_t RGBValue, int Kind) const;
    void MeasureScreenColors();

    // ---- the printer ----
    void PrintText(const QString& Text, bool ClearFirst, bool Restore);
    void PrintToRichText(const QString& Piece);
    void PrintNewLine();
    void ClearAndPrint(const QString& Text);
    // The piece printer of the current mode.
    void PrintPiece(const QString& Piece);

    // ---- mark-up tags ----
    void ProcessTags(QString& Word, const TextAttr& Saved, const QString& Line);

    // ---- character-set mode ----
    void LoadCharacterSet();
    void DrawCharacter(QImage& Pic, const QString& CharVals) const;
    void PrintCharsetText(const QString& Text);
    // Builds the glyph store (once per run): 166 glyph cells in character-set
    // mode, none otherwise.
    void BuildGlyphStore();
    int intLastCharNum = 0;
    // Where the last text that PrintText printed began and where it left
    // the drawing position, in character-set mode. The input echo reads it
    // to know whether a cursor is the last thing on the picture box.
    struct CharsetRange {
        double startX = 0, startY = 0, endX = 0, endY = 0;
        bool operator==(const CharsetRange&) const = default;
    };
    const CharsetRange& LastPrintedRange() const { return lastPrintedRange_; }
    // Paints `cells` blank glyph cells in the current paper from (x, y) on,
    // and makes (x, y) the drawing position and the column.
    void EraseCharsetCells(double x, double y, int cells);
    // Moves the drawing position (and the column with it).
    void MoveCharsetPosition(double x, double y);
    bool GlyphStoreBuilt() const { return glyphStoreBuilt_; }

    // Where the printer stands: the attributes, the column and what it
    // printed last. A window that borrows the printer for a preview keeps
    // this and puts it back, so that the game goes on as it was.
    struct PrintingState {
        int32_t column = 0;
        int16_t fontCode = 0, fontSize = 0, charSize = 0;
        int32_t ink = 0, paper = 0;
        int16_t inkIndex = 0, paperIndex = 0, bright = 0, flash = 0, inverse = 0, over = 0;
        QString previousRichPiece, previousCharsetPiece;
        CharsetRange lastPrinted;
    };
    PrintingState KeepPrintingState() const;
    // Puts the state back and redraws the glyphs in its set and colours
    // (in the mode now in force).
    void PutBackPrintingState(const PrintingState& kept);
    const QImage& Glyph(int code) const;

    // ---- attribute operations (also the screen actions) ----
    void DoInk(int16_t n);
    void DoPaper(int16_t n);
    void DoBright(int16_t n);
    void DoFlash(int16_t n);
    void DoInverse(int16_t n);
    void DoOver(int16_t n);
    void DoCharset(int16_t n);
    void DoFontSize(int16_t n);
    void DoCls();

    // ---- hooks filled in by the parts above ----
    // The transcript (a no-op until scripts record one).
    std::function<void(const QString& Text, bool NoNewline)> writeTranscript;
    // Lets the window's events run once (the glyph printer yields per piece).
    std::function<void()> yield;

    EngineState& state() { return state_; }
    DatabaseLayer& db() { return db_; }

  private:
    // Adds to the column, stopping at the largest value it can hold.
    void advanceColumn(long long amount);
    // Paints one glyph cell at the drawing position and steps past it.
    void paintCell(const QImage& glyph);
    void outputWord(const QString& W);
    void setSelectionAttributes();
    QString selectionFontName();
    int32_t adventureColumnLong(const char* column);

    EngineState& state_;
    DatabaseLayer& db_;
    QString previousRichPiece_;
    QString previousCharsetPiece_;
    CharsetRange lastPrintedRange_;
    // The font name of each code, looked up once and kept while nothing is
    // written to the adventure and no other one is opened (the stamp of the
    // connection when they were read): the lookup is a query, and every
    // printed piece needs it.
    std::map<int16_t, QString> fontNames_;
    uint64_t fontNamesStamp_ = 0;
    // PrintText calls itself for texts inside texts; only the outermost one
    // records where the printed text lies.
    int printTextDepth_ = 0;
    // The glyph cells: a 12 x 12 pixel surface and the image copied from it.
    std::vector<QImage> surfaces_;
    std::vector<QImage> images_;
    QImage blankGlyph_;
    bool glyphStoreBuilt_ = false;
};

} // namespace vostry
