// The canvas following what is on screen: the working set, ink chunks and pictures of the
// visible pages, the current page, and a note left unchanged by only looking at it.
#include "PaperScreensTestSupport.h"

#include "TovraPaperEngine/PaperInkCache.h"

#include <QtWidgets/QScrollBar>

namespace tovra::test {
namespace {

class Canvas : public PaperScreensTest {};

TEST_F(Canvas, LookingAtANoteLeavesItUnsaved)
{
    std::vector<PaperObject> ink = {line(oid(1), {60, 80}, {300, 160})};
    show(document(6, ink));
    const NoteSummary before = await(store->notes().summary(noteID));
    view->canvas()->verticalScrollBar()->setValue(3000);
    settle();
    editor->zoomIn();
    settle();
    await(editor->close());
    view.reset();
    editor.reset();
    drain();
    const NoteSummary after = await(store->notes().summary(noteID));
    EXPECT_EQ(after.updatedAt, before.updatedAt);
}

} // namespace
} // namespace tovra::test
