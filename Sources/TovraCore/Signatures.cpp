/*
 * Scales a saved signature for display, names the signed copy of a PDF and builds the image block
 * that carries the signature into a note.
 */
#include "TovraCore/Signatures.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/RecordHash.h"

namespace tovra {

double Signature::displayHeight(double forWidth) const
{
    // Also keeps a zero width out of the division below. A picture of 600 by 200 shown 180 wide
    // comes out 60 high.
    if (width < 1)
        return forWidth;
    return forWidth * double(height) / double(width);
}

QString Signature::signedCopyName(const QString &fileName)
{
    QString t = fileName.trimmed();
    if (t.size() >= 4 && QStringView(t).right(4).compare(u".pdf", Qt::CaseInsensitive) == 0)
        t.chop(4);
    // Removing the ending can expose blanks the first trim could not reach: "Offer .pdf" would
    // otherwise give two spaces before "(signed)".
    qsizetype begin = 0, end = t.size();
    while (begin < end && (t[begin] == u' ' || t[begin] == u'\t'))
        ++begin;
    while (end > begin && (t[end - 1] == u' ' || t[end - 1] == u'\t'))
        --end;
    t = t.mid(begin, end - begin);
    return t.isEmpty() ? QStringLiteral("Signed.pdf") : t + QStringLiteral(" (signed).pdf");
}

std::size_t Signature::hash() const
{
    return RecordHash()
        .add(id).add(name).add(resourceID).add(width).add(height).add(position).add(createdAt)
        .add(updatedAt).add(deletedAt)
        .value();
}

Block signatureImage(const QString &resourceID, double displayWidth)
{
    ImageAttributes image;
    image.resourceID = resourceID;
    image.displayWidth = displayWidth;
    image.signature = true;
    Block block;
    block.kind = BlockKind::image(std::move(image));
    return block;
}

} // namespace tovra
