// SPDX-License-Identifier: MIT
#include "data/condact_catalog.h"

namespace vostry {
namespace {

// Gives access to the condact table by number or by name, and makes the build fail unless its
// numbers rise strictly from 101 to 294.
constexpr bool sortedByNumber() {
    for (std::size_t i = 1; i < kCondActs.size(); ++i)
        if (kCondActs[i - 1].number >= kCondActs[i].number) return false;
    return true;
}
static_assert(sortedByNumber(), "condacts must be listed in ascending number order");
static_assert(kCondActs.front().number == 101 && kCondActs.back().number == 294);

} // namespace

std::span<const CondActDef> AllCondActs() {
    return kCondActs;
}

// The numbers have gaps (128, 150, 201), so they cannot serve as indexes; the search is linear.
const CondActDef* FindCondAct(int number) {
    for (const auto& c : kCondActs)
        if (c.number == number) return &c;
    return nullptr;
}

const CondActDef* FindCondAct(QStringView name) {
    for (const auto& c : kCondActs)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

} // namespace vostry
