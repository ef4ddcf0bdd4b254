#include "TovraCore/Blocks.h"
#include "TovraCore/Signatures.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

Signature sample(std::int64_t width, std::int64_t height)
{
    return Signature{.id = "s",
                     .name = Signature::defaultName,
                     .resourceID = "r",
                     .width = width,
                     .height = height,
                     .position = 0,
                     .createdAt = Instant(1),
                     .updatedAt = Instant(2)};
}

TEST(Signatures, SignedCopyNames)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"Contract.pdf", "Contract (signed).pdf"},
        {"Scan.PDF", "Scan (signed).pdf"},
        {"report", "report (signed).pdf"},
        {"a.pdf.pdf", "a.pdf (signed).pdf"},
        {"  .pdf  ", "Signed.pdf"},
        {"", "Signed.pdf"},
        {"\n Offer .pdf\t", "Offer (signed).pdf"},
        {"pdf", "pdf (signed).pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(Signature::signedCopyName(c.in), c.out);
    }
}

TEST(Signatures, DisplayHeightAndDeletion)
{
    EXPECT_DOUBLE_EQ(sample(400, 100).displayHeight(180), 45);
    EXPECT_DOUBLE_EQ(sample(0, 100).displayHeight(180), 180);
    EXPECT_DOUBLE_EQ(sample(-5, 100).displayHeight(180), 180);
    Signature s = sample(400, 100);
    EXPECT_FALSE(s.isDeleted());
    s.deletedAt = Instant(3);
    EXPECT_TRUE(s.isDeleted());
    Signature moved = sample(400, 100);
    moved.position = 1;
    EXPECT_NE(sample(400, 100), moved);
    EXPECT_NE(sample(400, 100).hash(), moved.hash());
    EXPECT_EQ(sample(400, 100).hash(), sample(400, 100).hash());
}

TEST(Signatures, ImageBlock)
{
    const Block block = signatureImage("res", Signature::displayWidth);
    const ImageAttributes *image = block.kind.imageAttributes();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(*image, (ImageAttributes{.resourceID = "res", .displayWidth = 180.0, .signature = true}));
    EXPECT_FALSE(block.anchorID);
    EXPECT_FALSE(block.collapsed);
    EXPECT_FALSE(block.list);
    EXPECT_TRUE(block.inlines.empty());
    EXPECT_FALSE(block.textAlign);
}

} // namespace
} // namespace tovra
