#include "TovraInk/PDFFile.h"

#include "TovraInk/Zlib.h"

#include <cstdlib>

namespace tovra {

namespace {

[[noreturn]] void failFilter()
{
    throw PDFFileError();
}

int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray PDFFile::decode(const PDFDictionary &dictionary, const char *data, qsizetype size)
{
    std::vector<QByteArray> filters;
    if (const PDFObject *filter = dictionary.get("Filter")) {
        if (const QByteArray *name = filter->nameBytes()) {
            filters.push_back(*name);
        } else if (const PDFObject::Array *items = filter->arrayItems()) {
            for (const PDFObject &item : *items) {
                if (!item.nameBytes())
                    failFilter();
                filters.push_back(*item.nameBytes());
            }
        } else if (!filter->isNull()) {
            failFilter();
        }
    }
    std::vector<const PDFDictionary *> parameters;
    if (const PDFObject *parms = dictionary.get("DecodeParms")) {
        if (const PDFObject::Array *items = parms->arrayItems()) {
            for (const PDFObject &item : *items)
                parameters.push_back(item.dictionaryOrStream());
        } else if (const PDFDictionary *single = parms->dictionaryOrStream()) {
            parameters.push_back(single);
        }
    }

    QByteArray current(data, size);
    for (size_t i = 0; i < filters.size(); ++i) {
        const qint64 remaining = maxDecodedBytes - m_decodedBytes;
        if (remaining < 1)
            failFilter();
        const QByteArray &name = filters[i];
        QByteArray output;
        if (name == "FlateDecode" || name == "Fl") {
            try {
                output = Zlib::decompress(current, remaining);
            } catch (const ZlibError &) {
                failFilter();
            }
            if (i < parameters.size() && parameters[i])
                output = unpredict(output, *parameters[i]);
        } else if (name == "ASCIIHexDecode" || name == "AHx") {
            output = asciiHex(current);
        } else if (name == "ASCII85Decode" || name == "A85") {
            output = ascii85(current, remaining);
        } else if (name == "RunLengthDecode" || name == "RL") {
            output = runLength(current, remaining);
        } else {
            failFilter();
        }
        if (output.size() > remaining)
            failFilter();
        m_decodedBytes += output.size();
        current = std::move(output);
    }
    return current;
}

QByteArray PDFFile::asciiHex(const QByteArray &input)
{
    QByteArray out;
    out.reserve(input.size() / 2);
    int pending = -1;
    for (const char ch : input) {
        const auto c = (unsigned char)ch;
        if (PDFLexer::isWhitespace(c))
            continue;
        if (c == '>')
            break;
        const int v = hexDigit(c);
        if (v < 0)
            failFilter();
        if (pending < 0) {
            pending = v;
        } else {
            out.append(char(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0)
        out.append(char(pending * 16));
    return out;
}

QByteArray PDFFile::ascii85(const QByteArray &input, qint64 limit)
{
    QByteArray out;
    quint32 group[5];
    int count = 0;
    const auto flush = [&](int bytes) {
        quint64 value = 0;
        for (int i = 0; i < 5; ++i)
            value = value * 85 + group[i];
        if (value > 0xFFFFFFFFull)
            failFilter();
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (24 - 8 * i)) & 0xFF));
    };
    for (const char ch : input) {
        const auto c = (unsigned char)ch;
        if (PDFLexer::isWhitespace(c))
            continue;
        if (c == '~')
            break;
        if (c == 'z') {
            if (count != 0)
                failFilter();
            out.append(4, '\0');
        } else if (c >= '!' && c <= 'u') {
            group[count++] = c - 33;
            if (count == 5) {
                flush(4);
                count = 0;
            }
        } else {
            failFilter();
        }
        if (out.size() > limit)
            failFilter();
    }
    if (count == 1)
        failFilter();
    if (count > 1) {
        for (int i = count; i < 5; ++i)
            group[i] = 84;
        flush(count - 1);
        if (out.size() > limit)
            failFilter();
    }
    return out;
}

QByteArray PDFFile::runLength(const QByteArray &input, qint64 limit)
{
    QByteArray out;
    const auto *p = reinterpret_cast<const unsigned char *>(input.constData());
    const qsizetype size = input.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned length = p[i++];
        if (length == 128)
            break;
        if (length < 128) {
            const qsizetype take = std::min<qsizetype>(length + 1, size - i);
            out.append(reinterpret_cast<const char *>(p + i), take);
            i += take;
        } else {
            if (i >= size)
                break;
            out.append(qsizetype(257 - length), char(p[i++]));
        }
        if (out.size() > limit)
            failFilter();
    }
    return out;
}

QByteArray PDFFile::unpredict(const QByteArray &input, const PDFDictionary &parameters)
{
    const auto value = [&](const char *key) -> std::optional<qint64> {
        const PDFObject *o = parameters.get(key);
        return o ? o->integerValue() : std::nullopt;
    };
    const auto predictor = value("Predictor");
    if (!predictor || *predictor <= 1)
        return input;
    const qint64 columns = value("Columns").value_or(1);
    const qint64 colors = value("Colors").value_or(1);
    const qint64 bits = value("BitsPerComponent").value_or(8);
    if (columns < 1 || columns > 16777216 || colors < 1 || colors > 32
        || !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16))
        failFilter();
    const qint64 rowLength = (colors * bits * columns + 7) / 8;
    const qint64 distance = colors * bits > 7 ? colors * bits / 8 : 1;
    if (*predictor == 2) {
        if (bits != 8)
            failFilter();
        QByteArray out = input;
        auto *p = reinterpret_cast<unsigned char *>(out.data());
        for (qint64 start = 0; start < out.size(); start += rowLength) {
            const qint64 end = std::min<qint64>(start + rowLength, out.size());
            for (qint64 k = start + distance; k < end; ++k)
                p[k] = (unsigned char)(p[k] + p[k - distance]);
        }
        return out;
    }
    if (input.size() <= rowLength)
        return QByteArray();
    const qint64 rows = input.size() / (rowLength + 1);
    QByteArray out(rows * rowLength, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const QByteArray zeros(rowLength, '\0');
    for (qint64 r = 0; r < rows; ++r) {
        const unsigned type = in[r * (rowLength + 1)];
        const unsigned char *src = in + r * (rowLength + 1) + 1;
        unsigned char *row = o + r * rowLength;
        const unsigned char *up = r > 0 ? row - rowLength : reinterpret_cast<const unsigned char *>(zeros.constData());
        if (type > 4)
            failFilter();
        for (qint64 k = 0; k < rowLength; ++k) {
            const int left = k >= distance ? row[k - distance] : 0;
            const int above = up[k];
            const int upperLeft = k >= distance ? up[k - distance] : 0;
            int prediction = 0;
            switch (type) {
            case 1: prediction = left; break;
            case 2: prediction = above; break;
            case 3: prediction = (left + above) / 2; break;
            case 4: {
                const int p = left + above - upperLeft;
                const int pa = std::abs(p - left), pb = std::abs(p - above), pc = std::abs(p - upperLeft);
                prediction = (pa <= pb && pa <= pc) ? left : (pb <= pc ? above : upperLeft);
                break;
            }
            default: break;
            }
            row[k] = (unsigned char)(src[k] + prediction);
        }
    }
    return out;
}

} // namespace tovra
