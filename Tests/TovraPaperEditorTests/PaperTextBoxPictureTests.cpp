// Text boxes and pictures on a real editor over a temporary library.
#include "PaperEditorTestSupport.h"

#include "TovraPaperEditor/PaperImageCache.h"
#include "TovraPaperEngine/PaperUndoManager.h"

namespace tovra {
namespace {

using namespace test;

using TextBoxes = EditorTest;
using Pictures = EditorTest;

TEST_F(TextBoxes, NewBoxesArePlacedOnThePage)
{
    open(document(1));
    struct Row {
        QPointF at;
        std::optional<QString> sticky;
        double x, y, width;
        std::optional<double> height;
    };
    for (const Row &row : {Row{{10, 5}, std::nullopt, 10, 0, 220, std::nullopt},
                           Row{{500, 300}, std::nullopt, 375.28, 288, 220, std::nullopt},
                           Row{{500, 300}, QStringLiteral("yellow"), 415.28, 288, 180, 140.0},
                           Row{{-5, -5}, std::nullopt, 0, 0, 220, std::nullopt}}) {
        // A box is still being edited when the next row opens its own, so this also covers
        // replacing an empty new box. The canUndo check after the loop holds for all four.
        editor->newTextBox(row.at, pid(0), row.sticky);
        ASSERT_TRUE(editor->editingText());
        const PaperTextBox &box = editor->editingText()->box;
        EXPECT_NEAR(box.x, row.x, 1e-9);
        EXPECT_DOUBLE_EQ(box.y, row.y);
        EXPECT_DOUBLE_EQ(box.width, row.width);
        EXPECT_EQ(box.height, row.height);
        EXPECT_EQ(box.sticky, row.sticky);
        EXPECT_TRUE(editor->editingText()->isNew);
    }
    int changes = 0;
    // The hook is set only after the loop, so it counts the endings alone: one for the first call,
    // and none for the second, when no edit is open.
    editor->onTextEditingChanged = [&] { ++changes; };
    editor->endTextEditing();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(editor->controller().canUndo()) << "a new box left empty adds nothing";
    editor->endTextEditing();
    EXPECT_EQ(changes, 1);
    // A page id that isn't in the document opens no edit at all.
    editor->newTextBox({1, 1}, QStringLiteral("nowhere"), std::nullopt);
    EXPECT_FALSE(editor->editingText());
}

TEST_F(TextBoxes, EndingEditsSavesDeletesOrKeeps)
{
    PaperTextBox plain(oid(1), 10, 10, 100, {paragraph(QStringLiteral("a"))});
    PaperTextBox sticky(oid(2), 200, 10, 100, {paragraph(QStringLiteral("b"))});
    sticky.sticky = QStringLiteral("green");
    open(document(1, {plain, sticky}));
    // One whole edit: open the box, supply what the text view would hold, end. The lambda keeps
    // its own copy of the paragraphs, because the provider stays on the editor after this helper
    // has returned.
    const auto edit = [&](const PaperTextBox &box, std::vector<DocNode> paragraphs) {
        editor->beginTextEditing(box, pid(0));
        editor->textProvider = [paragraphs] { return paragraphs; };
        editor->endTextEditing();
    };
    // This must come first, while the history is still empty, since canUndo would be true after
    // any of the edits below.
    edit(plain, plain.paragraphs);
    EXPECT_FALSE(editor->controller().canUndo()) << "unchanged: no step";
    EXPECT_EQ(editor->selection(), std::vector<QString>{oid(1)});
    edit(plain, {paragraph(QStringLiteral(" "))});
    EXPECT_EQ(undoName(), QStringLiteral("Typing")) << "a single space is text";
    edit(sticky, {paragraph(QString()), paragraph(QString())});
    EXPECT_EQ(undoName(), QStringLiteral("Typing")) << "an emptied sticky note stays";
    EXPECT_TRUE(editor->controller().object(oid(2)));
    // The box is read back from the controller because the first edit changed its text to a space;
    // the local copy still says "a".
    edit(*editor->controller().object(oid(1))->text(), {});
    EXPECT_EQ(undoName(), QStringLiteral("Delete")) << "an emptied plain box goes";
    EXPECT_FALSE(editor->controller().object(oid(1)));

    // Unlike the empty new boxes above, one that ends with text becomes an object, and the step is
    // named for the sticky note rather than for typing.
    editor->newTextBox({300, 300}, pid(0), QStringLiteral("pink"));
    editor->textProvider = [] { return std::vector<DocNode>{paragraph(QStringLiteral("note"))}; };
    editor->endTextEditing();
    EXPECT_EQ(undoName(), QStringLiteral("Add Sticky Note"));
    EXPECT_EQ(editor->selection().size(), 1u);
}

TEST_F(Pictures, InsertedPicturesAreScaledAndPlaced)
{
    open(document(1));
    struct Row {
        const char *name;
        std::vector<std::optional<QSizeF>> sizes;
        std::optional<QPointF> at;
        std::vector<QRectF> frames;
        const char *step;
    };
    // Without a drop point a picture is centred across 595.28 with its top at 72. The large one
    // shrinks to 595.28 - 2 * 40 = 515.28 and keeps its 2:1 shape, so it is 257.64 high. Several
    // step 16 right and down each. A 4 by 2 picture grows to 8 by 8, and one of unknown size takes
    // 320 by 240, at (595.28 - 320) / 2 = 137.64.
    const std::vector<Row> rows = {
        {"large", {QSizeF(2000, 1000)}, std::nullopt, {{40, 72, 515.28, 257.64}}, "Add Picture"},
        {"three", {QSizeF(100, 100), QSizeF(100, 100), QSizeF(100, 100)}, std::nullopt,
         {{247.64, 72, 100, 100}, {263.64, 88, 100, 100}, {279.64, 104, 100, 100}}, "Add Pictures"},
        {"tiny", {QSizeF(4, 2)}, std::nullopt, {{293.64, 72, 8, 8}}, "Add Picture"},
        {"clamped drop", {QSizeF(200, 100)}, QPointF(10, 10), {{0, 0, 200, 100}}, "Add Picture"},
        {"unknown size", {QSizeF()}, std::nullopt, {{137.64, 72, 320, 240}}, "Add Picture"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The number of pictures follows this list and not the one file passed below: "three"
        // hands over a single file and gets three ids back.
        resources.accepts = row.sizes;
        const std::vector<QString> ids = editor->insertImages({IncomingResource::file(QStringLiteral("/tmp/x.png"))},
                                                              std::nullopt, row.at);
        ASSERT_EQ(ids.size(), row.frames.size());
        EXPECT_EQ(undoName(), QLatin1String(row.step));
        EXPECT_EQ(editor->selection(), ids);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const PaperImage image = *editor->controller().object(ids[i])->image();
            EXPECT_NEAR(image.x, row.frames[i].x(), 1e-9);
            EXPECT_NEAR(image.y, row.frames[i].y(), 1e-9);
            EXPECT_NEAR(image.width, row.frames[i].width(), 1e-9);
            EXPECT_NEAR(image.height, row.frames[i].height(), 1e-9);
            EXPECT_TRUE(image.alt && image.alt->startsWith(QStringLiteral("picture ")));
        }
    }
    // The counter belongs to the fixture, so the checks compare with its value here.
    const int before = beeps;
    resources.accepts = {std::nullopt};
    EXPECT_TRUE(editor->insertImages({IncomingResource::file(QStringLiteral("/tmp/x.pdf"))}, std::nullopt, std::nullopt)
                    .empty());
    EXPECT_EQ(beeps, before + 1) << "a PDF-only drop beeps";
    resources.accepts = {};
    EXPECT_TRUE(editor->insertImages({}, std::nullopt, std::nullopt).empty());
    EXPECT_EQ(beeps, before + 1) << "nothing dropped: no beep";
}

TEST_F(Pictures, ASharedPictureIsRequestedOnce)
{
    const std::vector<PaperObject> objects = {PaperImage(oid(1), QStringLiteral("res"), 10, 10, 50, 50)};
    DocNode doc = document(2, objects);
    Paper paper = *Paper::fromNode(*PaperNote::paper(doc));
    // A different object on the second page names the same resource, which is what makes the
    // picture shared.
    paper.pages[1].objects = {PaperImage(oid(2), QStringLiteral("res"), 20, 20, 50, 50)};
    open(DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()}));
    // Both pages are in the working set, so both pictures want loading.
    editor->session().setWorkingSet({pid(0), pid(1)});
    std::vector<PaperDamage> damages;
    editor->onDamage = [&](const PaperDamage &d) { damages.push_back(d); };
    editor->loadImages();
    // The second call comes while the first request is still unanswered and must not ask again.
    editor->loadImages();
    ASSERT_EQ(resources.requested, std::vector<QString>{QStringLiteral("res")});
    resources.pending[0]->addResult(std::optional<QImage>(QImage(4, 4, QImage::Format_ARGB32)));
    resources.pending[0]->finish();
    drain();
    EXPECT_TRUE(editor->images()->image(QStringLiteral("res")));
    ASSERT_FALSE(damages.empty());
    // The last damage has to cover both pages, as each shows the picture that arrived.
    EXPECT_TRUE(damages.back().isWhole(pid(0)));
    EXPECT_TRUE(damages.back().isWhole(pid(1)));
    editor->loadImages();
    EXPECT_EQ(resources.requested.size(), 1u) << "cached";
}

} // namespace
} // namespace tovra
