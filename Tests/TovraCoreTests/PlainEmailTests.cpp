/*
 * Checks that PlainEmail::normalized trims ASCII white space at both ends, lowercases the address
 * and returns an empty optional for a refused form. isPlain, by contrast, refuses an address that
 * still has a leading space and a capital. A table covers the forms, and the length limit is
 * checked on its own after it.
 */
#include "TovraCore/PlainEmail.h"

#include <gtest/gtest.h>

using namespace tovra;

TEST(PlainEmailTest, NormalFormsAndRefusals)
{
    const struct {
        const char *text;
        const char *normal; // nullptr: refused
    } cases[] = {
        {" \tAna.Lima+notes@Example.ORG\r\n", "ana.lima+notes@example.org"},
        {"o'neil@mail-1.example.com", "o'neil@mail-1.example.com"},
        {"x@a-.bc", "x@a-.bc"},
        {"", nullptr},
        {"ana@example", nullptr},
        {"ana@@example.org", nullptr},
        {"a@b@example.org", nullptr},
        {".ana@example.org", nullptr},
        {"an..a@example.org", nullptr},
        {"ana'@example.org", nullptr},
        {"ana@-example.org", nullptr},
        {"ana@example.o", nullptr},
        {"ana@example.org1", nullptr},
        {"an a@example.org", nullptr},
        {"ana@ex_ample.org", nullptr},
        {"ana@1mail.example.io", "ana@1mail.example.io"},
        {"ana@mail.io", "ana@mail.io"},
        {"ana@mail.x1", nullptr},
        {"ana.@example.org", nullptr},
        {"an\ta@example.org", nullptr},
        {"\xC2\xA0" "ana@example.org", nullptr},
        {"ana@example.org\xC2\xA0", nullptr},
        {"\xC3\xA9@example.org", nullptr},
    };
    for (const auto &c : cases) {
        // Decoding as UTF-8 turns the bytes C2 A0 into one no-break space. Those rows show that it
        // is refused at either end and not trimmed like a space, tab, CR or LF.
        const auto normal = PlainEmail::normalized(QString::fromUtf8(c.text));
        if (c.normal)
            EXPECT_EQ(normal, QString::fromLatin1(c.normal)) << c.text;
        else
            EXPECT_FALSE(normal) << c.text;
    }
    // 250 letters and the five characters of "@b.cd" make 255, one over the limit.
    EXPECT_FALSE(PlainEmail::normalized(QString(250, u'a') + QStringLiteral("@b.cd")));
    // 254 bytes after trimming pass, also with white space around them; 255 don't.
    const QString longest = QString(249, u'a') + QStringLiteral("@b.cd");
    ASSERT_EQ(longest.size(), 254);
    EXPECT_EQ(PlainEmail::normalized(QStringLiteral("  ") + longest + QStringLiteral("\r\n")), longest);
    EXPECT_FALSE(PlainEmail::normalized(QStringLiteral("a") + longest));
    EXPECT_FALSE(PlainEmail::isPlain(QStringLiteral(" Ana@example.org")));
    EXPECT_TRUE(PlainEmail::isPlain(QStringLiteral("ana@example.org")));
}
