// SPDX-License-Identifier: MIT
#pragma once

#include "platform/bounded_array.h"
#include "platform/checked_int.h"

#include <QString>
#include <cstdint>

namespace vostry {

// Flags with a fixed meaning to the engine.
namespace flag {
constexpr int Darkness = 0;
constexpr int ObjectsCarried = 1;
constexpr int PauseSubFunction = 28;
constexpr int PictureControl = 29;
constexpr int Score = 30;
constexpr int TurnsLow = 31;
constexpr int TurnsHigh = 32;
constexpr int Verb = 33;
constexpr int Noun = 34;
constexpr int Adjective = 35;
constexpr int Adverb = 36;
constexpr int MaxCarried = 37;
constexpr int Location = 38;
constexpr int ClearBeforeDescription = 40;
constexpr int Prompt = 42;
constexpr int Preposition = 43;
constexpr int Noun2 = 44;
constexpr int Adjective2 = 45;
constexpr int PronounNoun = 46;
constexpr int PronounAdjective = 47;
constexpr int TimeoutLength = 48;
constexpr int TimeoutOptions = 49;
constexpr int DoAllLocation = 50;
constexpr int ReferencedObject = 51;
constexpr int MaxWeight = 52;
constexpr int ListingControl = 53;
constexpr int MatchWordsInStages = 58;
constexpr int YesNoAnswer = 1000;
constexpr int ScriptState = 1001;
constexpr int Scratch = 1002;
constexpr int ShortDescriptions = 1003;
constexpr int Trace1 = 1004;
constexpr int Trace2 = 1005;
constexpr int BeepPause = 1012;
constexpr int OldPictureBits = 1013;
constexpr int DescriptionRequested = 1014;
constexpr int ActionDone = 1015;
constexpr int GameEnded = 1016;
constexpr int WaitingForInput = 1017;
constexpr int WaitingForAnyKey = 1018;
} // namespace flag

// Object location codes.
constexpr int16_t NOTCR = 252;
constexpr int16_t WORN = 253;
constexpr int16_t CARRIED = 254;
constexpr int16_t HERE = 255;

// The engine's sound settings and the MIDI channel state.
struct SoundState {
    bool blnSoundOn = false;
    bool blnMidiOpen = false;
    bool blnNotePlaying = false;
    int16_t intChannel = 0;
    int32_t lngDevNum = -1;
    int32_t lngVoice = 0;
    int16_t intVolume = 0;
    int16_t intBalance = 0;
    int16_t intBaseNote = 0;
    QString strDevName;
    // Per channel 0..16: base note, velocity, voice and balance.
    BoundedArray<int16_t, 1> intChanBase{{{{0, 16}}}};
    BoundedArray<int16_t, 1> intChanVolume{{{{0, 16}}}};
    BoundedArray<int16_t, 1> intChanVoice{{{{0, 16}}}};
    BoundedArray<int16_t, 1> intChanBalance{{{{0, 16}}}};
};

// The sizes a load takes from the adventure database.
struct EngineSizes {
    int flags = 1025;          // F: rows of Flags
    int objects = 0;           // O: rows of Objects
    int lastLocation = 0;      // L: highest locnum
    int maxExits = 0;          // X: highest numexits
    int sysMessages = 0;       // S
    int messages = 0;          // M
    int lastTable = 0;         // T: highest estype
    int maxEntries = 0;        // E: most entries of one table
    int maxStream = 0;         // N: highest numcas
    int lastCondAct = 294;     // K: highest canum
    bool textsInMemory = true; // false for the native dialect, whose texts stay in the database
};

// The in-memory model of the loaded adventure and of the game being played.
// Every array keeps the bounds the engine's numbering relies on; an index
// outside them is run-time error 9, a 16-bit overflow error 6. Columns 1 to
// 10 of the flags, objects and connections hold the state before each of the
// last ten parsed sentences; column 0 is the live state.
class EngineState {
  public:
    EngineState();

    // Creates every array of a loaded adventure anew, zeroed (what a load
    // does before it fills them). The fixed arrays and the values a load
    // leaves unchanged are not touched.
    void Create(const EngineSizes& sizes);

    // The flag values every load starts from, once the flags exist: flag
    // 1012 is 12, the word flags 33 to 36 and 43 to 47 are 255 (no word),
    // 37 to 42 are 0, and every word text is "Null".
    void SetLoadFlags();

    // ---- arrays of the loaded adventure ----
    BoundedArray<int16_t, 2> intFlags;        // (0 To 10, 0 To F-1)
    BoundedArray<int16_t, 1> intAutoFlags;    // (0 To F-1)
    BoundedArray<int16_t, 1> intRamFlags;     // (0 To F-1)
    BoundedArray<int16_t, 3> intObjects;      // (0 To 10, 0 To O-1, 0 To 5)
    BoundedArray<QString, 1> strObjDescs;     // (0 To O-1), not for native adventures
    BoundedArray<int16_t, 1> intRamObjLocs;   // (0 To O-1)
    BoundedArray<int16_t, 3> intConnections;  // (0 To 10, 0 To L+1, 0 To X+2)
    BoundedArray<int16_t, 1> intRamVisited;   // (0 To L+1)
    BoundedArray<QString, 2> strLocTexts;     // (0 To L+1, 0 To 2)
    BoundedArray<QString, 2> strSysMsgs;      // (0 To S-1, 0 To 1), not for native adventures
    BoundedArray<QString, 1> strMessages;     // (0 To M-1), not for native adventures
    BoundedArray<int16_t, 3> intProcTables;   // (0 To T, 0 To E, 0 To N+3)
    BoundedArray<int16_t, 1> intCAParamCount; // (101 To K)
    BoundedArray<int16_t, 2> intCallStack;    // (0 To 199, 0 To 2)

    // ---- fixed for the run ----
    BoundedArray<QString, 1> strWordTexts; // (33 To 47)

    // ---- run position and input buffers ----
    int16_t intParentProcNum = 0;
    int16_t intSavedParentProcNum = 0;
    int16_t intCurProcNum = 0;
    int16_t intResumeProcNum = 0;
    int16_t intResumeEntryNo = -1;
    int16_t intResumeCANo = -1;
    int16_t intStackPtr = -1;
    bool blnParseResult = false;
    bool blnStopDoAll = false;
    bool blnRestart = false;
    int32_t lngSaveTurn = 1;
    QString strCommands;
    QString strAnswer;
    bool blnInputEnabled = false;

    // ---- adventure settings held in memory ----
    QString strAdvType;
    QString strAdvTypeLCase;
    bool blnGraphics = false;
    bool blnCharSets = false;
    QString strCurPicture;
    SoundState sound;

    // ---- sizes ----
    int FlagCount() const { return flagCount_; }
    int ObjectCount() const { return objectCount_; }
    // The highest row of the connections (L + 1).
    int LastConnectionRow() const { return lastLocation_ + 1; }
    bool IsOlderDialect() const { return strAdvType == QLatin1String("Tivek"); }

    // ---- flag tests ----
    int16_t Flag(int f) const { return intFlags(0, f); }
    bool FlagIsZero(int f) const { return Flag(f) == 0; }
    bool FlagIsNotZero(int f) const { return !FlagIsZero(f); }
    bool FlagEquals(int f, int v) const { return Flag(f) == v; }
    bool FlagNotEquals(int f, int v) const { return !FlagEquals(f, v); }
    bool FlagGreater(int f, int v) const { return Flag(f) > v; }
    bool FlagLess(int f, int v) const { return Flag(f) < v; }
    bool FlagBitIsSet(int f, int bit) const { return ValueBitIsSet(Flag(f), bit); }
    // 8 characters of "0"/"1", most significant first; negative values give
    // all zeros and values of 255 or more all ones.
    static QString ByteToBinary(int value);
    // The same answer as reading the digits of ByteToBinary, without making
    // the text: negative values have no bits set, 255 and above all eight.
    static bool ValueBitIsSet(int value, int bit) {
        if (bit < 0 || bit > 7 || value < 0) return false;
        if (value >= 255) return true;
        return ((value >> bit) & 1) != 0;
    }

    // ---- object tests ----
    int16_t ObjectLocation(int obj) const { return intObjects(0, obj, 0); }
    // A location of 255 or more stands for the current one.
    bool ObjectIsAt(int obj, int loc) const {
        return ObjectLocation(obj) == (loc < 255 ? loc : Flag(flag::Location));
    }
    bool ObjectIsNotAt(int obj, int loc) const { return !ObjectIsAt(obj, loc); }

    // ---- flag writers ----
    void SetFlagValue(int f, int value, int column = 0) { intFlags(column, f) = ToInt16(value); }
    void DoSet(int f, int column = 0) { intFlags(column, f) = 255; }
    void DoClear(int f, int column = 0) { intFlags(column, f) = 0; }
    void CopyFlag(int src, int dst, int srcColumn = 0, int dstColumn = 0) {
        intFlags(dstColumn, dst) = intFlags(srcColumn, src);
    }
    // Raise or lower the live value, then keep it within 0 to 999.
    void DoPlus(int f, int value);
    void DoMinus(int f, int value);

    // ---- automatic flag steps ----
    void SetAutoFlags();
    void SetAutoDec(int f, int n) { intAutoFlags(f) = ToInt16(-static_cast<long long>(n)); }
    void SetAutoInc(int f, int n) { intAutoFlags(f) = ToInt16(n); }

  private:
    int flagCount_ = 0;
    int objectCount_ = 0;
    int lastLocation_ = -1;
};

} // namespace vostry
