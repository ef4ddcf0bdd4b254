// The platform's uniform type identifiers: the registry of declared types this program
// knows, their conformance (a type conforms to itself and to every type it refines), and
// the look-ups from a file name extension or a MIME type. The identifier strings are
// stored and synced, so they are kept exactly. Pure; any thread.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace tovra::TypeIdentifiers {

inline constexpr const char *data = "public.data";
inline constexpr const char *text = "public.text";
inline constexpr const char *plainText = "public.plain-text";
inline constexpr const char *html = "public.html";
inline constexpr const char *xhtml = "public.xhtml";
inline constexpr const char *rtf = "public.rtf";
inline constexpr const char *rtfd = "com.apple.rtfd";
inline constexpr const char *flatRTFD = "com.apple.flat-rtfd";
inline constexpr const char *webArchive = "com.apple.webarchive";
inline constexpr const char *svg = "public.svg-image";
inline constexpr const char *json = "public.json";
inline constexpr const char *pdf = "com.adobe.pdf";
inline constexpr const char *png = "public.png";
inline constexpr const char *jpeg = "public.jpeg";
inline constexpr const char *gif = "com.compuserve.gif";
inline constexpr const char *tiff = "public.tiff";
inline constexpr const char *webp = "org.webmproject.webp";
inline constexpr const char *heic = "public.heic";
inline constexpr const char *heif = "public.heif";
inline constexpr const char *bmp = "com.microsoft.bmp";
inline constexpr const char *cameraRaw = "public.camera-raw-image";
inline constexpr const char *dng = "com.adobe.raw-image";
inline constexpr const char *cr2 = "com.canon.cr2-raw-image";
inline constexpr const char *orf = "com.olympus.raw-image";
inline constexpr const char *rw2 = "com.panasonic.rw2-raw-image";

// Whether the identifier names a type of the registry (dynamic identifiers do not).
bool isDeclared(const QString &identifier);
// Whether `identifier` is `other` or refines it, directly or through its parents.
bool conforms(const QString &identifier, const QString &other);
// The declared type of a file name extension (case ignored) that conforms to public.data.
std::optional<QString> forExtension(const QString &extension);
// The declared type of a MIME type (case and parameters ignored) that conforms to public.data.
std::optional<QString> forMIMEType(const QString &mimeType);
// The declared type's first MIME type and file name extension; none when it declares none.
std::optional<QString> preferredMIMEType(const QString &identifier);
std::optional<QString> preferredExtension(const QString &identifier);
// What follows the last "." of a file name's last component; empty for none, a leading
// dot only (".profile") or a trailing dot.
QString pathExtension(const QString &filename);

} // namespace tovra::TypeIdentifiers
