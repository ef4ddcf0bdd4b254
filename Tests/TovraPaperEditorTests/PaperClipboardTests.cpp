// The paper fragment and the editor's copy, cut, duplicate and paste.
#include "PaperEditorTestSupport.h"

#include "TovraPaperEditor/PaperClipboard.h"
#include "TovraPaperEngine/PaperUndoManager.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QImage>

namespace tovra {
namespace {

using namespace test;

class Clipboard : public EditorTest {
protected:
    static QByteArray fragmentWith(const std::function<void(JSONValue::Object &)> &edit)
    {
        JSONValue value = PaperFragment::fragment({rect(oid(9), {0, 0, 10, 10})}, {});
        JSONValue::Object object = *value.objectValue();
        edit(object);
        return JSONValue(std::move(object)).encoded();
    }
    static QByteArray pngBytes()
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
};

TEST(PaperFragmentFormat, ReadsOnlyPaperFragmentsAndInlinesReadableChunks)
{
    InkStroke chunked = line(oid(1), {0, 0}, {10, 0});
    const QByteArray bytes = InkCodec::decodeBase64(std::get<InkStroke::Inline>(chunked.points).text).value();
    chunked.points = InkStroke::Chunk{QStringLiteral("chunk"), 2};
    const auto reader = [&](const QString &id, std::int64_t entry) -> std::optional<QByteArray> {
        if (id == QStringLiteral("chunk") && entry == 2)
            return bytes;
        return std::nullopt;
    };
    const JSONValue fragment = PaperFragment::fragment({chunked}, reader);
    const auto read = PaperFragment::objects(fragment);
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_TRUE(read->front().ink()->isInline()) << "readable chunk ink is inlined";
    const auto kept = PaperFragment::objects(PaperFragment::fragment({chunked}, {}));
    EXPECT_FALSE(kept->front().ink()->isInline());

    struct Row {
        const char *name;
        const char *key;
        JSONValue value;
        bool readable;
    };
    for (const Row &row : {Row{"schema 20", "schemaVersion", JSONValue(20), false},
                           Row{"schema 19.9", "schemaVersion", JSONValue(19.9), true},
                           Row{"paper false", "paper", JSONValue(false), false},
                           Row{"other format", "format", JSONValue("notes"), false},
                           Row{"content not a list", "content", JSONValue("x"), false}}) {
        JSONValue::Object object = *PaperFragment::fragment({rect(oid(2), {0, 0, 5, 5})}, {}).objectValue();
        object.insert_or_assign(QLatin1String(row.key), row.value);
        EXPECT_EQ(PaperFragment::objects(JSONValue(std::move(object))).has_value(), row.readable) << row.name;
    }
    // Objects that break the paper rules are dropped.
    PaperShape bad = rect(oid(3), {0, 0, 5, 5});
    bad.color = QStringLiteral("red");
    JSONValue::Object object = *PaperFragment::fragment({bad, rect(oid(4), {0, 0, 5, 5})}, {}).objectValue();
    const auto filtered = PaperFragment::objects(JSONValue(std::move(object)));
    ASSERT_EQ(filtered->size(), 1u);
    EXPECT_EQ(filtered->front().id(), oid(4));
    EXPECT_FALSE(PaperFragment::read("{not json"));
    EXPECT_FALSE(PaperFragment::read(QByteArray(300, '['))) << "nested too deep";
}

TEST_F(Clipboard, CopyWritesFragmentPictureAndText)
{
    open(document(1, {rect(oid(1), {10, 10, 50, 50}), line(oid(2), {100, 100}, {150, 100}),
                      PaperTextBox(oid(3), 200, 200, 100, {paragraph(QStringLiteral("one"))}),
                      PaperTextBox(oid(4), 200, 400, 100, {paragraph(QStringLiteral("two"))})}));
    QMimeData board;
    board.setText(QStringLiteral("untouched"));
    editor->copySelection(&board);
    EXPECT_EQ(board.text(), QStringLiteral("untouched")) << "no selection leaves the board alone";

    editor->setSelection({oid(1), oid(2)}, pid(0));
    editor->copySelection(&board);
    EXPECT_TRUE(board.hasFormat(PaperClipboard::type()));
    EXPECT_FALSE(QImage::fromData(board.data(QStringLiteral("image/png"))).isNull());
    EXPECT_FALSE(board.hasText()) << "strokes and shapes only: no text";

    editor->setSelection({oid(3), oid(4)}, pid(0));
    editor->copySelection(&board);
    EXPECT_EQ(board.text(), QStringLiteral("one\n\ntwo"));

    // Pasting the same copy twice lands on one spot 10 points off.
    editor->setSelection({oid(1)}, pid(0));
    editor->copySelection(&board);
    ASSERT_TRUE(editor->paste(&board, std::nullopt, std::nullopt));
    ASSERT_TRUE(editor->paste(&board, std::nullopt, std::nullopt));
    const auto &objects = firstPage().objects;
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_EQ(objects[4].shape()->points[0], (std::vector<double>{20, 20}));
    EXPECT_EQ(objects[5].shape()->points[0], (std::vector<double>{20, 20}));
    EXPECT_EQ(editor->selection(), std::vector<QString>{objects[5].id()});
    EXPECT_EQ(undoName(), QStringLiteral("Paste"));

    // After a cut the paste lands where the objects were; at a point, centred on it.
    editor->setSelection({oid(1)}, pid(0));
    editor->cutSelection(&board);
    EXPECT_EQ(undoName(), QStringLiteral("Cut"));
    EXPECT_TRUE(editor->selection().empty());
    ASSERT_TRUE(editor->paste(&board, std::nullopt, std::nullopt));
    EXPECT_EQ(firstPage().objects.back().shape()->points[0], (std::vector<double>{10, 10}));
    ASSERT_TRUE(editor->paste(&board, QPointF(300, 300), std::nullopt));
    EXPECT_EQ(firstPage().objects.back().shape()->points[0], (std::vector<double>{275, 275}));
}

TEST_F(Clipboard, DuplicateGivesGroupsNewIds)
{
    open(document(1, {rect(oid(1), {10, 10, 20, 20}, oid(500)), rect(oid(2), {40, 10, 20, 20}, oid(500)),
                      rect(oid(3), {70, 10, 20, 20})}));
    editor->selectAll();
    editor->duplicateSelection();
    EXPECT_EQ(undoName(), QStringLiteral("Duplicate"));
    const auto &objects = firstPage().objects;
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_TRUE(objects[3].group());
    EXPECT_NE(objects[3].group(), oid(500));
    EXPECT_EQ(objects[3].group(), objects[4].group());
    EXPECT_FALSE(objects[5].group());
    EXPECT_EQ(editor->selection().size(), 3u);
}

TEST_F(Clipboard, PasteFallsThroughTheKinds)
{
    open(document(1));
    const auto pasted = [&](QMimeData &board, std::optional<QPointF> at = std::nullopt) {
        return editor->paste(&board, at, std::nullopt);
    };
    struct Row {
        const char *name;
        QByteArray fragment;
    };
    for (const Row &row : {Row{"schema 20", fragmentWith([](auto &o) { o.insert_or_assign(QStringLiteral("schemaVersion"), JSONValue(20)); })},
                           Row{"paper false", fragmentWith([](auto &o) { o.insert_or_assign(QStringLiteral("paper"), JSONValue(false)); })}}) {
        SCOPED_TRACE(row.name);
        resources.accepts = {QSizeF(4, 4)};
        QMimeData board;
        board.setData(PaperClipboard::type(), row.fragment);
        board.setData(QStringLiteral("image/png"), pngBytes());
        ASSERT_TRUE(pasted(board));
        EXPECT_EQ(undoName(), QStringLiteral("Add Picture")) << "the PNG beside it";
        EXPECT_EQ(resources.ingested.back().front().typeIdentifier, QStringLiteral("image/png"));
    }
    {
        resources.accepts = {QSizeF(4, 4)};
        QMimeData board;
        board.setData(QStringLiteral("image/tiff"), "tiff");
        board.setData(QStringLiteral("image/png"), pngBytes());
        ASSERT_TRUE(pasted(board));
        EXPECT_EQ(resources.ingested.back().front().typeIdentifier, QStringLiteral("image/png")) << "PNG over TIFF";
    }
    {
        const QString text = m_dir.filePath(QStringLiteral("notes.txt")), picture = m_dir.filePath(QStringLiteral("p.png"));
        QFile(text).open(QIODevice::WriteOnly);
        QImage(2, 2, QImage::Format_ARGB32).save(picture);
        resources.accepts = {QSizeF(2, 2)};
        QMimeData board;
        board.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(picture)});
        ASSERT_TRUE(pasted(board));
        ASSERT_EQ(resources.ingested.back().size(), 1u) << "the text file is passed over";
        EXPECT_EQ(resources.ingested.back().front().path, picture);
    }
    {
        QMimeData board;
        board.setText(QStringLiteral("first\r\n\r\nthird"));
        ASSERT_TRUE(pasted(board));
        const PaperTextBox box = *editor->controller().object(editor->selection().front())->text();
        EXPECT_EQ(box.paragraphs, (std::vector<DocNode>{paragraph(QStringLiteral("first")), paragraph(QString()),
                                                        paragraph(QStringLiteral("third"))}));
        EXPECT_NEAR(box.x, 137.64, 1e-9);
        EXPECT_DOUBLE_EQ(box.y, 80);
        EXPECT_DOUBLE_EQ(box.width, 320);
    }
    {
        QMimeData board;
        board.setHtml(QStringLiteral("<p>from <b>html</b></p>"));
        ASSERT_TRUE(pasted(board));
        EXPECT_EQ(editor->controller().object(editor->selection().front())->text()->paragraphs,
                  std::vector<DocNode>{paragraph(QStringLiteral("from html"))});
    }
    const int before = beeps;
    QMimeData blank;
    blank.setText(QStringLiteral("  \n "));
    EXPECT_FALSE(pasted(blank));
    EXPECT_EQ(beeps, before + 1) << "blank text beeps";
    QMimeData addresses;
    addresses.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("notes.txt"))),
                       QUrl(QStringLiteral("https://example.org/"))});
    EXPECT_FALSE(pasted(addresses)) << "addresses are not the board's text";
    EXPECT_EQ(beeps, before + 2);
    EXPECT_FALSE(editor->pasteText(QStringLiteral("x"), QStringLiteral("gone"), std::nullopt));
}

TEST_F(Clipboard, PastedTextFitsNarrowPages)
{
    open(document(1, {}, 300));
    ASSERT_TRUE(editor->pasteText(QStringLiteral("a"), pid(0), std::nullopt));
    PaperTextBox box = *editor->controller().object(editor->selection().front())->text();
    EXPECT_DOUBLE_EQ(box.width, 260);
    EXPECT_DOUBLE_EQ(box.x, 20);
    ASSERT_TRUE(editor->pasteText(QStringLiteral("a"), pid(0), QPointF(290, -5)));
    box = *editor->controller().object(editor->selection().front())->text();
    EXPECT_DOUBLE_EQ(box.x, 40) << "moved left to end at the edge";
    EXPECT_DOUBLE_EQ(box.y, 0);
}

// The application's board under each policy carries the same copy back to a paste.
class MemoryBoard : public ClipboardBoard {
public:
    const QMimeData *mimeData() const override { return m_data.get(); }
    void setMimeData(QMimeData *data) override
    {
        m_data.reset(data);
        ++m_changes;
    }
    void clear() override
    {
        m_data.reset();
        ++m_changes;
    }
    bool ownsClipboard() const override { return true; }
    quint64 changeCount() const override { return m_changes; }
    void clearSelectionIfOwned() override {}

private:
    std::unique_ptr<QMimeData> m_data;
    quint64 m_changes = 0;
};

TEST_F(Clipboard, EachPolicyRoundTrips)
{
    MemoryBoard board;
    AppPasteboard::setBoard(&board);
    open(document(1, {rect(oid(1), {10, 10, 20, 20})}));
    for (const AppPasteboard::Policy policy :
         {AppPasteboard::Policy::general, AppPasteboard::Policy::keptInApp, AppPasteboard::Policy::thisMacBriefly}) {
        AppPasteboard::set(policy);
        board.clear();
        editor->setSelection({oid(1)}, pid(0));
        editor->copySelection();
        const std::size_t before = firstPage().objects.size();
        EXPECT_TRUE(editor->paste()) << int(policy);
        EXPECT_EQ(firstPage().objects.size(), before + 1);
        EXPECT_EQ(board.mimeData() && board.mimeData()->hasFormat(PaperClipboard::type()),
                  policy != AppPasteboard::Policy::keptInApp);
    }
    AppPasteboard::set(AppPasteboard::Policy::general);
    AppPasteboard::clear();
    AppPasteboard::setBoard(nullptr);
}

} // namespace
} // namespace tovra
