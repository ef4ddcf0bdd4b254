// A fresh library in a temporary folder, notes with pictures and paper notes, and a PDF's
// pages read back with poppler, for the export tests.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraFoundation/ID.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceInspector.h"

#include <gtest/gtest.h>
#include <poppler/qt6/poppler-qt6.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <memory>

namespace tovra::test {

// A flat colour lets a test find the picture again on a drawn page by counting pixels of that
// colour.
inline QByteArray exportPNG(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Without a heading level the block keeps the kind a new Block starts with.
inline Block exportParagraph(const QString &text, std::optional<std::int64_t> heading = std::nullopt)
{
    Block block;
    if (heading)
        block.kind = BlockKind::heading(*heading);
    block.inlines.push_back(Inline::run(text));
    return block;
}

// The alternative text carries the id, so the words of a page tell whether the picture or its text
// was shown: an id of "gone" prints as "picture gone".
inline Block exportPicture(const QString &id)
{
    ImageAttributes image;
    image.resourceID = id;
    image.alt = QStringLiteral("picture ") + id;
    Block block;
    block.kind = BlockKind::image(image);
    return block;
}

// A paper note whose pages have the given sizes in points.
inline DocNode exportPaperNote(const std::vector<std::pair<double, double>> &sizes)
{
    DocNode document = PaperNote::newDocument(QStringLiteral("a4"), std::nullopt, std::nullopt, std::nullopt);
    // The paper is decoded into a value here, so the page changes below reach the document only
    // once its node is written back as the first child.
    std::optional<Paper> paper = Paper::fromNode(*PaperNote::paper(document));
    paper->pages.clear();
    for (const auto &[width, height] : sizes)
        paper->pages.emplace_back(ID::make(), width, height);
    (*document.content)[0] = paper->node();
    return document;
}

// texts and sizes run in parallel, one entry a page. Both stay empty when the file can't be
// loaded.
struct PDFPages {
    std::vector<QString> texts;
    std::vector<QSizeF> sizes;
    QString title;
    QString creator;
    // Tells a PDF without a Title entry from one whose title is empty, since title is an empty
    // string in both cases.
    bool hasTitle = false;
};

inline PDFPages readPDF(const QString &path)
{
    PDFPages pages;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document)
        return pages;
    pages.hasTitle = document->infoKeys().contains(QStringLiteral("Title"));
    pages.title = document->info(QStringLiteral("Title"));
    pages.creator = document->info(QStringLiteral("Creator"));
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        // A null rectangle asks poppler for the text of the whole page.
        pages.texts.push_back(page->text(QRectF()));
        pages.sizes.push_back(page->pageSizeF());
    }
    return pages;
}

class ExportLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SQLite doesn't create missing folders, so the library folder has to exist before the
        // store opens its file in it.
        QDir().mkpath(path(QStringLiteral("library")));
        store = NoteStore::open(path(QStringLiteral("library/tovranotes.sqlite3")));
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    QString attach(const QByteArray &bytes, const QString &name)
    {
        ResourceInspection inspection;
        inspection.filename = name;
        // Bytes without the PNG signature keep the inspection's default kind and type, as the
        // pretend PDFs of the tests do.
        if (bytes.startsWith("\x89PNG")) {
            inspection.kind = ResourceKind::image;
            inspection.mimeType = QStringLiteral("image/png");
        }
        return resultOf(store->resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection)).id;
    }
    ResourceRecord record(const QString &id) { return *resultOf(store->resources().resource(id)); }

    // Declared before the store, so it is destroyed after it: the store goes first and its folder
    // is removed last.
    QTemporaryDir m_dir;
    std::unique_ptr<NoteStore> store;
};

} // namespace tovra::test
