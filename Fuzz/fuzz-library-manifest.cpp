// "library.json" comes from outside: a manifest the reader accepts writes to bytes that read
// and write to the same bytes again; its file paths never lead out of the archive folder; the
// only refusals are the reader's own.
#include "FuzzSupport.h"

#include "TovraSyncItems/LibraryArchive.h"

using namespace tovra;

namespace {

void checkPath(const QString &path)
{
    FUZZ_CHECK(!path.isEmpty() && !path.startsWith(QLatin1Char('/')));
    for (const QString &part : path.split(QLatin1Char('/')))
        FUZZ_CHECK(!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    try {
        checkPath(LibraryArchive::relativePath(QString::fromUtf8(bytes)));
    } catch (const LibraryArchive::ReadError &) {
    }
    LibraryArchive::Manifest manifest;
    try {
        manifest = LibraryArchive::decode(bytes);
    } catch (const LibraryArchive::ReadError &) {
        return 0;
    }
    for (const auto &note : manifest.notes)
        checkPath(note.file);
    for (const auto &resource : manifest.resources)
        checkPath(resource.file);
    const QByteArray written = LibraryArchive::encode(manifest);
    try {
        FUZZ_CHECK(LibraryArchive::encode(LibraryArchive::decode(written)) == written);
    } catch (const LibraryArchive::ReadError &) {
        fuzz::failed("a written manifest is refused", __FILE__, __LINE__);
    }
    return 0;
}
