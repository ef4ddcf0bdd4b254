// Outside bytes to text with byte order marks handled one way everywhere: a U+FEFF is text
// unless it is the mark at the start of a file whose format says so. Pure; thread-safe.
#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

namespace tovra::TextDecoding {

// UTF-8 bytes that are text from their first byte (a row, a string, a pasted text): every
// U+FEFF is kept, the leading ones too. Invalid sequences become U+FFFD.
QString utf8(QByteArrayView bytes);

// Whether a file format lets a byte order mark choose UTF-16.
enum class Utf16 { rejected, accepted };

// A text file: one byte order mark at its very start is dropped (UTF-8, or UTF-16 in either
// order where accepted, which then decides the encoding); any U+FEFF after it is text.
QString file(QByteArrayView bytes, Utf16 utf16 = Utf16::rejected);

// Whether the bytes start with a UTF-16 byte order mark, in either order.
bool startsWithUtf16Mark(QByteArrayView bytes);

} // namespace tovra::TextDecoding
