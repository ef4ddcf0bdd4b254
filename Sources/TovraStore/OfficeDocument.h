// Our own readers of word-processor files into a QTextDocument with formatting: RTF (and an
// RTFD folder's TXT.rtf with the files its graphics name), DOCX and ODT packages (headings,
// numbered and bulleted lists, alignment, bold, italic, underline, strike, monospace, sizes,
// super- and subscript, links, colours, embedded pictures at their places) and Word 97-2003
// files as plain paragraphs. Headings come as bold text scaled from the 12-point body, so the
// document reads back as blocks the way any rich document does; pictures are image objects
// named "tovra-import:<name>" whose bytes the document holds. Everything read is outside
// input and bounded by the limits below. Pure; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>

class QTextDocument;

namespace tovra::OfficeDocument {

enum class Format { rtf, rtfd, docx, odt, doc };

// The most bytes of a package's XML part inflated, and of an RTF file read.
inline constexpr std::int64_t maxPartBytes = 16777216;
inline constexpr std::int64_t maxRTFBytes = 134217728;
// The deepest XML elements or RTF groups read; deeper is refused.
inline constexpr int maxDepth = 512;
// The most pictures kept, and the bytes of one.
inline constexpr int maxPictures = 500;
inline constexpr std::int64_t maxPictureBytes = 52428800;
// The most bytes read from one package's members in all, each member counted once.
inline constexpr std::int64_t maxPackageBytes = 268435456;
// The most paragraphs and characters written.
inline constexpr int maxParagraphs = 200000;
inline constexpr qsizetype maxCharacters = 33554432;

class ReadError : public AppError {
public:
    explicit ReadError(const char *what) : AppError(what) {}
    QString userText() const override { return QStringLiteral("Couldn't be read"); }
};

// The file at `path` into `into` (emptied first). Throws ReadError for anything it can't read.
void read(const QString &path, Format format, QTextDocument &into);
// RTF bytes; `file` answers the bytes of a file a graphic names (RTFD), none to leave it out.
void readRTF(const QByteArray &bytes, QTextDocument &into,
             const std::function<std::optional<QByteArray>(const QString &)> &file = {});

} // namespace tovra::OfficeDocument
