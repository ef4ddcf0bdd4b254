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
        {"\xC3\xA9@example.org", nullptr},
    };
    for (const auto &c : cases) {
        const auto normal = PlainEmail::normalized(QString::fromUtf8(c.text));
        if (c.normal)
            EXPECT_EQ(normal, QString::fromLatin1(c.normal)) << c.text;
        else
            EXPECT_FALSE(normal) << c.text;
    }
    EXPECT_FALSE(PlainEmail::normalized(QString(250, u'a') + QStringLiteral("@b.cd")));
}
