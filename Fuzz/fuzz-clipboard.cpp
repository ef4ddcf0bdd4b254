// What another program puts on the clipboard: the first byte picks the type the rest is
// offered as (HTML, plain text with or without Markdown, a spreadsheet copy, the fragment
// format, a TIFF picture). Every fragment read must write and read back to itself.
#include "FuzzSupport.h"

#include "TovraMarkup/PasteReader.h"
#include "TovraText/FragmentCodec.h"
#include "TovraText/PastedPicture.h"

#include "../Tests/TovraCoreTests/BlocksTestSupport.h"

#include <QtGui/QImage>

using namespace tovra;

namespace {

void roundTrip(const std::vector<Block> &blocks, bool closedEnd)
{
    if (blocks.empty())
        return;
    const std::optional<QByteArray> written = FragmentCodec::encode(blocks, closedEnd);
    FUZZ_CHECK(written.has_value());
    const std::optional<FragmentCodec::Fragment> again = FragmentCodec::decode(*written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->closedEnd == closedEnd);
    if (!(blocks_testing::withNamedLists(again->blocks) == blocks_testing::withNamedLists(blocks)))
        std::fprintf(stderr, "A: %s\nB: %s\n", qPrintable(debugDump(blocks)), qPrintable(debugDump(again->blocks)));
    FUZZ_CHECK(blocks_testing::withNamedLists(again->blocks) == blocks_testing::withNamedLists(blocks));
}

// Every third picture becomes a placeholder, the others their fallback.
PastedImage::Outcome decide(const PastedImage &image)
{
    static int n = 0;
    if (++n % 3)
        return image.fallback();
    ImageAttributes attributes;
    attributes.resourceID = QStringLiteral("R%1").arg(n);
    attributes.alt = image.alt;
    attributes.displayWidth = image.width;
    return PastedImage::Outcome::makeBlock(BlockKind::image(attributes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 6) {
    case 0:
        if (const auto read = PasteReader::fromHTML(text, decide))
            roundTrip(read->blocks, read->closedEnd);
        break;
    case 1:
    case 2: {
        const PasteReader::Result read = PasteReader::fromText(text, data[0] % 6 == 1);
        FUZZ_CHECK(!read.blocks.empty());
        roundTrip(read.blocks, read.closedEnd);
        break;
    }
    case 3: {
        PasteReader::Offer offer;
        offer.types = {QStringLiteral("application/x-openoffice-embed-source-xml"), QStringLiteral("text/plain")};
        const qsizetype cut = text.indexOf(QChar(0));
        offer.html = cut < 0 ? text : text.left(cut);
        offer.plain = cut < 0 ? text : text.mid(cut + 1);
        if (const auto table = PasteReader::spreadsheetBlocks(offer))
            roundTrip(*table, true);
        if (const auto cell = PasteReader::spreadsheetCell(offer))
            FUZZ_CHECK(!cell->isEmpty() && !cell->contains(QLatin1Char('\t')));
        break;
    }
    case 4:
        if (const auto fragment = FragmentCodec::decode(bytes))
            roundTrip(fragment->blocks, fragment->closedEnd);
        break;
    case 5:
        if (const auto png = PastedPicture::losslessPNG(bytes)) {
            const QImage image = QImage::fromData(*png, "PNG");
            FUZZ_CHECK(!image.isNull());
            FUZZ_CHECK(qint64(image.width()) * image.height() <= PastedPicture::maxTIFFPixels);
        }
        break;
    }
    return 0;
}
