// Small hand-written PDF files with computed offsets, for the reader and signer tests.
#pragma once

#include "TovraInk/Zlib.h"

#include <QtCore/QByteArray>

#include <map>
#include <vector>

namespace tovra::test {

class PDFBuilder {
public:
    explicit PDFBuilder(QByteArray start = "%PDF-1.7\n") : bytes(std::move(start)) {}

    // Appends "n g obj body endobj" and records its offset.
    PDFBuilder &object(qint64 n, const QByteArray &body, qint64 generation = 0)
    {
        offsets[n] = {bytes.size(), generation};
        bytes += QByteArray::number(n) + ' ' + QByteArray::number(generation) + " obj\n" + body + "\nendobj\n";
        return *this;
    }
    // A stream object; `dictionary` is the inside of << >> without Length.
    PDFBuilder &stream(qint64 n, const QByteArray &dictionary, const QByteArray &data)
    {
        return object(n, "<<" + dictionary + " /Length " + QByteArray::number(data.size()) + ">>\nstream\n" + data
                             + "\nendstream");
    }
    // A classic table of every object recorded since the last section, then the trailer.
    QByteArray table(const QByteArray &trailer)
    {
        const qsizetype start = bytes.size();
        bytes += "xref\n";
        for (auto it = offsets.begin(); it != offsets.end();) {
            auto end = it;
            qint64 count = 0;
            while (end != offsets.end() && end->first == it->first + count) {
                ++end;
                ++count;
            }
            if (it->first == 1) {
                bytes += "0 " + QByteArray::number(count + 1) + "\n0000000000 65535 f\r\n";
            } else {
                bytes += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
            }
            for (; it != end; ++it)
                bytes += QByteArray::number(it->second.first).rightJustified(10, '0') + ' '
                    + QByteArray::number(it->second.second).rightJustified(5, '0') + " n\r\n";
        }
        bytes += "trailer\n" + trailer + "\nstartxref\n" + QByteArray::number(start) + "\n%%EOF\n";
        offsets.clear();
        lastSection = start;
        return bytes;
    }
    // A cross-reference stream (object `self`, W [1 4 2]) of the objects recorded since the
    // last section plus `compressed` (number -> (object stream, index)).
    QByteArray xrefStream(qint64 self, const QByteArray &trailer,
                          const std::map<qint64, std::pair<qint64, qint64>> &compressed = {})
    {
        std::map<qint64, QByteArray> rows;
        const auto row = [](int type, qint64 a, qint64 b) {
            QByteArray r(1, char(type));
            for (int s = 24; s >= 0; s -= 8)
                r += char((a >> s) & 0xFF);
            r += char((b >> 8) & 0xFF);
            r += char(b & 0xFF);
            return r;
        };
        for (const auto &[n, place] : offsets)
            rows[n] = row(1, place.first, place.second);
        for (const auto &[n, where] : compressed)
            rows[n] = row(2, where.first, where.second);
        const qsizetype start = bytes.size();
        rows[self] = row(1, start, 0);
        QByteArray data, index;
        for (auto it = rows.begin(); it != rows.end();) {
            const qint64 first = it->first;
            qint64 count = 0;
            for (; it != rows.end() && it->first == first + count; ++it, ++count)
                data += it->second;
            index += QByteArray::number(first) + ' ' + QByteArray::number(count) + ' ';
        }
        const QByteArray packed = Zlib::compress(data);
        bytes += QByteArray::number(self) + " 0 obj\n<</Type /XRef /W [1 4 2] /Index [" + index.trimmed() + "] "
            + trailer + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + ">>\nstream\n" + packed
            + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(start) + "\n%%EOF\n";
        offsets.clear();
        lastSection = start;
        return bytes;
    }

    QByteArray bytes;
    std::map<qint64, std::pair<qsizetype, qint64>> offsets;
    qsizetype lastSection = 0;
};

// Catalog 1, page tree 2, one page per entry of `pageBodies` from object 3 on, each with a
// content stream after the pages.
inline PDFBuilder simpleDocument(const std::vector<QByteArray> &pageBodies = {"/MediaBox [0 0 200 100]"})
{
    PDFBuilder b;
    b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    QByteArray kids;
    const qint64 count = qint64(pageBodies.size());
    for (qint64 i = 0; i < count; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    b.object(2, "<</Type /Pages /Count " + QByteArray::number(count) + " /Kids [" + kids.trimmed() + "]>>");
    for (qint64 i = 0; i < count; ++i)
        b.object(3 + i, "<</Type /Page /Parent 2 0 R " + pageBodies[size_t(i)] + " /Contents "
                            + QByteArray::number(3 + count + i) + " 0 R>>");
    for (qint64 i = 0; i < count; ++i)
        b.stream(3 + count + i, "", "0 0 1 rg 0 0 50 50 re f");
    return b;
}

// A damaged file encrypted for an empty user password: its cross-reference stream names the
// catalog and holds the encryption dictionary, startxref points at no section, and a later
// trailer names the catalog alone.
inline QByteArray damagedEncryptedDocument()
{
    PDFBuilder b;
    b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    b.object(2, "<</Type /Pages /Count 1 /Kids [3 0 R]>>");
    b.object(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R>>");
    b.stream(4, "", QByteArray::fromHex("8f1c33a07b52e6d94c0e71a2b83f5d6619e4c7028aa3f0b5"));
    const QByteArray key(64, 'a');
    b.xrefStream(5, "/Size 6 /Root 1 0 R /ID [<0011> <0011>] /Encrypt <</Filter /Standard /V 4 /R 4 /Length 128 "
                    "/CF <</StdCF <</CFM /AESV2 /AuthEvent /DocOpen /Length 16>>>> /StmF /StdCF /StrF /StdCF "
                    "/O <" + key + "> /U <" + key + "> /P -1028>>");
    QByteArray bytes = b.bytes;
    bytes.replace(bytes.lastIndexOf("startxref"), bytes.size(), "startxref\n0\n%%EOF\n");
    return bytes + "trailer\n<</Size 6 /Root 1 0 R>>\n%%EOF\n";
}

} // namespace tovra::test
