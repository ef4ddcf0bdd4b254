#include "TovraInk/PDFSigner.h"

#include "TovraCrypto/Primitives.h"
#include "TovraInk/PNG.h"
#include "TovraInk/Zlib.h"

#include <QtCore/QSet>

#include <cmath>
#include <memory>
#include <set>

namespace tovra {

namespace {

using Failure = PDFSignerError::Failure;

[[noreturn]] void failSigning(Failure failure)
{
    throw PDFSignerError(failure);
}

const QByteArray sectionKeys[] = {"Prev", "XRefStm", "Size", "Type", "W", "Index", "Length",
                                  "Filter", "DecodeParms", "F", "FFilter", "FDecodeParms", "DL"};

// The update under construction: the input bytes, then every object appended to them.
class Update {
public:
    explicit Update(PDFFile &file) : m_file(file), m_bytes(file.bytes()), m_next(file.nextObjectNumber())
    {
        if (!m_bytes.isEmpty() && !m_bytes.endsWith('\n') && !m_bytes.endsWith('\r'))
            m_bytes.append('\n');
        m_inputSize = file.bytes().size();
    }

    qint64 add(const PDFObject &object)
    {
        const qint64 number = m_next++;
        replace(number, 0, object);
        return number;
    }

    void replace(qint64 number, qint64 generation, const PDFObject &object)
    {
        m_offsets[number] = {m_bytes.size(), generation};
        m_bytes.append(QByteArray::number(number)).append(' ').append(QByteArray::number(generation));
        m_bytes.append(" obj\n");
        PDFWriter::write(object, m_bytes);
        m_bytes.append("\nendobj\n");
    }

    qint64 addImage(const RGBAImage &image)
    {
        const qint64 pixels = image.width() * image.height();
        QByteArray colors(pixels * 3, Qt::Uninitialized);
        QByteArray alpha(pixels, Qt::Uninitialized);
        const unsigned char *p = image.pixels();
        bool translucent = false;
        for (qint64 i = 0; i < pixels; ++i) {
            colors[i * 3] = char(p[i * 4]);
            colors[i * 3 + 1] = char(p[i * 4 + 1]);
            colors[i * 3 + 2] = char(p[i * 4 + 2]);
            alpha[i] = char(p[i * 4 + 3]);
            translucent = translucent || p[i * 4 + 3] < 255;
        }
        const auto imageDictionary = [&](const char *space) {
            PDFDictionary d;
            d.set("Type", PDFObject::name("XObject"));
            d.set("Subtype", PDFObject::name("Image"));
            d.set("Width", PDFObject::integer(image.width()));
            d.set("Height", PDFObject::integer(image.height()));
            d.set("ColorSpace", PDFObject::name(space));
            d.set("BitsPerComponent", PDFObject::integer(8));
            d.set("Filter", PDFObject::name("FlateDecode"));
            return d;
        };
        std::optional<qint64> mask;
        if (translucent)
            mask = add(PDFObject::stream(imageDictionary("DeviceGray"), Zlib::compress(alpha)));
        PDFDictionary d = imageDictionary("DeviceRGB");
        if (mask)
            d.set("SMask", PDFObject::reference(*mask, 0));
        return add(PDFObject::stream(std::move(d), Zlib::compress(colors)));
    }

    qint64 next() const { return m_next; }

    QByteArray finish()
    {
        // The file's trailer without the keys of its own section, entries in their order.
        PDFDictionary trailer = m_file.trailer();
        for (const QByteArray &key : sectionKeys)
            trailer.remove(key);
        renewIdentifier(trailer);
        if (!m_file.lastSectionIsStream() && !m_file.reconstructed())
            finishTable(trailer);
        else
            finishStream(trailer);
        return m_bytes;
    }

private:
    void renewIdentifier(PDFDictionary &trailer)
    {
        const PDFObject *id = trailer.get("ID");
        const PDFObject::Array *items = id ? id->arrayItems() : nullptr;
        if (!items || items->size() != 2 || !(*items)[0].stringBytes())
            return;
        const QByteArray digest = CryptoProvider::sha256(*(*items)[0].stringBytes() + m_bytes.mid(m_inputSize));
        trailer.set("ID", PDFObject::array({(*items)[0], PDFObject::string(digest.left(16))}));
    }

    void finishTable(PDFDictionary &trailer)
    {
        const qsizetype start = m_bytes.size();
        m_bytes.append("xref\n");
        for (auto it = m_offsets.begin(); it != m_offsets.end();) {
            auto end = it;
            qint64 count = 0;
            while (end != m_offsets.end() && end->first == it->first + count) {
                ++end;
                ++count;
            }
            m_bytes.append(QByteArray::number(it->first)).append(' ').append(QByteArray::number(count)).append('\n');
            for (; it != end; ++it) {
                char row[24];
                std::snprintf(row, sizeof row, "%010lld %05lld n\r\n", (long long)it->second.first,
                              (long long)it->second.second);
                m_bytes.append(row, 20);
            }
        }
        trailer.set("Size", PDFObject::integer(m_next));
        trailer.set("Prev", PDFObject::integer(m_file.lastSection()));
        m_bytes.append("trailer\n");
        PDFWriter::write(trailer, m_bytes);
        m_bytes.append("\nstartxref\n").append(QByteArray::number(start)).append("\n%%EOF\n");
    }

    void finishStream(PDFDictionary &trailer)
    {
        const qint64 self = m_next++;
        struct Row {
            quint64 type, second, third;
        };
        std::map<qint64, Row> rows;
        if (m_file.reconstructed()) {
            rows[0] = {0, 0, 65535};
            for (const auto &[number, entry] : m_file.entries()) {
                if (entry.kind == PDFFile::Entry::Kind::offset)
                    rows[number] = {1, quint64(entry.first), quint64(entry.second)};
                else if (entry.kind == PDFFile::Entry::Kind::compressed)
                    rows[number] = {2, quint64(entry.first), quint64(entry.second)};
            }
        }
        for (const auto &[number, place] : m_offsets)
            rows[number] = {1, quint64(place.first), quint64(place.second)};
        const qsizetype start = m_bytes.size();
        rows[self] = {1, quint64(start), 0};

        const auto widthOf = [](quint64 v, int least) {
            int n = 1;
            while (n < 8 && v >= (quint64(1) << (8 * n)))
                ++n;
            return std::max(n, least);
        };
        quint64 largestSecond = 0, largestThird = 0;
        for (const auto &[number, row] : rows) {
            largestSecond = std::max(largestSecond, row.second);
            largestThird = std::max(largestThird, row.third);
        }
        const int w2 = widthOf(largestSecond, 1), w3 = widthOf(largestThird, 2);
        QByteArray data;
        const auto put = [&](quint64 v, int width) {
            for (int i = width - 1; i >= 0; --i)
                data.append(char((v >> (8 * i)) & 0xFF));
        };
        PDFObject::Array index;
        for (auto it = rows.begin(); it != rows.end();) {
            const qint64 first = it->first;
            qint64 count = 0;
            for (; it != rows.end() && it->first == first + count; ++it, ++count) {
                put(it->second.type, 1);
                put(it->second.second, w2);
                put(it->second.third, w3);
            }
            index.push_back(PDFObject::integer(first));
            index.push_back(PDFObject::integer(count));
        }
        trailer.set("Type", PDFObject::name("XRef"));
        trailer.set("Size", PDFObject::integer(m_next));
        trailer.set("Index", PDFObject::array(std::move(index)));
        trailer.set("W", PDFObject::array({PDFObject::integer(1), PDFObject::integer(w2), PDFObject::integer(w3)}));
        if (!m_file.reconstructed())
            trailer.set("Prev", PDFObject::integer(m_file.lastSection()));
        m_bytes.append(QByteArray::number(self)).append(" 0 obj\n");
        PDFWriter::write(PDFObject::stream(trailer, data), m_bytes);
        m_bytes.append("\nendobj\nstartxref\n").append(QByteArray::number(start)).append("\n%%EOF\n");
    }

    PDFFile &m_file;
    QByteArray m_bytes;
    qsizetype m_inputSize = 0;
    qint64 m_next;
    std::map<qint64, std::pair<qsizetype, qint64>> m_offsets;
};

struct Opened {
    std::unique_ptr<PDFFile> file;
    std::vector<PDFFile::Page> pages;
};

Opened open(const QByteArray &pdf)
{
    Opened opened;
    try {
        opened.file = std::make_unique<PDFFile>(pdf, false);
    } catch (const PDFFileError &) {
        failSigning(Failure::unreadable);
    }
    if (opened.file->isEncrypted())
        failSigning(Failure::encrypted);
    try {
        opened.pages = opened.file->pages();
        return opened;
    } catch (const PDFFileError &) {
        if (opened.file->reconstructed())
            failSigning(Failure::unreadable);
    }
    try {
        opened.file = std::make_unique<PDFFile>(pdf, true);
        opened.pages = opened.file->pages();
    } catch (const PDFFileError &) {
        failSigning(Failure::unreadable);
    }
    if (opened.file->isEncrypted())
        failSigning(Failure::encrypted);
    return opened;
}

// A direct copy of a dictionary value (or a stream's dictionary), else an empty one.
PDFDictionary copyOf(PDFFile &file, const PDFObject *value)
{
    const PDFObject resolved = file.resolve(value);
    if (const PDFDictionary *d = resolved.dictionaryOrStream())
        return *d;
    return {};
}

QByteArray write(PDFFile &file, const std::vector<PDFFile::Page> &pages, const std::vector<PDFPlacement> &placements,
                 const std::map<QString, RGBAImage> &images, bool lenient)
{
    Update update(file);
    QHash<QString, qint64> imageObjects;
    for (const PDFPlacement &p : placements)
        if (!imageObjects.contains(p.imageID))
            imageObjects.insert(p.imageID, update.addImage(images.at(p.imageID)));
    const qint64 save = update.add(PDFObject::stream({}, QByteArray("q\n")));
    const qint64 restore = update.add(PDFObject::stream({}, QByteArray("Q\n")));

    std::set<qint64> signedPages;
    for (const PDFPlacement &p : placements)
        signedPages.insert(p.page);
    for (const qint64 index : signedPages) {
        const PDFFile::Page &page = pages[size_t(index)];
        PDFObject::Array contents{PDFObject::reference(save, 0)};
        if (const PDFObject *old = page.dictionary.get("Contents")) {
            if (const PDFObject::Array *items = old->arrayItems()) {
                contents.insert(contents.end(), items->begin(), items->end());
            } else if (old->referenceValue()) {
                try {
                    const PDFObject resolved = file.resolve(old);
                    if (const PDFObject::Array *items = resolved.arrayItems())
                        contents.insert(contents.end(), items->begin(), items->end());
                    else
                        contents.push_back(*old);
                } catch (const PDFFileError &) {
                    if (!lenient)
                        throw;
                    contents.push_back(*old);
                }
            }
        }
        contents.push_back(PDFObject::reference(restore, 0));

        PDFDictionary resources = page.resources ? copyOf(file, &*page.resources) : PDFDictionary();
        PDFDictionary xobjects = copyOf(file, resources.get("XObject"));
        QByteArray drawing;
        int n = 1;
        // The names in use, looked up once: a page may come with very many.
        QSet<QByteArray> taken;
        for (const auto &entry : xobjects.entries())
            taken.insert(entry.first);
        for (const PDFPlacement &p : placements) {
            if (p.page != index)
                continue;
            QByteArray name;
            do
                name = "TovraSig" + QByteArray::number(n++);
            while (taken.contains(name));
            taken.insert(name);
            xobjects.set(name, PDFObject::reference(imageObjects.value(p.imageID), 0));
            drawing.append("q ");
            for (const double v : PDFSigner::placementMatrix(page.cropBox, page.rotation, p))
                drawing.append(PDFWriter::number(v)).append(' ');
            drawing.append("cm ");
            PDFWriter::writeName(name, drawing);
            drawing.append(" Do Q\n");
        }
        contents.push_back(PDFObject::reference(update.add(PDFObject::stream({}, drawing)), 0));
        resources.set("XObject", PDFObject::dictionary(std::move(xobjects)));
        PDFDictionary dictionary = page.dictionary;
        dictionary.set("Resources", PDFObject::dictionary(std::move(resources)));
        dictionary.set("Contents", PDFObject::array(std::move(contents)));
        update.replace(page.number, page.generation, PDFObject::dictionary(std::move(dictionary)));
    }
    return update.finish();
}

} // namespace

const char *PDFSignerError::what() const noexcept
{
    switch (m_failure) {
    case Failure::unreadable: return "PDFSignerError.unreadable";
    case Failure::encrypted: return "PDFSignerError.encrypted";
    case Failure::noSuchPage: return "PDFSignerError.noSuchPage";
    case Failure::invalidPlacement: return "PDFSignerError.invalidPlacement";
    case Failure::missingImage: return "PDFSignerError.missingImage";
    case Failure::invalidImage: return "PDFSignerError.invalidImage";
    }
    return "PDFSignerError";
}

std::vector<PDFSigner::PageSize> PDFSigner::pageSizes(const QByteArray &pdf)
{
    const Opened opened = open(pdf);
    std::vector<PageSize> sizes;
    sizes.reserve(opened.pages.size());
    for (const PDFFile::Page &page : opened.pages) {
        const auto &b = page.cropBox;
        const bool turned = page.rotation == 90 || page.rotation == 270;
        sizes.push_back({turned ? b[3] : b[2], turned ? b[2] : b[3], page.rotation, {b[0], b[1], b[2], b[3]}});
    }
    return sizes;
}

QByteArray PDFSigner::sign(const QByteArray &pdf, const std::vector<PDFPlacement> &placements,
                           const QHash<QString, QByteArray> &images)
{
    for (const PDFPlacement &p : placements) {
        for (const double v : {p.x, p.y, p.width, p.height})
            if (!std::isfinite(v) || std::fabs(v) > maxCoordinate)
                failSigning(Failure::invalidPlacement);
        if (!(p.width > 0) || !(p.height > 0))
            failSigning(Failure::invalidPlacement);
    }
    Opened opened = open(pdf);
    for (const PDFPlacement &p : placements) {
        if (p.page < 0 || p.page >= qint64(opened.pages.size()))
            failSigning(Failure::noSuchPage);
        if (!images.contains(p.imageID))
            failSigning(Failure::missingImage);
    }
    std::map<QString, RGBAImage> pictures;
    for (const PDFPlacement &p : placements) {
        if (pictures.count(p.imageID))
            continue;
        const QByteArray &png = images[p.imageID];
        const auto size = PNG::size(png);
        if (!size || size->first < 1 || size->second < 1 || size->first > maxImagePixels
            || size->second > maxImagePixels || qint64(size->first) * size->second > maxImagePixels)
            failSigning(Failure::invalidImage);
        try {
            pictures.emplace(p.imageID, PNG::decode(png));
        } catch (const PNGError &) {
            failSigning(Failure::invalidImage);
        }
    }
    try {
        return write(*opened.file, opened.pages, placements, pictures, opened.file->reconstructed());
    } catch (const PDFFileError &) {
        if (opened.file->reconstructed())
            failSigning(Failure::unreadable);
    }
    std::unique_ptr<PDFFile> file;
    std::vector<PDFFile::Page> pages;
    try {
        file = std::make_unique<PDFFile>(pdf, true);
        pages = file->pages();
    } catch (const PDFFileError &) {
        failSigning(Failure::unreadable);
    }
    if (pages.size() != opened.pages.size())
        failSigning(Failure::unreadable);
    if (file->isEncrypted())
        failSigning(Failure::encrypted);
    try {
        return write(*file, pages, placements, pictures, true);
    } catch (const PDFFileError &) {
        failSigning(Failure::unreadable);
    }
}

} // namespace tovra
