// Bytes from another device or the disk, read two ways. As a paper journal row: a row that
// reads as an operation is replayed leniently on a small paper, and what results is still a
// paper the store takes (or the operation was dropped). As an ink chunk: the store's reading
// refuses it as damaged or gives entries whose points decode or are refused, never more.
#include "FuzzSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/PaperRules.h"
#include "TovraPaperEngine/PaperDocumentController.h"
#include "TovraPaperEngine/PaperFixtures.h"
#include "TovraStore/NoteStore.h"

using namespace tovra;

namespace {

const DocNode &fixture()
{
    static const DocNode document = PaperFixtures::document(2, 3, 4, 11);
    return document;
}

bool storable(const DocNode &paper)
{
    try {
        PaperRules::checkPaper(paper);
        PaperRules::canonical(paper.type, paper.attrs.value_or(Attrs()));
        for (const DocNode &page : paper.content.value_or(std::vector<DocNode>())) {
            PaperRules::canonical(page.type, page.attrs.value_or(Attrs()));
            for (const DocNode &object : page.content.value_or(std::vector<DocNode>()))
                PaperRules::canonical(object.type, object.attrs.value_or(Attrs()));
        }
    } catch (const DocumentValidationError &) {
        return false;
    }
    return true;
}

void journalRow(const QByteArray &bytes)
{
    std::optional<PaperOp> op;
    try {
        op = PaperOp::fromJSON(JSONValue::decode(bytes, 192));
    } catch (const std::exception &) {
        return;
    }
    if (!op)
        return;
    PaperDocumentController controller(fixture());
    controller.replayJournal({*op});
    FUZZ_CHECK(storable(controller.node()));
    FUZZ_CHECK(Paper::fromNode(controller.node()).has_value());
    FUZZ_CHECK(!controller.pages().empty());
}

void inkChunk(const QByteArray &bytes)
{
    std::vector<QByteArray> entries;
    try {
        entries = NoteStorePaper::inkChunkEntries(bytes);
    } catch (const InkChunkError &e) {
        FUZZ_CHECK(e.kind() == InkChunkError::Kind::damaged);
        return;
    }
    for (const QByteArray &entry : entries) {
        for (const InkChannels channels : {InkChannels::none(), InkChannels::every()}) {
            try {
                const InkCodec::Points points = InkCodec::decode(entry, 3, channels);
                FUZZ_CHECK(points.count() == 3);
            } catch (const InkCodec::CodecError &) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    journalRow(bytes);
    inkChunk(bytes);
    return 0;
}
