// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

// What the import needs to know about the Jet file format, without any
// reader library: the header of page 0 and the stored forms of values. The
// import tool reads pages through libmdb and decodes values here, so that
// the decoding is tested on its own and the engine shares the header logic.
namespace vostry::jet {

// Jet pages are this big in Jet 4 (and ACE); Jet 3 used 2048.
constexpr int kJet4PageSize = 4096;

// The version byte of page 0 (offset 0x14).
enum class JetVersion { Jet3 = 0, Jet4 = 1 };

// Page 0 of a Jet or ACE file as far as the import cares.
struct JetHeader {
    bool ace = false;   // "Standard ACE DB" (Access 2007 and later)
    int version = 0;    // the version byte: 0 Jet 3, 1 Jet 4, 2.. ACE
    uint32_t dbKey = 0; // non-zero: the data pages are encrypted with it
    double created = 0; // the creation date (a date serial)
    bool hasPassword = false;
    // The stored database password (Jet 4 only). It is read to tell a
    // password-protected file from an encrypted one and never compared with
    // any password of ours: the authoring tool's derivation is not ours.
    QString password;
};

// Reads page 0 (at least its first 0x98 bytes). Nothing when the bytes do
// not begin like a Jet or ACE file.
std::optional<JetHeader> ParseJetHeader(QByteArrayView page0);

// Jet 4 text as stored in a text or memo value: UTF-16LE, or, after the
// marker FF FE, "compressed" runs of one byte per character (high byte 0)
// that a 00 byte switches to and from two-byte runs.
QString DecodeText(QByteArrayView stored);

// The same text written straight as UTF-8 to `out`, which must have room
// for 2 * stored.size() bytes. Returns the number of bytes written, or -1
// when the text holds a UTF-16 surrogate (a pair or a lone one): take
// DecodeText(stored).toUtf8() for those.
qsizetype DecodeTextToUtf8(QByteArrayView stored, char* out);

// A Decimal value (17 bytes: a sign byte, then a 128-bit magnitude stored
// as four little-endian 32-bit words, most significant first) as decimal
// text with `scale` digits after the point ("-12.340").
QString DecodeDecimal(QByteArrayView stored, int scale);

// A GUID (16 bytes in the Windows layout) as "{8-4-4-4-12}" in upper case.
QString FormatGuid(QByteArrayView stored);

// Little-endian fixed-size values.
int16_t ReadInt16(const char* p);
int32_t ReadInt32(const char* p);
int64_t ReadInt64(const char* p);
float ReadSingle(const char* p);
double ReadDouble(const char* p);

} // namespace vostry::jet
