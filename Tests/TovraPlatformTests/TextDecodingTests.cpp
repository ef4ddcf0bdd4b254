/*
 * Checks how bytes become text, above all what happens to U+FEFF at the start. Each row of one
 * table goes through three calls: utf8(), which keeps every mark, file(), which drops a single
 * leading one, and file() accepting UTF-16, which also lets that mark choose the byte order.
 */
#include "TovraPlatform/TextDecoding.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using TextDecoding::Utf16;

const QString mark(1, QChar(0xFEFF));

TEST(TextDecoding, AFileStartMarkIsDroppedAndEveryOtherU_FEFFIsText)
{
    const QByteArray utf8Mark("\xef\xbb\xbf");
    // The length is given because the text holds zero bytes: without it, "h\0i\0" would end after
    // the h.
    const QByteArray utf16le = QByteArray("\xff\xfe") + QByteArray("h\0i\0", 4);
    const QByteArray utf16leWithContentMark = QByteArray("\xff\xfe") + QByteArray("\xff\xfeh\0", 4);
    const QByteArray utf16be = QByteArray("\xfe\xff") + QByteArray("\0h\0i", 4);
    struct Case {
        const char *name;
        QByteArray bytes;
        QString asText;  // bytes that are text from their first byte
        QString asFile;  // the same bytes as a file that rejects UTF-16
        QString asFile16; // a file that accepts UTF-16
    };
    // With two marks before "hi", utf8() returns four characters and file() three, as only the
    // first mark belongs to the file.
    const Case cases[] = {
        {"plain", "hi", "hi", "hi", "hi"},
        {"file-start mark", utf8Mark + "hi", mark + "hi", "hi", "hi"},
        {"mark inside", "h" + utf8Mark + "i", "h" + mark + "i", "h" + mark + "i", "h" + mark + "i"},
        {"mark, then a pasted U+FEFF", utf8Mark + utf8Mark + "hi", mark + mark + "hi", mark + "hi", mark + "hi"},
        {"only a mark", utf8Mark, mark, "", ""},
        {"UTF-16 little-endian", utf16le, QString::fromUtf8(utf16le), QString::fromUtf8(utf16le), "hi"},
        {"UTF-16 big-endian", utf16be, QString::fromUtf8(utf16be), QString::fromUtf8(utf16be), "hi"},
        {"UTF-16 mark, then a U+FEFF", utf16leWithContentMark, QString::fromUtf8(utf16leWithContentMark),
         QString::fromUtf8(utf16leWithContentMark), mark + "h"},
        {"invalid byte", "a\xff" "b", QStringLiteral("a\uFFFDb"), QStringLiteral("a\uFFFDb"), QStringLiteral("a\uFFFDb")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextDecoding::utf8(c.bytes), c.asText);
        EXPECT_EQ(TextDecoding::file(c.bytes), c.asFile);
        EXPECT_EQ(TextDecoding::file(c.bytes, Utf16::accepted), c.asFile16);
    }
}

} // namespace
} // namespace tovra
