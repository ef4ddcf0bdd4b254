// A signature picture at the selection and a signed PDF's paragraph after its original.
#include "EditorFixture.h"

#include "TovraEditor/SignatureEditing.h"

namespace tovra::testing {
namespace {

BlockKind signedFile(const char *id)
{
    return BlockKind::attachment(AttachmentAttributes{QString::fromLatin1(id), QStringLiteral("x.pdf")});
}

Block signatureBlock()
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("sig");
    image.displayWidth = 180;
    image.signature = true;
    return atom(BlockKind::image(image));
}

// The copy of "o" after the original found from `near`; checks the copy is selected.
std::function<void(TovraTextView &)> signedCopy(std::optional<qsizetype> near, std::optional<TextRange> expected)
{
    return [near, expected](TovraTextView &v) {
        const auto range = SignatureEditing::insertSignedCopy(v, atom(signedFile("copy")), QStringLiteral("o"), near);
        EXPECT_EQ(range, expected);
        if (range) {
            EXPECT_EQ(v.selection().selectedRange(), *range);
        }
    };
}

TEST(SignatureEditing, PicturesAndSignedCopiesGoWhereTheyBelong)
{
    const std::vector<Block> twice = {para("a"), atom(signedFile("o")), para("b"), atom(signedFile("o")), para("c")};
    runEditCases({
        {"a signature splits the paragraph at the caret", {para("abcdef")}, {3, 0},
         [](TovraTextView &v) { SignatureEditing::insertSignatureImage(v, signatureBlock()); },
         "p: abc | img: \\O | p: def", std::nullopt, "Insert Signature"},
        {"the copy follows the original at the location", twice, {0, 0}, signedCopy(6, TextRange(8, 1)),
         "p: a | file: \\O | p: b | file: \\O | file: \\O | p: c", TextRange(8, 1), "Sign PDF"},
        {"without a location, the first original", twice, {0, 0}, signedCopy(std::nullopt, TextRange(4, 1)),
         "p: a | file: \\O | file: \\O | p: b | file: \\O | p: c", TextRange(4, 1), "Sign PDF"},
        {"a location that isn't the original: looked for anywhere", twice, {0, 0}, signedCopy(0, TextRange(4, 1)),
         "p: a | file: \\O | file: \\O | p: b | file: \\O | p: c", TextRange(4, 1), "Sign PDF"},
        {"an original in the last paragraph", {para("a"), atom(signedFile("o"))}, {0, 0},
         signedCopy(2, TextRange(4, 1)), "p: a | file: \\O | file: \\O", TextRange(4, 1), "Sign PDF"},
        {"the original gone: nothing", {para("a"), atom(signedFile("other"))}, {0, 0},
         signedCopy(2, std::nullopt), "p: a | file: \\O", TextRange(0, 0), ""},
    });

    EditorFixture f;
    TovraTextView &v = f.make({para("a"), atom(signedFile("o"))});
    v.setEditable(false);
    EXPECT_FALSE(SignatureEditing::insertSignedCopy(v, atom(signedFile("copy")), QStringLiteral("o"), 2));
    SignatureEditing::insertSignatureImage(v, signatureBlock());
    EXPECT_EQ(f.dump(), "p: a | file: \\O");
    EXPECT_FALSE(SignatureEditing::canPerform(v, EditorCommand::tovraInsertSignature));
}

} // namespace
} // namespace tovra::testing
