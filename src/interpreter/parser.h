// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry {

class CondActs;

// Parses the first sentence of Command (sentences are separated by carriage
// returns) into the word flags and their texts, after moving the turn
// history on by one step. The parsed sentence is removed from Command; a
// quoted part that stopped the parse stays in its place as the next
// sentence. True when a verb or a noun was found; always false for an empty
// Command, which changes nothing.
bool ParsePhrase(CondActs& ca, QString& Command);

} // namespace vostry
