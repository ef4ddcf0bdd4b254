/*
 * Checks the stream filters of PDFFile against tables that pair an input with the bytes it must
 * give. Whole filter chains go through decode on a file object, because the output allowance is
 * counted per file; the single filters and the predictor are called as static functions. A
 * PDFFileError becomes the text "unreadable", so refused input sits in the same tables as decoded
 * input.
 */
#include "PDFFixtures.h"

#include "TovraInk/PDFFile.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

PDFFile smallFile()
{
    return PDFFile("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n", false);
}

PDFDictionary dictionaryOf(const QByteArray &text)
{
    PDFLexer lexer(text, 0);
    // Returning by value copies the dictionary while the temporary object still exists. The text
    // must parse as a dictionary, because the result is dereferenced directly.
    return *lexer.object(0).dictionaryValue();
}

// The decoded bytes as hex, or "unreadable".
QByteArray decoded(PDFFile &file, const QByteArray &dictionary, const QByteArray &data)
{
    try {
        return file.decode(dictionaryOf(dictionary), data.constData(), data.size()).toHex(' ');
    } catch (const PDFFileError &) {
        return "unreadable";
    }
}

QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ');
}

} // namespace

TEST(PDFFilters, DecodeRows)
{
    const QByteArray packed = Zlib::compress("hello");
    struct Case {
        const char *name;
        QByteArray dictionary;
        QByteArray data;
        QByteArray expected;
    };
    // A chain is undone from left to right. For !WW6& the base-85 digits 0 54 54 21 5 make
    // 0x02000102, and run length reads the 02 as three literal bytes, 00 01 02. In the predictor
    // row each packed row is a type byte and two columns; type 2 adds the row above, so 01 01 over
    // 01 02 gives 02 03.
    const Case cases[] = {
        {"no filter", "<<>>", "raw", hex("raw")},
        {"hex then flate", "<</Filter [/ASCIIHexDecode /FlateDecode]>>", packed.toHex() + ">", hex("hello")},
        {"abbreviations", "<</Filter [/AHx /Fl]>>", packed.toHex(), hex("hello")},
        {"null filter", "<</Filter null>>", "raw", hex("raw")},
        {"LZW", "<</Filter /LZWDecode>>", "x", "unreadable"},
        {"DCT", "<</Filter /DCTDecode>>", "x", "unreadable"},
        {"Crypt", "<</Filter [/Crypt]>>", "x", "unreadable"},
        {"filter by reference", "<</Filter 4 0 R>>", "x", "unreadable"},
        {"non-name in the list", "<</Filter [/AHx 1]>>", "41", "unreadable"},
        {"damaged flate", "<</Filter /FlateDecode>>", "\x78\x9C\xFF\xFF", "unreadable"},
        {"ASCII85 then RunLength", "<</Filter [/A85 /RL]>>", "!WW6&~", hex(QByteArray("\x00\x01\x02", 3))},
        {"PNG predictor parameters for the flate stage only", "<</Filter /Fl /DecodeParms <</Predictor 12 /Columns 2>>>>",
         Zlib::compress(QByteArray("\x02\x01\x02\x02\x01\x01", 6)), hex(QByteArray("\x01\x02\x02\x03", 4))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new file for each row keeps one row's output from counting against the allowance of
        // the next.
        PDFFile file = smallFile();
        EXPECT_EQ(decoded(file, c.dictionary, c.data), c.expected);
    }
}

TEST(PDFFilters, StaticFilterRows)
{
    // The cases hold functions instead of results, so that a throw happens inside this try and not
    // while the table is being built.
    const auto run = [](const std::function<QByteArray()> &f) -> QByteArray {
        try {
            return hex(f());
        } catch (const PDFFileError &) {
            return "unreadable";
        }
    };
    const qint64 big = 1 << 20;
    struct Case {
        const char *name;
        std::function<QByteArray()> run;
        QByteArray expected;
    };
    // An odd last hex digit is padded with 0. The digits of s8W-! add up to 4294967295, the
    // largest 32-bit value, so one more overflows. A partial group gives one byte less than it has
    // digits: DZ yields the o of Hello, while a lone digit yields nothing and is refused. In run
    // length, FE repeats the next byte 257 - 254 = 3 times, 80 ends the data, and 81 asks for 128
    // bytes, over the limit of 100.
    const Case cases[] = {
        {"hex 414>", [] { return PDFFile::asciiHex("414>"); }, hex("\x41\x40")},
        {"hex 4 1>", [] { return PDFFile::asciiHex("4 1>"); }, hex("\x41")},
        {"hex without end", [] { return PDFFile::asciiHex("41"); }, hex("\x41")},
        {"hex 4G", [] { return PDFFile::asciiHex("4G"); }, "unreadable"},
        {"hex ignores what follows >", [] { return PDFFile::asciiHex("41>zz"); }, hex("\x41")},
        {"a85 z~", [&] { return PDFFile::ascii85("z~", big); }, hex(QByteArray(4, '\0'))},
        {"a85 !!!!!~", [&] { return PDFFile::ascii85("!!!!!~", big); }, hex(QByteArray(4, '\0'))},
        {"a85 lone digit", [&] { return PDFFile::ascii85("!!!!!!~", big); }, "unreadable"},
        {"a85 s8W-!", [&] { return PDFFile::ascii85("s8W-!", big); }, hex("\xFF\xFF\xFF\xFF")},
        {"a85 s8W-\"", [&] { return PDFFile::ascii85("s8W-\"", big); }, "unreadable"},
        {"a85 z inside a group", [&] { return PDFFile::ascii85("!!z", big); }, "unreadable"},
        {"a85 leading <~ is a digit", [&] { return PDFFile::ascii85("<~", big); }, "unreadable"},
        {"a85 over the limit", [&] { return PDFFile::ascii85("zz", 7); }, "unreadable"},
        {"a85 partial group", [&] { return PDFFile::ascii85("87cURDZ", big); }, hex("Hello")},
        {"run length", [&] { return PDFFile::runLength(QByteArray("\x02" "abc\xFEx\x80zz", 9), big); }, hex("abcxxx")},
        {"run byte at the end", [&] { return PDFFile::runLength(QByteArray("\x00" "a\xFE", 3), big); }, hex("a")},
        {"short literal run", [&] { return PDFFile::runLength(QByteArray("\x05" "ab", 3), big); }, hex("ab")},
        {"run over the limit", [&] { return PDFFile::runLength(QByteArray("\x81x", 2), 100); }, "unreadable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.run), c.expected);
    }
}

TEST(PDFFilters, PredictorRows)
{
    struct Case {
        const char *name;
        QByteArray parameters;
        QByteArray input;
        QByteArray expected;
    };
    // Average gives 1 + (0 + 16) / 2 = 9 and 1 + (9 + 32) / 2 = 21, rounded down; Paeth then picks
    // the byte above both times, giving 10 and 22. TIFF adds the same colour of the pixel to the
    // left, so 1 2 3 after 0A 14 1E gives 0B 16 21.
    const Case cases[] = {
        {"no predictor", "<<>>", "abc", hex("abc")},
        {"predictor 1", "<</Predictor 1>>", "abc", hex("abc")},
        {"PNG rows drop a partial row", "<</Predictor 10 /Columns 3>>", QByteArray("\0abc\0def\0g", 10), hex("abcdef")},
        {"PNG rows, any predictor above 2", "<</Predictor 3 /Columns 1>>", QByteArray("\1\5\2\3", 4), hex("\5\10")},
        {"PNG data no longer than a row", "<</Predictor 12 /Columns 3>>", "abc", ""},
        {"PNG row type 5", "<</Predictor 12 /Columns 1>>", QByteArray("\5\1", 2), "unreadable"},
        {"PNG Paeth and Average", "<</Predictor 15 /Columns 2>>", QByteArray("\0\x10\x20\3\1\1\4\1\1", 9),
         hex(QByteArray("\x10\x20\x09\x15\x0A\x16", 6))},
        {"TIFF 8 bits, 3 colours", "<</Predictor 2 /Colors 3 /Columns 2>>", QByteArray("\x0A\x14\x1E\1\2\3", 6),
         hex(QByteArray("\x0A\x14\x1E\x0B\x16\x21", 6))},
        {"TIFF 16 bits", "<</Predictor 2 /BitsPerComponent 16>>", "ab", "unreadable"},
        {"colours 33", "<</Predictor 12 /Colors 33>>", "ab", "unreadable"},
        {"bits 3", "<</Predictor 12 /BitsPerComponent 3>>", "ab", "unreadable"},
        {"columns 0", "<</Predictor 12 /Columns 0>>", "ab", "unreadable"},
        {"non-integer bits fall back to 8", "<</Predictor 2 /Columns 2 /BitsPerComponent /X>>", QByteArray("\1\1", 2),
         hex(QByteArray("\1\2", 2))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray result;
        try {
            result = hex(PDFFile::unpredict(c.input, dictionaryOf(c.parameters)));
        } catch (const PDFFileError &) {
            result = "unreadable";
        }
        EXPECT_EQ(result, c.expected);
    }
}

TEST(PDFFilters, TheFileWideAllowanceCoversEveryStream)
{
    PDFFile file = smallFile();
    // Zeros pack into few bytes, so it is the decoded size that counts. The first 70 MiB fit and a
    // second 70 MiB from the same file object do not.
    const QByteArray packed = Zlib::compress(QByteArray(70 * 1024 * 1024, '\0'));
    const PDFDictionary flate = dictionaryOf("<</Filter /FlateDecode>>");
    EXPECT_EQ(file.decode(flate, packed.constData(), packed.size()).size(), 70 * 1024 * 1024);
    EXPECT_THROW(file.decode(flate, packed.constData(), packed.size()), PDFFileError);
}
