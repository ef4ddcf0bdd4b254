/*
 * Builds small page trees and compares the flat page list that PDFFile makes of them with expected
 * rows. Each case lists object bodies, which pagesOf numbers, wraps in a file and reads back. A
 * refused tree comes back as no value, which differs from an accepted tree without pages.
 */
#include "PDFFixtures.h"

#include "TovraInk/PDFFile.h"

#include <gtest/gtest.h>

using namespace tovra;
using tovra::test::PDFBuilder;

namespace {

// The box holds x, y, width and height, not two corners as in the PDF text. The stream operator
// lets a failed comparison print readable rows.
struct PageRow {
    qint64 number;
    PDFFile::Box box;
    int rotation;
    friend bool operator==(const PageRow &, const PageRow &) = default;
    friend std::ostream &operator<<(std::ostream &os, const PageRow &r)
    {
        return os << r.number << " [" << r.box[0] << " " << r.box[1] << " " << r.box[2] << " " << r.box[3] << "] "
                  << r.rotation;
    }
};

// Catalog 1 with the page tree given as the object bodies from object 2 on.
std::optional<std::vector<PageRow>> pagesOf(const std::vector<QByteArray> &objects)
{
    PDFBuilder b;
    b.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    for (size_t i = 0; i < objects.size(); ++i)
        b.object(qint64(i) + 2, objects[i]);
    try {
        // Size is the highest object number plus one: two bodies make objects 1 to 3 and Size 4.
        // Opening the file and walking the tree share the try, so a refusal at either step gives
        // no value.
        PDFFile file(b.table("<</Size " + QByteArray::number(qint64(objects.size()) + 2) + " /Root 1 0 R>>"), false);
        std::vector<PageRow> rows;
        for (const PDFFile::Page &p : file.pages())
            rows.push_back({p.number, p.cropBox, p.rotation});
        return rows;
    } catch (const PDFFileError &) {
        return std::nullopt;
    }
}

} // namespace

TEST(PDFPages, TreeRows)
{
    using Rows = std::vector<PageRow>;
    struct Case {
        const char *name;
        std::vector<QByteArray> objects;
        std::optional<Rows> pages;
    };
    // The crop box counts only where it overlaps the media box: [50 -10 300 60] cut to 100 by 100
    // leaves x 50, y 0, width 50, height 60. Rotation wraps at 360, so -90 becomes 270 and 450
    // becomes 90; an own value of 45 becomes 0 and does not fall back to the inherited 90. A /Page
    // with Kids is still a leaf, so its kid 4 is not listed.
    const Case cases[] = {
        {"default media box", {"<</Type /Pages /Kids [3 0 R]>>", "<</Type /Page>>"}, Rows{{3, {0, 0, 612, 792}, 0}}},
        {"corners in either order", {"<</Type /Pages /Kids [3 0 R]>>", "<</Type /Page /MediaBox [612 792 0 0]>>"},
         Rows{{3, {0, 0, 612, 792}, 0}}},
        {"crop box outside the media box",
         {"<</Type /Pages /Kids [3 0 R] /MediaBox [0 0 100 100]>>", "<</Type /Page /CropBox [200 200 300 300]>>"},
         Rows{{3, {0, 0, 100, 100}, 0}}},
        {"crop box partly outside",
         {"<</Type /Pages /Kids [3 0 R] /MediaBox [0 0 100 100]>>", "<</Type /Page /CropBox [50 -10 300 60]>>"},
         Rows{{3, {50, 0, 50, 60}, 0}}},
        {"inherited rotation, own rotations normalised",
         {"<</Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Rotate 90>>", "<</Type /Page>>", "<</Type /Page /Rotate -90>>",
          "<</Type /Page /Rotate 45>>"},
         Rows{{3, {0, 0, 612, 792}, 90}, {4, {0, 0, 612, 792}, 270}, {5, {0, 0, 612, 792}, 0}}},
        {"rotation by reference", {"<</Type /Pages /Kids [3 0 R]>>", "<</Type /Page /Rotate 4 0 R>>", "450"},
         Rows{{3, {0, 0, 612, 792}, 90}}},
        {"box elements by reference",
         {"<</Type /Pages /Kids [3 0 R]>>", "<</Type /Page /MediaBox [0 0 4 0 R 50]>>", "80"},
         Rows{{3, {0, 0, 80, 50}, 0}}},
        {"coordinate of 1e9 falls back", {"<</Type /Pages /Kids [3 0 R]>>", "<</Type /Page /MediaBox [0 0 1000000000 5]>>"},
         Rows{{3, {0, 0, 612, 792}, 0}}},
        {"no Type but Kids is a node", {"<</Kids [3 0 R]>>", "<</Type /Page /Kids [4 0 R]>>", "<</Type /Page>>"},
         Rows{{3, {0, 0, 612, 792}, 0}}},
        {"shared page", {"<</Type /Pages /Kids [3 0 R 3 0 R]>>", "<</Type /Page>>"}, std::nullopt},
        {"cycle", {"<</Type /Pages /Kids [3 0 R]>>", "<</Type /Pages /Kids [2 0 R]>>"}, std::nullopt},
        {"kid not a reference", {"<</Type /Pages /Kids [<<>>]>>"}, std::nullopt},
        {"Kids not an array", {"<</Type /Pages /Kids 7>>"}, Rows{}},
        {"node is no dictionary", {"<</Type /Pages /Kids [3 0 R]>>", "(text)"}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pagesOf(c.objects), c.pages);
    }
}

TEST(PDFPages, DepthLimit)
{
    // Level 0 is object 2 and each node points to the next number, so 63 nodes end in page object
    // 65. One node more is refused.
    for (const int levels : {63, 64}) {
        SCOPED_TRACE(levels);
        std::vector<QByteArray> objects;
        for (int level = 0; level < levels; ++level)
            objects.push_back("<</Type /Pages /Kids [" + QByteArray::number(level + 3) + " 0 R]>>");
        objects.push_back("<</Type /Page>>");
        EXPECT_EQ(pagesOf(objects).has_value(), levels == 63);
    }
}

TEST(PDFPages, DirectPagesEntryIsRefused)
{
    PDFBuilder b;
    b.object(1, "<</Type /Catalog /Pages <</Type /Pages /Kids []>>>>");
    // Opening must succeed, since it stands outside the expected throw; it is pages() that insists
    // on a reference.
    PDFFile file(b.table("<</Size 2 /Root 1 0 R>>"), false);
    EXPECT_THROW(file.pages(), PDFFileError);
}
