// Bytes from another device or the disk, read two ways. As a paper journal row: a row that
// reads as an operation is replayed leniently on a small paper, and what results is still a
// paper the store takes (or the operation was dropped). As an ink chunk: the store's reading
// refuses it as damaged or gives entries whose points decode or are refused, never more.
#include "FuzzSupport.h"
#include "PaperFuzzSupport.h"

#include "TovraPaperEngine/PaperDocumentController.h"
#include "TovraStore/NoteStore.h"

using namespace tovra;

namespace {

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
    PaperDocumentController controller(fuzz::paperFixture());
    controller.replayJournal({*op});
    FUZZ_CHECK(fuzz::storable(controller.node()));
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
