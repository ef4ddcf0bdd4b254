// Files made by the tests, byte by byte where a header field matters: picture headers,
// PDFs (QPdfWriter, or raw objects with streams of chosen lengths) and ZIP packages.
#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <libheif/heif.h>
#include <zlib.h>

#include <functional>
#include <vector>

namespace tovra::test {

// The bytes of an integer in big- or little-endian order.
template <typename T, bool big>
QByteArray bytesOf(T v)
{
    // The integer's type sets the length: be16(274) gives the two bytes 01 12, be32(274) gives 00
    // 00 01 12.
    QByteArray b(sizeof(T), '\0');
    if constexpr (big)
        qToBigEndian(v, b.data());
    else
        qToLittleEndian(v, b.data());
    return b;
}
inline QByteArray be32(quint32 v) { return bytesOf<quint32, true>(v); }
inline QByteArray be16(quint16 v) { return bytesOf<quint16, true>(v); }
inline QByteArray le16(quint16 v) { return bytesOf<quint16, false>(v); }
inline QByteArray le32(quint32 v) { return bytesOf<quint32, false>(v); }

// One directory entry of a TIFF file: tag, type (3 SHORT, 4 LONG, 1 BYTE), count and the
// value field's content.
struct TIFFEntry {
    quint16 tag, type;
    quint32 count, value;
};

// The start of a TIFF-built file: `magic` (4 bytes, so give its NUL a length), the offset of the first directory,
// `marker` before that directory, which gives 4000 x 3000 pixels, 3 samples and `extra`
// entries. Camera raw photos begin this way.
inline QByteArray tiffStart(const QByteArray &magic, bool little = true, const QByteArray &marker = {},
                            const std::vector<TIFFEntry> &extra = {})
{
    const auto u16 = [little](quint16 v) { return little ? le16(v) : be16(v); };
    const auto u32 = [little](quint32 v) { return little ? le32(v) : be32(v); };
    // TIFF wants directory entries in ascending tag order and `extra` is appended as given, so
    // extra tags should be above 277 and already sorted.
    std::vector<TIFFEntry> entries = {{256, 4, 1, 4000}, {257, 4, 1, 3000}, {277, 3, 1, 3}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    // The directory offset counts from the file start: 4 bytes of magic, 4 of this offset field,
    // then the marker. A 6-byte marker puts the directory at 14.
    QByteArray out = magic + u32(quint32(8 + marker.size())) + marker + u16(quint16(entries.size()));
    // A SHORT fills the first two bytes of the four-byte value field. Written as a 32-bit
    // big-endian number, 3 would be 00 00 00 03 and read back as 0.
    for (const TIFFEntry &e : entries)
        out += u16(e.tag) + u16(e.type) + u32(e.count) + (e.type == 3 ? u16(quint16(e.value)) + u16(0) : u32(e.value));
    // The zero is the offset of the next directory, meaning there is none. The zeros after it keep
    // the file from ending right at the directory.
    return out + u32(0) + QByteArray(64, '\0');
}

// A PNG signature and header chunk (no pixels).
inline QByteArray pngHeader(quint32 width, quint32 height, int depth = 8, bool interlaced = false)
{
    // 13 is the length of the header chunk's data: two 4-byte sizes and five single bytes, of
    // which 6 is the RGBA colour type. The closing zero stands in the CRC field and is not
    // computed, so this suits readers that take the fields without verifying the chunk.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) + char(depth)
         + char(6) + char(0) + char(0) + char(interlaced ? 1 : 0) + be32(0);
}

// A JPEG start, an EXIF block with the orientation (0: none) and a frame header.
inline QByteArray jpegHeader(quint16 width, quint16 height, int orientation, bool progressive = false)
{
    QByteArray out("\xff\xd8", 2);
    if (orientation) {
        // A big-endian TIFF block with its directory at offset 8 and a single entry: tag 274
        // (orientation), SHORT, count 1. The value takes the upper half of its field, zeros fill
        // the rest, and the last zero ends the directory list.
        QByteArray tiff = QByteArray("MM\0*", 4) + be32(8) + be16(1) + be16(274) + be16(3) + be32(1)
                        + be16(quint16(orientation)) + be16(0) + be32(0);
        QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
        // A JPEG segment length counts its own two bytes but not the marker. The EXIF data is 6 +
        // 26 = 32 bytes, so 34 is written.
        out += QByteArray("\xff\xe1", 2) + be16(quint16(exif.size() + 2)) + exif;
    }
    // The frame header stores 8-bit precision, then height before width, then three components.
    // The components are not described and no scan follows, so only the size and orientation can
    // be read from it.
    const QByteArray frame = QByteArray(1, 8) + be16(height) + be16(width) + QByteArray(1, 3);
    out += QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2) + be16(quint16(frame.size() + 2)) + frame;
    return out + QByteArray("\xff\xd9", 2);
}

inline QByteArray gifHeader(quint16 width, quint16 height)
{
    // The three zero bytes complete the logical screen descriptor: flags without a global colour
    // table, background index and aspect ratio.
    return QByteArray("GIF89a") + le16(width) + le16(height) + QByteArray(3, '\0');
}

inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into `bytes`. A format Qt has no writer for leaves them empty,
    // and a quality of -1 takes the format's default.
    image.save(&buffer, format, quality);
    return bytes;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure, and an existing file is truncated first. The destructor
    // closes the file, so it can be opened by path once this returns.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A PDF of pages drawn by `draw` (page index), A4 at 72 dpi.
inline QByteArray pdf(int pages, const std::function<void(QPainter &, int)> &draw, bool landscape = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one PDF point, so the coordinates given to `draw` are points.
    // Resolution and page layout are set before the painter begins, since they shape its first
    // page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The first page exists as soon as the painter begins, so three pages need only two calls.
        if (i > 0)
            writer.newPage();
        draw(painter, i);
    }
    // Ending the painter makes the writer finish the document. Without it, `bytes` would be copied
    // out before the cross-reference table and trailer are there.
    painter.end();
    return bytes;
}

inline QByteArray textPDF(const QStringList &pageTexts)
{
    // The lambda's reference captures are good only because pdf() calls it before returning. The
    // text rectangle lies inside the 595 x 842 points of an A4 portrait page.
    return pdf(int(pageTexts.size()), [&](QPainter &p, int i) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        p.setFont(font);
        p.drawText(QRectF(40, 40, 500, 700), Qt::TextWordWrap, pageTexts[i]);
    });
}

// A page with a picture and no text layer: a "scan".
inline QByteArray scannedPDF(int pages)
{
    QImage scan(200, 100, QImage::Format_RGB32);
    scan.fill(Qt::white);
    return pdf(pages, [&](QPainter &p, int) { p.drawImage(QRectF(40, 40, 400, 200), scan); });
}

// A one-page PDF of raw objects: the page's content streams (each with its declared and
// its real bytes), one form XObject in the page's resources or in the page tree's, and a
// font; offsets are computed so no repair is needed.
struct RawStream {
    QByteArray data;
    qint64 declared = -1; // -1: the data's length
    // Packs the data with zlib before writing. A `declared` of -1 then means the packed length.
    bool flate = false;
};
struct RawExtras {
    bool formInPageTree = false; // the form sits in the page tree's resources, inherited by the page
    QByteArray toUnicode;        // when set: the page's font T1 (Helvetica), its codes read through this map
};
inline QByteArray rawPDF(const std::vector<RawStream> &contents, const std::optional<RawStream> &form = std::nullopt,
                         int rotate = 0, const char *box = "0 0 612 792", const RawExtras &extras = {})
{
    std::vector<QByteArray> objects;
    // Objects 1 to 3 are the catalog, the page tree and the page. With two content streams, a form
    // and a font, the contents are 4 and 5, the form 6, the font 7 and its map 8.
    const int firstContent = 4;
    QByteArray contentRefs;
    for (std::size_t i = 0; i < contents.size(); ++i)
        contentRefs += QByteArray::number(firstContent + int(i)) + " 0 R ";
    const int formID = firstContent + int(contents.size());
    const int fontID = formID + (form ? 1 : 0);
    const QByteArray forms = form ? "/XObject << /F1 " + QByteArray::number(formID) + " 0 R >>" : QByteArray();
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1"
                      + (extras.formInPageTree ? " /Resources << " + forms + " >>" : QByteArray()) + " >>");
    QByteArray page = QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [") + box + "] /Rotate "
                    + QByteArray::number(rotate) + " /Contents [" + contentRefs + "]";
    QByteArray resources = extras.formInPageTree ? QByteArray() : forms;
    if (!extras.toUnicode.isEmpty())
        resources += " /Font << /T1 " + QByteArray::number(fontID) + " 0 R >>";
    // Left out when empty, because a page's own resources dictionary replaces the inherited one as
    // a whole, and even an empty one would hide a form placed in the page tree.
    if (!resources.isEmpty())
        page += " /Resources << " + resources + " >>";
    objects.push_back(page + " >>");
    auto stream = [](const RawStream &s, const QByteArray &extra) {
        QByteArray data = s.data;
        if (s.flate) {
            // compressBound gives the worst case for the buffer. compress() then sets `size` to
            // the bytes really used, and the rest is cut off.
            uLongf size = compressBound(uLong(data.size()));
            QByteArray packed(qsizetype(size), '\0');
            compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                     uLong(data.size()));
            packed.truncate(qsizetype(size));
            data = packed;
        }
        // Only the declared number changes, never the bytes written: 20 bytes declared as 5 give
        // /Length 5 followed by all 20. Zero is a valid declaration, hence the test for >= 0.
        const qint64 length = s.declared >= 0 ? s.declared : data.size();
        return "<< /Length " + QByteArray::number(length) + (s.flate ? " /Filter /FlateDecode" : "") + extra
             + " >>\nstream\n" + data + "\nendstream";
    };
    // An object's number is its place in the vector plus one, so contents, form, font and map must
    // be pushed in the order their numbers were worked out above.
    for (const RawStream &s : contents)
        objects.push_back(stream(s, {}));
    if (form)
        objects.push_back(stream(*form, " /Type /XObject /Subtype /Form /BBox [0 0 10 10]"));
    if (!extras.toUnicode.isEmpty()) {
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + QByteArray::number(fontID + 1)
                          + " 0 R >>");
        objects.push_back(stream(RawStream{extras.toUnicode}, {}));
    }
    QByteArray out = "%PDF-1.4\n";
    std::vector<qint64> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is appended, because the table must point at the "N 0
        // obj" line. Real sizes are counted, so a false declared length does not shift the
        // offsets.
        offsets.push_back(out.size());
        out += QByteArray::number(int(i) + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qint64 xref = out.size();
    // Entry 0 heads the list of free objects, hence one entry more than there are objects. Each
    // entry must be exactly 20 bytes, which is why a space stands before the newline.
    out += "xref\n0 " + QByteArray::number(int(objects.size()) + 1) + "\n0000000000 65535 f \n";
    for (qint64 o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(int(objects.size()) + 1) + " /Root 1 0 R >>\nstartxref\n"
         + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A ZIP package of deflated entries (raw DEFLATE through zlib), optionally cut short.
inline QByteArray zip(const std::vector<std::pair<QByteArray, QByteArray>> &entries, qsizetype cutDirectory = 0)
{
    QByteArray out, directory;
    for (const auto &[name, data] : entries) {
        z_stream z{};
        // Negative window bits give raw DEFLATE without zlib's header and checksum, as ZIP method
        // 8 requires.
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        // deflateBound depends on the settings of the stream, so it comes after the init. With
        // that much room a single Z_FINISH call completes the entry.
        QByteArray packed(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef *>(packed.data());
        z.avail_out = uInt(packed.size());
        deflate(&z, Z_FINISH);
        packed.truncate(qsizetype(z.total_out));
        deflateEnd(&z);
        // ZIP keeps the CRC of the unpacked data, not of the packed bytes.
        const quint32 crc = crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        // Where this entry's local header begins, read before it is appended. The directory record
        // below repeats it so that a reader can find the entry.
        const quint32 offset = quint32(out.size());
        out += QByteArray("PK\x03\x04", 4) + le16(20) + le16(0) + le16(8) + le32(0) + le32(crc)
             + le32(quint32(packed.size())) + le32(quint32(data.size())) + le16(quint16(name.size())) + le16(0) + name
             + packed;
        directory += QByteArray("PK\x01\x02", 4) + le16(20) + le16(20) + le16(0) + le16(8) + le32(0) + le32(crc)
                   + le32(quint32(packed.size())) + le32(quint32(data.size())) + le16(quint16(name.size()))
                   + le16(0) + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset) + name;
    }
    const quint32 dirOffset = quint32(out.size());
    // The cut takes bytes off the directory's end, while the end record still states the full
    // size. The two entries of docx() make 65 + 63 = 128 bytes; a cut of 10 leaves 118 with 128
    // declared.
    out += directory.left(directory.size() - cutDirectory);
    out += QByteArray("PK\x05\x06", 4) + le16(0) + le16(0) + le16(quint16(entries.size()))
         + le16(quint16(entries.size())) + le32(quint32(directory.size())) + le32(dirOffset) + le16(0);
    return out;
}

inline QByteArray docx(const QByteArray &bodyXML)
{
    // The body goes in as it is, so callers pass well-formed XML with the `w:` prefix and escape
    // their own text.
    return zip({{"[Content_Types].xml", "<Types/>"},
                {"word/document.xml",
                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                     + bodyXML + "</w:body></w:document>"}});
}

// A Word 97-2003 file: a compound file (512-byte sectors, no mini stream) holding a
// WordDocument stream whose piece table (in 1Table) names one 8-bit piece of `text`.
inline QByteArray wordDocument(const QByteArray &text, bool encrypted = false)
{
    // 4096 bytes is the header's mini stream cutoff, and a stream of that size is kept in ordinary
    // sectors. Text starts at 0x800, so it may have at most 2048 bytes: a longer one would grow
    // the stream and displace the sectors after it.
    QByteArray word(4096, '\0');
    word.replace(0, 2, le16(0xA5EC));
    // Bit 0x0200 selects 1Table over 0Table as the table stream. Bit 0x0100 only marks the file as
    // encrypted; the text stays readable.
    word.replace(0x0A, 2, le16(quint16(0x0200 | (encrypted ? 0x0100 : 0))));
    // Offset and length of the piece table within 1Table. The 21 bytes are the type byte, a 4-byte
    // length and the 16 bytes it announces.
    word.replace(0x01A2, 4, le32(0));
    word.replace(0x01A6, 4, le32(21));
    word.replace(0x800, text.size(), text);
    QByteArray table(4096, '\0');
    // One piece covers characters 0 to the text's size. Bit 0x40000000 marks 8-bit text, whose
    // offset is stored doubled: 0x800 becomes 0x1000, and the field 0x40001000.
    const QByteArray clx = QByteArray(1, 0x02) + le32(16) + le32(0) + le32(quint32(text.size())) + le16(0)
                         + le32(quint32(0x800 * 2) | 0x40000000u) + le16(0);
    table.replace(0, clx.size(), clx);

    // Filled with 0xFF so that the unused slots of the sector list from offset 76 on read as free.
    // Only the fields before it are cleared.
    QByteArray header(512, '\xff');
    header.replace(0, 76, QByteArray(76, '\0'));
    header.replace(0, 8, QByteArray::fromHex("d0cf11e0a1b11ae1"));
    header.replace(24, 2, le16(0x3E));
    header.replace(26, 2, le16(3));
    header.replace(28, 2, le16(0xFFFE));
    header.replace(30, 2, le16(9));
    header.replace(32, 2, le16(6));
    // One allocation table sector, and below it the directory's first sector, 1. The slot at 76
    // says that the allocation table itself is sector 0.
    header.replace(44, 4, le32(1));
    header.replace(48, 4, le32(1));
    header.replace(56, 4, le32(4096));
    header.replace(60, 4, le32(0xFFFFFFFE));
    header.replace(68, 4, le32(0xFFFFFFFE));
    header.replace(76, 4, le32(0));
    QByteArray fat;
    // Sector 0 is this table and sector 1 the directory. Each stream takes 4096 / 512 = 8 sectors,
    // 2 to 9 and 10 to 17; an entry names the next sector, and 9 and 17 end their chains.
    fat += le32(0xFFFFFFFD) + le32(0xFFFFFFFE);
    for (quint32 s = 2; s <= 17; ++s)
        fat += le32(s == 9 || s == 17 ? 0xFFFFFFFE : s + 1);
    fat += QByteArray(512 - fat.size(), '\xff');
    auto entry = [](const QString &name, int type, quint32 start, quint32 size, quint32 child, quint32 right) {
        QByteArray e(128, '\0');
        const QByteArray utf16(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
        e.replace(0, utf16.size(), utf16);
        // The name's length is in bytes and counts the closing NUL: "1Table" gives 12 + 2 = 14.
        e.replace(64, 2, le16(quint16(utf16.size() + 2)));
        e[66] = char(type);
        e[67] = 1;
        e.replace(68, 4, le32(0xFFFFFFFF));
        e.replace(72, 4, le32(right));
        e.replace(76, 4, le32(child));
        e.replace(116, 4, le32(start));
        e.replace(120, 4, le32(size));
        return e;
    };
    // Children and siblings are given by entry index: the root's child is 1, whose right sibling
    // is 2. Four entries of 128 bytes fill the sector exactly, the last one unused.
    QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 0xFFFFFFFE, 0, 1, 0xFFFFFFFF)
                         + entry(QStringLiteral("WordDocument"), 2, 2, 4096, 0xFFFFFFFF, 2)
                         + entry(QStringLiteral("1Table"), 2, 10, 4096, 0xFFFFFFFF, 0xFFFFFFFF)
                         + QByteArray(128, '\0');
    // The sector numbers used above hold only for this order, with the header not counted.
    return header + fat + directory + word + table;
}

// A HEIC picture of the size asked, made by libheif's encoder; empty without one.
inline QByteArray heic(int width, int height)
{
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    QByteArray out;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_image *image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Rows are filled one at a time because the stride may be larger than width * 3. Each row
        // gets one grey level, such as 32 * 255 / 64 = 127 halfway down a height of 64.
        for (int y = 0; y < height; ++y)
            std::fill(pixels + y * stride, pixels + y * stride + width * 3, uint8_t(y * 255 / height));
        heif_encoder_set_lossy_quality(encoder, 50);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            // libheif may hand over the file in several chunks, so each is appended to the byte
            // array passed as user data.
            writer.write = [](heif_context *, const void *data, size_t size, void *sink) {
                static_cast<QByteArray *>(sink)->append(static_cast<const char *>(data), qsizetype(size));
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            heif_context_write(ctx, &writer, &out);
        }
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(ctx);
    return out;
}

} // namespace tovra::test
