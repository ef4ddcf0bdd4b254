/*
 * Works out the type, picture size, page count and file name of a resource from its bytes or from
 * a file. Content with the PDF magic goes to page counting; the rest goes to readHeader, whose
 * result named may retype by file name and imageContent checks against the size limits. inspection
 * then joins that Content with a clean name and a MIME type. The quick variants count no pages and
 * measure no HEIF picture. PDF and HEIF work goes to the installed MediaWorkerClient if there is
 * one, else to Poppler and libheif in this process.
 */
#include "TovraStore/ResourceInspector.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraPlatform/TypeIdentifiers.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QtEndian>
#include <QtGui/QImageReader>

#include <libheif/heif.h>
#include <poppler/qt6/poppler-qt6.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

bool ResourceID::isValid(QStringView id)
{
    return DocumentSchema::isValidResourceID(id);
}

namespace ResourceInspector {

namespace {

namespace TI = TypeIdentifiers;

// Reads at absolute offsets of a seekable device; short reads give empty bytes.
class Reader {
public:
    explicit Reader(QIODevice &device) : m_device(device) {}
    QByteArray at(qint64 offset, qint64 length)
    {
        if (offset < 0 || length < 0 || !m_device.seek(offset))
            return {};
        QByteArray bytes = m_device.read(length);
        return bytes.size() == length ? bytes : QByteArray();
    }

private:
    QIODevice &m_device;
};

// There is no bounds check here or in the two helpers below, so the caller must first make sure
// that b reaches past the last byte read. Bytes 01 02 give 0x0201 when little is set and 0x0102
// otherwise.
quint16 u16(const QByteArray &b, int at, bool little)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
}

quint32 u32(const QByteArray &b, int at, bool little)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
}

quint32 u24le(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16;
}

// A size field of zero or less becomes no value, which orientedPixelSize later treats as an
// unknown size.
std::optional<std::int64_t> positive(std::int64_t v)
{
    return v > 0 ? std::optional(v) : std::nullopt;
}

// The fields of a TIFF structure starting at `base` (a TIFF file, or a JPEG's EXIF block).
struct TIFFFields {
    std::optional<std::int64_t> width, height;
    std::optional<int> orientation;
    // Stays 8 when the directory has no usable tag 258.
    int bits = 8;
    bool dngVersion = false; // the raw format's own tag in the first directory
};

// Reads the first directory only: an 8-byte header with the byte order and the directory's offset,
// then a 2-byte entry count and 12 bytes for each entry. Offsets count from base, so an EXIF block
// inside a JPEG is read like a whole file.
std::optional<TIFFFields> readTIFF(Reader &in, qint64 base)
{
    const QByteArray head = in.at(base, 8);
    if (head.size() < 8)
        return std::nullopt;
    bool little;
    if (head.startsWith("II*\0"))
        little = true;
    else if (head.startsWith(QByteArrayLiteral("MM\0*")))
        little = false;
    else
        return std::nullopt;
    const qint64 ifd = base + u32(head, 4, little);
    const QByteArray countBytes = in.at(ifd, 2);
    if (countBytes.size() < 2)
        return std::nullopt;
    // The count can be as high as 65535; the cap keeps the read below to 4096 * 12 = 49152 bytes.
    // A count of 0 is no failure and leaves the fields at their defaults.
    const int count = std::min<int>(u16(countBytes, 0, little), 4096);
    const QByteArray entries = in.at(ifd + 2, qint64(count) * 12);
    if (entries.isEmpty() && count > 0)
        return std::nullopt;
    TIFFFields f;
    for (int i = 0; i < count; ++i) {
        const int e = i * 12;
        const quint16 tag = u16(entries, e, little);
        const quint16 type = u16(entries, e + 2, little);
        // SHORT values sit in the first two bytes of the value field, LONG in all four.
        const std::int64_t value = type == 3 ? u16(entries, e + 8, little) : type == 4 ? u32(entries, e + 8, little) : -1;
        const quint32 valueCount = u32(entries, e + 4, little);
        switch (tag) {
        // Entries that are neither SHORT nor LONG have value -1 here, which positive and the
        // orientation range both turn away.
        case 256: f.width = positive(value); break;
        case 257: f.height = positive(value); break;
        case 274: if (value >= 1 && value <= 8) f.orientation = int(value); break;
        case 258:
            // Two 16-bit samples fit in the 4-byte value field, but three don't, and then the
            // field holds an offset from base. An RGB picture with depths 8, 8, 8 takes the second
            // branch and reads the first 8 from there.
            if (type == 3 && valueCount <= 2)
                f.bits = int(value);
            else if (type == 3) { // the first of several samples, stored elsewhere
                const QByteArray b = in.at(base + u32(entries, e + 8, little), 2);
                if (b.size() == 2)
                    f.bits = u16(b, 0, little);
            }
            break;
        case 0xC612: f.dngVersion = true; break;
        default: break;
        }
    }
    return f;
}

// Walks the segments after the start marker until a frame header gives the size. If the walk
// breaks off early, the header still comes back with the JPEG type and no size, so the content
// keeps its type.
std::optional<ImageHeader> readJPEG(Reader &in)
{
    ImageHeader h;
    h.typeIdentifier = QString::fromLatin1(TI::jpeg);
    qint64 at = 2;
    for (int segments = 0; segments < 4096; ++segments) {
        QByteArray marker = in.at(at, 2);
        if (marker.size() < 2 || uchar(marker[0]) != 0xFF)
            return h;
        const uchar code = uchar(marker[1]);
        if (code == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone. They have no length field, so reading one would take the
        // following bytes for a length and jump to a wrong place.
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) // end of picture or start of scan before any frame
            return h;
        const QByteArray lengthBytes = in.at(at + 2, 2);
        if (lengthBytes.size() < 2)
            return h;
        const int length = u16(lengthBytes, 0, false);
        if (length < 2)
            return h;
        // C4, C8 and CC lie inside the range but are no frames: a Huffman table, a reserved marker
        // and arithmetic coding settings.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            const QByteArray sof = in.at(at + 4, 5);
            if (sof.size() < 5)
                return h;
            h.bitsPerSample = uchar(sof[0]);
            h.height = positive(u16(sof, 1, false));
            h.width = positive(u16(sof, 3, false));
            // These four codes are the progressive frames, for which estimatedDecodeBytes doubles
            // its result.
            h.interlaced = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
            return h;
        }
        // The TIFF structure begins after 2 bytes of marker, 2 of length and 6 of Exif tag, hence
        // at + 10. Only a block ahead of the frame counts, because the walk ends at the frame.
        if (code == 0xE1 && in.at(at + 4, 6) == QByteArrayLiteral("Exif\0\0")) {
            if (const auto tiff = readTIFF(in, at + 10); tiff && tiff->orientation)
                h.orientation = *tiff->orientation;
        }
        // The length includes its own two bytes but not the marker: from 20 with a length of 16,
        // the next marker is at 38.
        at += 2 + length;
    }
    return h;
}

std::optional<ImageHeader> readWebP(Reader &in)
{
    ImageHeader h;
    h.typeIdentifier = QString::fromLatin1(TI::webp);
    // Starts at the first chunk, past the 12-byte RIFF header. The chunk's name is at c[0], its
    // size at c[4] and its payload at c[8].
    const QByteArray c = in.at(12, 18);
    if (c.size() < 18)
        return h;
    const QByteArray fourcc = c.left(4);
    // Lossy picture: a 3-byte frame tag and then the start code 9D 01 2A, which only key frames
    // have. The low 14 bits of each size field are pixels and the top two a scaling hint, so they
    // are masked off.
    if (fourcc == "VP8 " && uchar(c[11]) == 0x9d && uchar(c[12]) == 0x01 && uchar(c[13]) == 0x2a) {
        h.width = positive(u16(c, 14, true) & 0x3fff);
        h.height = positive(u16(c, 16, true) & 0x3fff);
    } else if (fourcc == "VP8L" && uchar(c[8]) == 0x2f) {
        // Lossless picture: width - 1 and height - 1 are packed into 14 bits each. The value
        // 0x77C27F gives 0x27F + 1 = 640 wide and 0x1DF + 1 = 480 high.
        const quint32 bits = u32(c, 9, true);
        h.width = (bits & 0x3fff) + 1;
        h.height = ((bits >> 14) & 0x3fff) + 1;
    } else if (fourcc == "VP8X") {
        // Extended format: the canvas size is stored in 24 bits, again less one, so bytes 7F 02 00
        // mean 639 + 1 = 640.
        h.width = std::int64_t(u24le(c, 12)) + 1;
        h.height = std::int64_t(u24le(c, 15)) + 1;
    }
    return h;
}

std::optional<ImageHeader> readBMP(Reader &in)
{
    ImageHeader h;
    h.typeIdentifier = QString::fromLatin1(TI::bmp);
    const QByteArray d = in.at(14, 16);
    if (d.size() < 16)
        return h;
    const quint32 size = u32(d, 0, true);
    // The header's own size tells its layout: 12 is the old core header with 16-bit sizes, and 40
    // or more has signed 32-bit ones. Other values leave the picture size unset.
    if (size == 12) {
        h.width = positive(u16(d, 4, true));
        h.height = positive(u16(d, 6, true));
    } else if (size >= 40) {
        const std::int64_t w = qint32(u32(d, 4, true));
        // Read as signed and then widened to 64 bits, so negating even -2147483648 below can't
        // overflow.
        const std::int64_t ht = qint32(u32(d, 8, true));
        h.width = positive(w);
        h.height = positive(ht < 0 ? -ht : ht); // negative: rows stored top-down
    }
    return h;
}

// Without `measuring`, only the brand is read: the size is left to libheif or the media worker.
std::optional<ImageHeader> readHEIF(QIODevice &device, const QByteArray &brand, bool measuring)
{
    // Only the main brand is looked at. A file with another one, such as an MP4 video, gets no
    // header at all.
    static const QSet<QByteArray> heic{"heic", "heix", "hevc", "hevx", "heim", "heis"};
    static const QSet<QByteArray> heif{"mif1", "msf1"};
    if (!heic.contains(brand) && !heif.contains(brand))
        return std::nullopt;
    ImageHeader h;
    h.typeIdentifier = QString::fromLatin1(heic.contains(brand) ? TI::heic : TI::heif);
    if (!measuring)
        return h;
    // The worker's answer is final. If it gives no size, the header goes back with its type alone,
    // and libheif below is not tried.
    if (const std::shared_ptr<MediaWorkerClient> worker = MediaWorkerClient::installed()) {
        auto *file = qobject_cast<QFile *>(&device);
        std::optional<MediaWorkerClient::HEIFSize> size;
        if (file)
            size = worker->heifSize(MediaWorkerClient::Source::file(file->fileName()));
        else if (device.seek(0))
            size = worker->heifSize(MediaWorkerClient::Source::data(device.readAll()));
        if (size) {
            h.width = size->width;
            h.height = size->height;
            if (size->bitsPerSample > 8)
                h.bitsPerSample = size->bitsPerSample;
        }
        return h;
    }
    heif_context *ctx = heif_context_alloc();
    heif_error error;
    // libheif reads from this buffer without copying it, so it is declared outside the else block
    // and has to live until heif_context_free.
    QByteArray bytes;
    if (auto *file = qobject_cast<QFile *>(&device))
        error = heif_context_read_from_file(ctx, QFile::encodeName(file->fileName()).constData(), nullptr);
    else {
        device.seek(0);
        bytes = device.readAll();
        error = heif_context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()), nullptr);
    }
    heif_image_handle *handle = nullptr;
    if (error.code == heif_error_Ok && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        // Sizes with the container's rotation already applied.
        h.width = positive(heif_image_handle_get_width(handle));
        h.height = positive(heif_image_handle_get_height(handle));
        const int luma = heif_image_handle_get_luma_bits_per_pixel(handle);
        // Depths up to 8 needn't be recorded, since estimatedDecodeBytes counts them all as one
        // byte.
        if (luma > 8)
            h.bitsPerSample = luma;
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return h;
}

// Maps Qt's format names to type identifiers. imageIOTypes leaves out a Qt format that has no
// entry here, so support for a new image plugin also needs a line in this table.
const QHash<QByteArray, QString> &readerFormats()
{
    static const QHash<QByteArray, QString> formats{
        {"png", TI::png}, {"jpeg", TI::jpeg}, {"jpg", TI::jpeg}, {"gif", TI::gif}, {"tiff", TI::tiff},
        {"tif", TI::tiff}, {"webp", TI::webp}, {"bmp", TI::bmp}, {"ico", "com.microsoft.ico"},
        {"svg", TI::svg}, {"jp2", "public.jpeg-2000"}, {"heic", TI::heic}, {"heif", TI::heif}};
    return formats;
}

// An SVG document: its first element, past a byte order mark, declarations and comments, is "svg".
bool isSVG(QByteArrayView text)
{
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    };
    // Without the closing mark, at moves to the end of the text; the rest is then empty and isSVG
    // answers false.
    const auto skipPast = [&](QByteArrayView end) {
        const qsizetype found = text.indexOf(end, at);
        at = found < 0 ? text.size() : found + end.size();
    };
    // Skips at most 64 parts ahead of the first element; a text with more than that doesn't count
    // as SVG.
    for (int parts = 0; parts < 64; ++parts) {
        skipSpace();
        const QByteArrayView rest = text.sliced(at);
        if (rest.startsWith("<?")) {
            skipPast("?>");
        } else if (rest.startsWith("<!--")) {
            skipPast("-->");
        } else if (rest.startsWith("<!")) {
            const qsizetype close = rest.indexOf('>');
            // A doctype can hold declarations in square brackets, each with its own closing angle
            // bracket. When the opening square bracket comes before the first of those, the end to
            // look for is the square bracket and angle bracket together.
            const qsizetype subset = rest.indexOf('[');
            skipPast(subset >= 0 && (close < 0 || subset < close) ? QByteArrayView("]>") : QByteArrayView(">"));
        } else {
            // The character after the name has to end it, so an element whose longer name merely
            // begins with svg doesn't match.
            return rest.size() > 4 && rest.startsWith("<svg")
                && (rest[4] == ' ' || rest[4] == '\t' || rest[4] == '\r' || rest[4] == '\n' || rest[4] == '>' || rest[4] == '/');
        }
    }
    return false;
}

// Picture formats this build reads that never become inline pictures (icons, JPEG 2000, SVG):
// told by their content, so a file of one is recorded as what it is.
std::optional<ImageHeader> readOtherPicture(QIODevice &device, const QByteArray &head)
{
    const char *type = nullptr;
    // An icon file starts with a zero word, the type 1 and the number of images; with a count of 0
    // it isn't taken for an icon.
    if (head.size() >= 6 && head.startsWith(QByteArrayLiteral("\0\0\1\0")) && u16(head, 4, true) > 0)
        type = "com.microsoft.ico";
    else if (head.startsWith(QByteArrayLiteral("\0\0\0\x0cjP  \r\n\x87\n")) || head.startsWith("\xff\x4f\xff\x51"))
        type = "public.jpeg-2000";
    else if (device.seek(0) && isSVG(device.read(4096)))
        type = TI::svg;
    // The type counts only if this installation can read it. The same icon can thus be typed by
    // its content on one system and by its file name on another.
    if (!type || !imageIOTypes().contains(QString::fromLatin1(type)))
        return std::nullopt;
    ImageHeader h;
    h.typeIdentifier = QString::fromLatin1(type);
    return h;
}

// Characters that don't show in a name or that change its reading direction, such as U+202E:
// controls, soft hyphen, zero width space, direction marks, line separators and the byte order
// mark. The joiners U+200C and U+200D are kept, as some scripts and emoji need them.
bool dropped(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E || c == 0x200B
        || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069)
        || c == 0xFEFF;
}

void silencePoppler()
{
    // A local static is initialised once, even with several threads, so the empty error function
    // is set a single time, before the first document is loaded.
    static const bool once = [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    (void)once;
}

std::optional<int> pageCount(std::unique_ptr<Poppler::Document> doc)
{
    if (!doc)
        return std::nullopt;
    // Some encrypted documents open with an empty password, so that is tried first. unlock returns
    // true while the document is still locked, and then there is no count.
    if (doc->isLocked() && (doc->unlock(QByteArray(), QByteArray()) || doc->isLocked()))
        return std::nullopt;
    return doc->numPages();
}

} // namespace

// Only these types can get the image kind from imageContent. Others keep their type identifier but
// get no pixel size.
const QSet<QString> &inlineImageTypes()
{
    static const QSet<QString> types{TI::png, TI::jpeg, TI::gif, TI::heic, TI::heif, TI::tiff, TI::webp, TI::bmp};
    return types;
}

// Built on first use and then kept for the life of the process. HEIC and HEIF also count when
// libheif can decode HEVC, even if Qt has no plugin for them.
const QSet<QString> &imageIOTypes()
{
    static const QSet<QString> types = [] {
        QSet<QString> out;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            if (const auto it = readerFormats().constFind(format.toLower()); it != readerFormats().cend())
                out.insert(*it);
        if (heif_have_decoder_for_format(heif_compression_HEVC)) {
            out.insert(QString::fromLatin1(TI::heic));
            out.insert(QString::fromLatin1(TI::heif));
        }
        return out;
    }();
    return types;
}

namespace {

// Content of a known type that is never measured.
ImageHeader typed(const char *typeIdentifier)
{
    ImageHeader h;
    h.typeIdentifier = QString::fromLatin1(typeIdentifier);
    return h;
}

// Tells the format by the leading bytes, never by a name, and passes on to the reader for that
// format. The loosest test, readOtherPicture, comes last. With measuringHEIF false, a HEIF picture
// gets its type but no size.
std::optional<ImageHeader> readHeader(QIODevice &device, bool measuringHEIF)
{
    Reader in(device);
    if (!device.seek(0))
        return std::nullopt;
    // 30 bytes reach past the last field read from head, the PNG interlace byte at 28. A small
    // file gives fewer, hence the size checks below.
    const QByteArray head = device.read(30);
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        ImageHeader h;
        h.typeIdentifier = QString::fromLatin1(TI::png);
        // The signature takes 8 bytes and the chunk length 4, so the chunk name is at 12, width at
        // 16, height at 20, depth at 24 and interlace method at 28.
        if (head.size() >= 29 && head.mid(12, 4) == "IHDR") {
            h.width = positive(u32(head, 16, false));
            h.height = positive(u32(head, 20, false));
            h.bitsPerSample = uchar(head[24]);
            h.interlaced = uchar(head[28]) == 1;
        }
        return h;
    }
    if (head.startsWith("\xff\xd8\xff"))
        return readJPEG(in);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        ImageHeader h;
        h.typeIdentifier = QString::fromLatin1(TI::gif);
        if (head.size() >= 10) {
            h.width = positive(u16(head, 6, true));
            h.height = positive(u16(head, 8, true));
        }
        return h;
    }
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return readWebP(in);
    // Camera raw photos built on TIFF are files of their own type, not TIFF pictures (their
    // first image is mostly a small preview).
    if (head.startsWith("IIRO") || head.startsWith("IIRS") || head.startsWith("MMOR"))
        return typed(TI::orf);
    if (head.startsWith(QByteArrayLiteral("IIU\0")))
        return typed(TI::rw2);
    if (head.startsWith("II*\0") || head.startsWith(QByteArrayLiteral("MM\0*"))) {
        ImageHeader h;
        h.typeIdentifier = QString::fromLatin1(TI::tiff);
        // Checked before the directory is read, because this mark at offset 8 is all that tells
        // such a raw file from a plain TIFF here.
        if (head.mid(8, 3) == QByteArrayLiteral("CR\x02"))
            return typed(TI::cr2);
        if (const auto f = readTIFF(in, 0)) {
            if (f->dngVersion)
                return typed(TI::dng);
            h.width = f->width;
            h.height = f->height;
            h.orientation = f->orientation.value_or(1);
            h.bitsPerSample = f->bits;
        }
        return h;
    }
    if (head.startsWith("BM"))
        return readBMP(in);
    // The box size fills the first 4 bytes, then comes ftyp and the main brand at 8. If readHEIF
    // doesn't know the brand, the result is no header; readOtherPicture isn't asked.
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp")
        return readHEIF(device, head.mid(8, 4), measuringHEIF);
    return readOtherPicture(device, head);
}

// A regular file's size and whether it starts with the PDF magic: one stat and five bytes.
struct FileStart {
    std::int64_t size = 0;
    bool pdf = false;
};

// Throws when the path can't be examined, opened or read, or is no regular file. Both file
// inspections call it first, so they fail here before any parsing.
FileStart fileStart(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        throw StoreError::resourceUnreadable(errno);
    if (!S_ISREG(st.st_mode))
        throw StoreError::resourceUnreadable(EINVAL);
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO by now, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw StoreError::resourceUnreadable(errno);
    char head[5];
    const ssize_t n = ::read(fd, head, sizeof head);
    // Saved before the close, which may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (n < 0)
        throw StoreError::resourceUnreadable(readError);
    // A file of fewer than five bytes is simply no PDF; an empty one gives size 0 and no error.
    return {std::int64_t(st.st_size), n == 5 && QByteArray(head, 5) == pdfMagic};
}

// TIFF content under a camera raw name is that raw: NEF, ARW and PEF carry no mark of their own.
std::optional<ImageHeader> named(std::optional<ImageHeader> header, const std::optional<QString> &filename)
{
    // Only a TIFF header can be retyped: JPEG content called photo.nef stays a JPEG.
    if (!header || !filename || header->typeIdentifier != QLatin1String(TI::tiff))
        return header;
    const auto raw = TI::forExtension(TI::pathExtension(*filename));
    // The new type isn't in inlineImageTypes, so imageContent then gives no pixel size although
    // the header may hold one.
    if (raw && TI::conforms(*raw, QString::fromLatin1(TI::cameraRaw)))
        header->typeIdentifier = *raw;
    return header;
}

// A HEIF picture, whose size only libheif reads, is provisionally an image of unknown size.
Content quickImageContent(const std::optional<ImageHeader> &header, bool &complete)
{
    const bool heif = header
        && (header->typeIdentifier == QLatin1String(TI::heic) || header->typeIdentifier == QLatin1String(TI::heif));
    // False tells the caller that the size is still to be measured. The image kind may not last: a
    // full inspection drops it when the size is missing or over a limit.
    complete = !heif;
    if (complete)
        return imageContent(header, ResourceLimits::maxImagePixels);
    Content c;
    c.kind = ResourceKind::image;
    c.typeIdentifier = header->typeIdentifier;
    return c;
}

} // namespace

std::optional<ImageHeader> readImageHeader(QIODevice &device)
{
    return readHeader(device, true);
}

std::optional<ImageHeader> readImageHeader(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readImageHeader(buffer);
}

std::optional<ImageHeader> readImageHeaderOfFile(const QString &path)
{
    QFile file(path);
    // A failed open gives no header here, where fileStart would throw.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readImageHeader(file);
}

std::optional<std::pair<std::int64_t, std::int64_t>> orientedPixelSize(const ImageHeader &header)
{
    if (!header.width || !header.height || *header.width < 1 || *header.height < 1)
        return std::nullopt;
    // Orientations 5 to 8 include a quarter turn, so 4000 x 3000 stored with orientation 6 is
    // shown as 3000 x 4000.
    if (header.orientation >= 5 && header.orientation <= 8)
        return std::make_pair(*header.height, *header.width);
    return std::make_pair(*header.width, *header.height);
}

// Counts four samples for each pixel, in whole bytes. 12,000,000 pixels at 8 bits need 48,000,000
// bytes; at 10 bits, (10 + 7) / 8 = 2 bytes a sample make it 96,000,000. Interlaced pictures and
// GIFs count twice. No value means the result doesn't fit in 64 bits, which imageContent treats as
// too large.
std::optional<std::int64_t> estimatedDecodeBytes(const ImageHeader &header, std::int64_t pixels)
{
    const int bits = header.bitsPerSample > 8 ? header.bitsPerSample : 8;
    const std::int64_t bytesPerSample = (bits + 7) / 8;
    std::int64_t estimate = 0;
    if (__builtin_mul_overflow(pixels, 4 * bytesPerSample, &estimate))
        return std::nullopt;
    const bool doubled = header.interlaced || header.typeIdentifier == QLatin1String(TI::gif);
    if (doubled && __builtin_mul_overflow(estimate, std::int64_t(2), &estimate))
        return std::nullopt;
    return estimate;
}

// Checks type, size, pixel count and decode memory in that order. A header that fails one still
// gives its type identifier, but neither the image kind nor a size, so a picture over the limits
// is recorded without being shown as one.
Content imageContent(const std::optional<ImageHeader> &header, std::int64_t maxPixels)
{
    Content c;
    if (!header)
        return c;
    c.typeIdentifier = header->typeIdentifier;
    if (!inlineImageTypes().contains(header->typeIdentifier))
        return c;
    const auto size = orientedPixelSize(*header);
    if (!size)
        return c;
    std::int64_t pixels = 0;
    // Two sizes near 4294967295 multiply to more than a signed 64-bit number holds, so overflow is
    // tested before the limit.
    if (__builtin_mul_overflow(size->first, size->second, &pixels) || pixels > maxPixels)
        return c;
    const std::optional<std::int64_t> estimate = estimatedDecodeBytes(*header, pixels);
    if (!estimate || *estimate > ResourceLimits::maxDecodeBytes)
        return c;
    c.kind = ResourceKind::image;
    c.pixelWidth = size->first;
    c.pixelHeight = size->second;
    return c;
}

Content imageContent(const QByteArray &bytes, std::int64_t maxPixels)
{
    return imageContent(readImageHeader(bytes), maxPixels);
}

// Without a positive page count, as for a document that is damaged or needs a password, the PDF
// type is kept but the PDF kind is not set.
Content pdfContent(std::optional<int> pages)
{
    Content c;
    c.typeIdentifier = QString::fromLatin1(TI::pdf);
    if (pages && *pages > 0) {
        c.kind = ResourceKind::pdf;
        c.pageCount = *pages;
    }
    return c;
}

// Takes the document for usable on its first bytes alone and leaves the page count unset. A later
// count through pdfContent can still take the PDF kind away.
Content provisionalPDFContent()
{
    Content c;
    c.kind = ResourceKind::pdf;
    c.typeIdentifier = QString::fromLatin1(TI::pdf);
    return c;
}

std::optional<int> pdfPageCount(const QByteArray &bytes)
{
    // As with HEIF sizes, an installed worker decides alone: no pages from it means no pages, and
    // Poppler isn't tried in this process.
    if (const std::shared_ptr<MediaWorkerClient> worker = MediaWorkerClient::installed())
        return worker->pdfPageCount(MediaWorkerClient::Source::data(bytes)).pages;
    silencePoppler();
    return pageCount(Poppler::Document::loadFromData(bytes));
}

std::optional<int> pdfPageCountOfFile(const QString &path)
{
    if (const std::shared_ptr<MediaWorkerClient> worker = MediaWorkerClient::installed())
        return worker->pdfPageCount(MediaWorkerClient::Source::file(path)).pages;
    silencePoppler();
    return pageCount(Poppler::Document::load(path));
}

Content content(const QByteArray &bytes, std::int64_t maxPixels)
{
    return bytes.startsWith(pdfMagic) ? provisionalPDFContent() : imageContent(bytes, maxPixels);
}

// With countingPages false a PDF isn't opened, and the result is the provisional one. The file
// name takes part twice: it can turn a TIFF into a camera raw type, and it becomes the recorded
// name.
ResourceInspection inspect(const QByteArray &bytes, const std::optional<QString> &filename,
                           const std::optional<QString> &fallbackStem, bool countingPages)
{
    Content c;
    if (bytes.startsWith(pdfMagic))
        c = countingPages ? pdfContent(pdfPageCount(bytes)) : provisionalPDFContent();
    else
        c = imageContent(named(readImageHeader(bytes), filename), ResourceLimits::maxImagePixels);
    return inspection(c, bytes.size(), filename, fallbackStem);
}

ResourceInspection inspectFile(const QString &path, bool countingPages, const std::optional<QString> &filename)
{
    const FileStart start = fileStart(path);
    // Without a given name the last part of the path serves, both for the raw type check and as
    // the recorded name.
    const QString name = filename ? *filename : path.section(QLatin1Char('/'), -1);
    Content c;
    if (start.pdf)
        c = countingPages ? pdfContent(pdfPageCountOfFile(path)) : provisionalPDFContent();
    else
        c = imageContent(named(readImageHeaderOfFile(path), name), ResourceLimits::maxImagePixels);
    return inspection(c, start.size, name, std::nullopt);
}

// Takes the same path as inspect, but opens no document with Poppler and no picture with libheif
// or the worker. out.complete tells whether a picture still needs measuring.
QuickInspection inspectQuickly(const QByteArray &bytes, const std::optional<QString> &filename,
                               const std::optional<QString> &fallbackStem)
{
    QuickInspection out;
    Content c;
    if (bytes.startsWith(pdfMagic)) {
        c = provisionalPDFContent();
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        c = quickImageContent(named(readHeader(buffer, false), filename), out.complete);
    }
    out.inspection = inspection(c, bytes.size(), filename, fallbackStem);
    return out;
}

QuickInspection inspectFileQuickly(const QString &path, const std::optional<QString> &filename)
{
    const FileStart start = fileStart(path);
    const QString name = filename ? *filename : path.section(QLatin1Char('/'), -1);
    QuickInspection out;
    Content c;
    if (start.pdf) {
        c = provisionalPDFContent();
    } else {
        QFile file(path);
        std::optional<ImageHeader> header;
        // If the open fails, header stays empty and the type comes from the name's extension in
        // inspection.
        if (file.open(QIODevice::ReadOnly))
            header = readHeader(file, false);
        c = quickImageContent(named(header, name), out.complete);
    }
    out.inspection = inspection(c, start.size, name, std::nullopt);
    return out;
}

ResourceInspection inspection(const Content &content, std::int64_t byteSize, const std::optional<QString> &filename,
                              const std::optional<QString> &fallbackStem)
{
    const std::optional<QString> cleaned = clean(filename);
    const QString data = QString::fromLatin1(TI::data);
    QString chosen;
    QString recorded;
    if (content.typeIdentifier) {
        recorded = *content.typeIdentifier;
        // recorded is what gets stored, while chosen only selects the MIME type. A detected type
        // that isn't declared is therefore still stored, with the MIME type of plain data.
        chosen = TI::isDeclared(recorded) ? recorded : data;
    } else {
        // The extension has a say only when the content gave no type.
        chosen = typeFromExtension(cleaned).value_or(data);
        recorded = chosen;
    }
    QString name;
    if (cleaned) {
        name = *cleaned;
    } else {
        const QString stem = fallbackStem.value_or(defaultStem(content.kind));
        // The built name is cleaned too, as fallbackStem may hold slashes or other unwanted
        // characters. The stem Pasted Image with the extension png gives Pasted Image.png. The
        // further fallbacks make sure that the name is never empty.
        name = clean(ResourceInspector::filename(stem, recorded))
                   .value_or(clean(defaultStem(content.kind)).value_or(QStringLiteral("Untitled")));
    }
    ResourceInspection i;
    i.filename = name;
    i.mimeType = TI::preferredMIMEType(chosen).value_or(QStringLiteral("application/octet-stream"));
    i.typeIdentifier = recorded;
    i.byteSize = byteSize;
    i.kind = content.kind;
    i.pixelWidth = content.pixelWidth;
    i.pixelHeight = content.pixelHeight;
    i.pageCount = content.pageCount;
    return i;
}

QString defaultStem(ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::image: return QStringLiteral("Pasted Image");
    case ResourceKind::pdf: return QStringLiteral("Pasted PDF");
    case ResourceKind::file: break;
    }
    return QStringLiteral("Pasted File");
}

// Keeps the part after the last slash or backslash, turns colons into dashes and trims dots and
// spaces at the start and spaces at the end: "a/b/ ..my:pic.png " becomes "my-pic.png". A name
// with nothing left, such as "..", gives no value, so the caller has to supply another.
std::optional<QString> clean(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QStringList parts = name->split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    const QString last = parts.isEmpty() ? QString() : parts.last();
    QString out;
    // Goes through whole code points, so an emoji is tested and appended in one piece and not as
    // two surrogates.
    for (const char32_t c : last.toUcs4()) {
        if (dropped(c))
            continue;
        if (c == U':')
            out.append(QLatin1Char('-'));
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    // Trimming has to follow the loop above, since a dropped character may have stood in front of
    // a dot or space.
    qsizetype start = 0;
    while (start < out.size() && (out[start] == QLatin1Char('.') || out[start].isSpace()))
        ++start;
    qsizetype end = out.size();
    while (end > start && out[end - 1].isSpace())
        --end;
    out = out.mid(start, end - start);
    if (out.isEmpty())
        return std::nullopt;
    return truncated(out);
}

// Keeps a name within 255 bytes of UTF-8, the usual limit of Linux file systems, by shortening the
// stem and sparing the extension. 300 letters followed by .png keep 255 - 4 = 251 letters.
std::optional<QString> truncated(const QString &name)
{
    if (name.toUtf8().size() < 256)
        return name;
    QString stem = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // An extension is spared only up to 33 bytes with its dot. A longer one, or a dot at the very
    // start, is cut as part of the stem.
    if (dot > 0 && name.mid(dot).toUtf8().size() < 34) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    const qsizetype budget = 255 - extension.toUtf8().size();
    QString copy;
    qsizetype used = 0;
    // Cuts between grapheme clusters, so a letter with its accents is kept or dropped as a whole.
    // The first cluster over the budget ends the copy.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
        const QString cluster = stem.mid(from, to - from);
        const qsizetype bytes = cluster.toUtf8().size();
        if (used + bytes > budget)
            break;
        copy += cluster;
        used += bytes;
        from = to;
    }
    // The cut may fall just after a space, which would then stand before the extension.
    while (!copy.isEmpty() && copy.back().isSpace())
        copy.chop(1);
    if (copy.isEmpty())
        return std::nullopt;
    return copy + extension;
}

QString sanitizeFilename(const std::optional<QString> &name, const QString &fallback)
{
    if (auto c = clean(name))
        return *c;
    return clean(fallback).value_or(QStringLiteral("Untitled"));
}

std::optional<QString> typeFromExtension(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QString extension = TI::pathExtension(*name);
    if (extension.isEmpty())
        return std::nullopt;
    std::optional<QString> type = TI::forExtension(extension);
    if (!type) {
        // Extensions the registry doesn't list: the system's MIME database, mapped back.
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(*name, QMimeDatabase::MatchExtension);
        // The default type only says that the database knows nothing about the name, so it isn't
        // mapped.
        if (mime.isValid() && !mime.isDefault())
            type = TI::forMIMEType(mime.name());
    }
    // Pictures and PDFs are recognised by content, so a name alone may not claim such a type. Text
    // called photo.png gets no type here, and inspection records it as plain data.
    if (!type || imageIOTypes().contains(*type) || TI::conforms(*type, QString::fromLatin1(TI::pdf)))
        return std::nullopt;
    return type;
}

QString filename(const QString &stem, const std::optional<QString> &typeIdentifier)
{
    const std::optional<QString> extension = typeIdentifier ? TI::preferredExtension(*typeIdentifier) : std::nullopt;
    // A type without a known extension gives the bare stem, with no dot at the end.
    return extension && !extension->isEmpty() ? stem + QLatin1Char('.') + *extension : stem;
}

} // namespace ResourceInspector
} // namespace tovra
