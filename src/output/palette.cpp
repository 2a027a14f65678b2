// SPDX-License-Identifier: MIT
#include "output/output.h"

namespace vostry {

namespace {
struct PaletteEntry {
    int32_t value;
    const char* name;
};
constexpr PaletteEntry kPalette[16] = {
    {0x000000, "Black"},        {0xE60000, "Blue"},        {0x0000E6, "Red"},
    {0xE600E6, "Magenta"},      {0x00E600, "Green"},       {0xE6E600, "Cyan"},
    {0x00E6E6, "Yellow"},       {0xE6E6E6, "White"},       {0x666666, "Bright Black"},
    {0xFF0000, "Bright Blue"},  {0x0000FF, "Bright Red"},  {0xFF00FF, "Bright Magenta"},
    {0x00FF00, "Bright Green"}, {0xFFFF00, "Bright Cyan"}, {0x00FFFF, "Bright Yellow"},
    {0xFFFFFF, "Bright White"},
};
} // namespace

int32_t PaletteColor(int index) {
    return index >= 0 && index < 16 ? kPalette[index].value : 0;
}

QString ColorNameOfIndex(int index) {
    return index >= 0 && index < 16 ? QString::fromLatin1(kPalette[index].name) : QString();
}

int16_t Output::ColorIndex(int32_t RGBValue, int Kind) const {
    for (int i = 0; i < 16; ++i)
        if (RGBValue == PaletteColor(i) || RGBValue == lngDisplayedColors[i])
            return static_cast<int16_t>(i);
    return Kind == 1 ? 0 : 7;
}

QString Output::ColorName(int32_t RGBValue, int Kind) const {
    return ColorNameOfIndex(ColorIndex(RGBValue, Kind));
}

void Output::MeasureScreenColors() {
    // The first touch builds the glyph store, in the mode of the adventure
    // being loaded.
    if (!glyphStoreBuilt_) BuildGlyphStore();
    for (int i = 0; i < 16; ++i) {
        DoPaper(static_cast<int16_t>(i));
        // Our surfaces show every palette colour exactly as it is, so the
        // displayed colour is the palette's. (Sampling a glyph surface could
        // read an ink pixel, or one background for all 16 in text mode, and
        // make the lookup return the wrong index: white ink read as black.)
        lngDisplayedColors[i] = PaletteColor(i);
    }
}

} // namespace vostry
