// SPDX-License-Identifier: MIT
#include "output/location_picture.h"

#include "data/engine_state.h"
#include "data/pictures.h"
#include "data/table_access.h"

namespace vostry {

// Decides whether the location's own picture is wanted, loads the chosen file if its name differs
// from strCurPicture, then updates the flags and the seen mark. The flags are read before they are
// cleared, so the choice still sees the request.
bool ShowLocationPicture(EngineState& st, DatabaseLayer& db, QImage& Image1, int16_t& LocNo) {
    if (!st.blnGraphics) return false;
    const bool older = st.IsOlderDialect();
    const int defaultRow = st.LastConnectionRow();

    bool wanted =
        older
            ? st.FlagBitIsSet(flag::OldPictureBits, 6) || st.FlagIsNotZero(flag::PictureControl)
            : st.FlagBitIsSet(flag::PictureControl, 7) || st.FlagBitIsSet(flag::PictureControl, 6);
    if (st.intConnections(0, LocNo, 0) == 0) wanted = true;
    // The no-pictures bit wins over everything else.
    if (older ? st.FlagBitIsSet(flag::OldPictureBits, 5) : st.FlagBitIsSet(flag::PictureControl, 5))
        wanted = false;

    const QString defaultPicture = st.strLocTexts(defaultRow, 0);
    QString file = defaultPicture;
    if (wanted && !st.strLocTexts(LocNo, 0).isEmpty()) file = st.strLocTexts(LocNo, 0);

    bool changed = false;
    // Location pictures always come from files.
    if (file != st.strCurPicture)
        changed = ShowPicture(db.rsLocations, QStringLiteral("picloc"), Image1, false, file);
    // Stored even when ShowPicture returns false, so the same file is not tried again next time.
    st.strCurPicture = file;

    if (older) {
        if (st.FlagIsNotZero(flag::PictureControl)) st.DoClear(flag::PictureControl);
    } else if (st.FlagBitIsSet(flag::PictureControl, 7)) {
        // Bit 7 is known to be set here: 192 becomes 64, and bit 6 goes on asking.
        st.DoMinus(flag::PictureControl, 128);
    }
    if (wanted && LocNo < defaultRow) st.intConnections(0, LocNo, 0) = 1;
    return changed;
}

} // namespace vostry
