// Our own readers for the text of office documents and ZIP packages: ZIP central directories
// (measured without unpacking, through ZipArchive), DOCX and ODT main parts (read with a cap on
// the declared and the actual output, so a lying size field can't blow up), RTF with its formatting stripped, and Word
// 97-2003 files through the compound file's piece table. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tovra {

namespace ZipDirectory {
// The summed uncompressed sizes of the entries whose lower-cased names `counting` accepts,
// read from the end record and central directory alone; none for anything ZipArchive refuses
// to list.
std::optional<std::int64_t> uncompressedSize(const QString &path, const std::function<bool(const QString &)> &counting);
// The bytes of one entry (stored or deflated); none when missing, damaged or when its
// output would pass `maxBytes`.
std::optional<QByteArray> entry(const QString &path, const QString &name, std::int64_t maxBytes);
} // namespace ZipDirectory

namespace OfficeText {
inline constexpr std::int64_t maxPackageXMLBytes = 16777216;
// The most characters of text kept from one document; the rest is cut off.
inline constexpr qsizetype maxSearchCharacters = 33554432;
// None: unreadable (damaged, encrypted, not the format).
std::optional<QString> docx(const QString &path);
std::optional<QString> odt(const QString &path);
std::optional<QString> rtf(const QByteArray &bytes);
std::optional<QString> doc(const QString &path);
} // namespace OfficeText

} // namespace tovra
