// A paper fragment from the clipboard, written by any program: what the reader accepts is
// pasted onto a small paper (on top, and centred on a point), and the paper the controller
// then holds is still one the store takes, or the paste was refused whole.
#include "FuzzSupport.h"
#include "PaperFuzzSupport.h"

#include "TovraPaperFragment/PaperFragment.h"
#include "TovraPaperEngine/PaperDocumentController.h"

using namespace tovra;

namespace {

void paste(const std::vector<PaperObject> &objects, const std::optional<QPointF> &point)
{
    PaperDocumentController controller(fuzz::paperFixture());
    std::uint64_t made = 0;
    const auto makeID = [&made] { return PaperFixtures::id(0xf7a9, ++made); };
    const QString page = controller.pages().front().id;
    const DocNode before = controller.node();
    const std::optional<PaperFragment::Placed> placed =
        PaperFragment::place(controller.node(), objects, page, point, {}, makeID);
    FUZZ_CHECK(placed.has_value());
    FUZZ_CHECK(placed->ids.size() == objects.size());
    try {
        controller.commit(PaperStep(QStringLiteral("Paste"), placed->operations));
    } catch (const PaperOps::OpError &) {
        FUZZ_CHECK(controller.node() == before);
        return;
    }
    FUZZ_CHECK(fuzz::storable(controller.node()));
    FUZZ_CHECK(controller.pages().front().objects.size() == 3 + objects.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<std::vector<PaperObject>> objects = PaperFragment::read(fuzz::bytes(data, size));
    if (!objects || objects->empty())
        return 0;
    paste(*objects, std::nullopt);
    paste(*objects, QPointF(100, 100));
    return 0;
}
