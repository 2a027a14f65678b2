// SPDX-License-Identifier: MIT
// libFuzzer target for the decoding of Jet file bytes that the engine and
// the converter do without the reader library: the header of page 0 (with
// its masked password) and the stored forms of text, Decimal and GUID
// values. Every input must decode without reading out of bounds.
//
// Build with Clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DVOSTRY_FUZZ=ON ...
// then run: jet_format_fuzzer [corpus folder] (the sample files make a good
// start: their first page is a header).

#include "platform/jet/jet_format.h"

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto header = vostry::jet::ParseJetHeader(bytes)) {
        // A stored password has at most 20 characters.
        if (header->password.size() > 20) __builtin_trap();
    }
    const QString text = vostry::jet::DecodeText(bytes);
    if (text.size() > bytes.size()) __builtin_trap();
    if (size > 0) {
        const int scale = data[0] % 40;
        const QByteArrayView rest = bytes.sliced(1);
        if (rest.size() >= 17 && vostry::jet::DecodeDecimal(rest, scale).isEmpty())
            __builtin_trap();
        if (rest.size() >= 16 && vostry::jet::FormatGuid(rest).size() != 38) __builtin_trap();
    }
    return 0;
}
