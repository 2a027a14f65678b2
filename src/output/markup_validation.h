// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry {

class DatabaseLayer;
class DialogService;

// Every CR LF, lone LF and lone CR of Text becomes one line-break marker.
QString EncodeLineBreaks(const QString& Text);

// Checks texts typed for the adventure's descriptions against the
// description mark-up (entities, tags and their values, word length) word by
// word, and explains the first fault. Tags are looked up in the adventure's
// Codes table; a character-set tag's value is checked against the
// character sets in character-set mode and against the font codes in text
// mode.
class MarkupValidator {
  public:
    MarkupValidator(DatabaseLayer& db, DialogService& dialogs, bool charSets)
        : db_(db), dialogs_(dialogs), charSets_(charSets) {}

    // True when some word of Text is invalid; with ShowMsg the first fault is
    // shown in a message box. Words are what lies between single blanks
    // (line breaks count as blanks), so two blanks in a row make an empty
    // word that still has its number.
    bool DescriptionHasErrors(const QString& Text, bool TagsAllowed, bool ShowMsg);
    // True when Word (number WordNo, from 1) is valid.
    bool ValidateWord(const QString& Word, int WordNo, bool TagsAllowed, bool ShowMsg);
    // True when Tag (the text between "<" and ">", in upper case) names a
    // tag of the adventure with a value it accepts; else ErrMsg says why.
    bool ValidateTag(const QString& Tag, int WordNo, QString& ErrMsg);

    // The longest word a description may hold, tags and entities aside.
    static constexpr int kMaxWordLength = 30;

  private:
    bool validTagValue(const QString& kind, const QString& Tag, const QString& valueText,
                       QString& ErrMsg);

    DatabaseLayer& db_;
    DialogService& dialogs_;
    bool charSets_;
};

} // namespace vostry
