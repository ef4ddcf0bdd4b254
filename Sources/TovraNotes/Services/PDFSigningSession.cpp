#include "TovraNotes/Services/PDFSigningSession.h"

#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceMedia.h"

#include <algorithm>
#include <mutex>

namespace tovra {

namespace {

// Through the media worker: each picture is its own request over the bytes.
class WorkerPageSource : public PDFPageSource {
public:
    WorkerPageSource(QByteArray pdf, int pages) : m_pdf(std::move(pdf)), m_pages(pages) {}
    int pageCount() const override { return m_pages; }
    std::optional<QImage> render(int page, int maxPixelSize) const override
    {
        if (page < 0 || page >= m_pages)
            return std::nullopt;
        return ResourceMedia::pdfPreview(m_pdf, maxPixelSize, page);
    }

private:
    const QByteArray m_pdf;
    const int m_pages;
};

// In this process: the document opened once, for its page count and every picture, rather
// than parsed again for each page. One page is drawn at a time, since a poppler document
// mustn't be drawn from two threads at once.
class LoadedPageSource : public PDFPageSource {
public:
    explicit LoadedPageSource(std::unique_ptr<ResourceMedia::PDFFile> file)
        : m_file(std::move(file))
        , m_pages(m_file->pageCount())
    {
    }
    int pageCount() const override { return m_pages; }
    std::optional<QImage> render(int page, int maxPixelSize) const override
    {
        if (page < 0 || page >= m_pages)
            return std::nullopt;
        const std::lock_guard lock(m_drawing);
        return m_file->render(page, maxPixelSize);
    }

private:
    const std::unique_ptr<ResourceMedia::PDFFile> m_file;
    const int m_pages;
    mutable std::mutex m_drawing;
};

} // namespace

// Both states whole: the model is small, and a step then can't miss what a change touched.
class PDFSigningSession::Step : public QUndoCommand {
public:
    Step(PDFSigningSession &session, const QString &name, SignaturePlacements before, SignaturePlacements after)
        : QUndoCommand(name), m_session(session), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void undo() override { m_session.restore(m_before); }
    void redo() override
    {
        if (m_done) // pushed after it was made
            m_session.restore(m_after);
        m_done = true;
    }

private:
    PDFSigningSession &m_session;
    SignaturePlacements m_before;
    SignaturePlacements m_after;
    bool m_done = false;
};

std::shared_ptr<PDFPageSource> PDFPageSource::open(const QByteArray &pdf)
{
    if (MediaWorkerClient::installed()) {
        const std::optional<int> pages = ResourceInspector::pdfPageCount(pdf);
        if (!pages)
            return nullptr;
        return std::make_shared<WorkerPageSource>(pdf, *pages);
    }
    std::unique_ptr<ResourceMedia::PDFFile> file = ResourceMedia::PDFFile::open(pdf);
    if (!file)
        return nullptr;
    return std::make_shared<LoadedPageSource>(std::move(file));
}

PDFSigningSession::PDFSigningSession(QString resourceID, QString filename, QByteArray pdf, QObject *parent)
    : PDFSigningSession(std::move(resourceID), std::move(filename), std::move(pdf), Opener(&PDFPageSource::open), parent)
{
}

PDFSigningSession::PDFSigningSession(QString resourceID, QString filename, QByteArray pdf,
                                     std::shared_ptr<PDFPageSource> display, QObject *parent)
    : PDFSigningSession(std::move(resourceID), std::move(filename), std::move(pdf),
                        Opener([display](const QByteArray &) { return display; }), parent)
{
}

PDFSigningSession::PDFSigningSession(QString resourceID, QString filename, QByteArray pdf, const Opener &open,
                                     QObject *parent)
    : QObject(parent)
    , m_resourceID(std::move(resourceID))
    , m_filename(std::move(filename))
    , m_original(std::move(pdf))
{
    apply(read(m_original, open));
}

PDFSigningSession::PDFSigningSession(QString resourceID, QString filename, QByteArray pdf, const Opening &opened,
                                     QObject *parent)
    : QObject(parent)
    , m_resourceID(std::move(resourceID))
    , m_filename(std::move(filename))
    , m_original(std::move(pdf))
{
    apply(opened);
}

PDFSigningSession::Opening PDFSigningSession::read(const QByteArray &pdf, const Opener &open)
{
    // Our reader and the display document read the file side by side: each takes about as long.
    QFuture<std::vector<PDFSigner::PageSize>> sizes =
        SharedPool::async([pdf] { return PDFSigner::pageSizes(pdf); });
    Opening opened;
    opened.document = open(pdf);
    try {
        opened.sizes = resultOf(sizes);
    } catch (const PDFSignerError &error) {
        opened.failure = error.failure();
        opened.document.reset();
    }
    return opened;
}

QFuture<PDFSigningSession::Opening> PDFSigningSession::opening(QByteArray pdf)
{
    return SharedPool::asyncBy(SharedPool::postAlone,
                               [pdf = std::move(pdf)] { return read(pdf, Opener(&PDFPageSource::open)); });
}

void PDFSigningSession::apply(const Opening &opened)
{
    if (opened.failure) {
        m_openFailure = opened.failure;
        return;
    }
    m_model = SignaturePlacements(SignaturePageGeometry::of(opened.sizes));
    // poppler draws the pages only when it sees the same pages as our reader.
    m_document = opened.document;
    if (!m_document || m_document->pageCount() != int(m_model.pages().size())) {
        m_openFailure = PDFSignerError::Failure::unreadable;
        m_model = SignaturePlacements();
        m_document.reset();
    }
}

void PDFSigningSession::setSelection(std::optional<QUuid> id)
{
    if (m_model.select(id))
        emit selectionChanged();
}

void PDFSigningSession::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void PDFSigningSession::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void PDFSigningSession::changed(int changes)
{
    for (int i = 0; i < changes; ++i)
        emit placementsChanged();
}

void PDFSigningSession::record(const QString &name, const SignaturePlacements &before)
{
    if (m_gesture || before.placements() == m_model.placements())
        return;
    m_undo.push(new Step(*this, name, before, m_model));
}

void PDFSigningSession::restore(const SignaturePlacements &model)
{
    const bool placementsDiffer = model.placements() != m_model.placements();
    const bool selectionDiffers = model.selection() != m_model.selection();
    m_model = model;
    if (m_gesture) // undone mid-drag: the drag goes on from here
        m_gesture->before = model;
    changed(placementsDiffer ? 1 : 0);
    if (selectionDiffers)
        emit selectionChanged();
}

void PDFSigningSession::beginGesture(const QString &name)
{
    endGesture();
    m_gesture = Gesture{name, m_model};
}

void PDFSigningSession::endGesture()
{
    if (!m_gesture)
        return;
    const Gesture gesture = std::move(*m_gesture);
    m_gesture.reset();
    record(gesture.name, gesture.before);
}

std::optional<PDFSigningSession::Placement> PDFSigningSession::add(const Signature &signature, int page,
                                                                   std::optional<QPointF> around)
{
    const std::optional<QUuid> before = selection();
    const SignaturePlacements model = m_model;
    std::optional<Placement> placed = m_model.add(signature.id, signature.width, signature.height, page, around);
    if (!placed)
        return std::nullopt;
    record(QStringLiteral("Add Signature"), model);
    changed(1);
    if (before != selection())
        emit selectionChanged();
    setErrorMessage(std::nullopt);
    return placed;
}

void PDFSigningSession::move(const QUuid &id, const QRectF &rect, std::optional<int> page)
{
    const SignaturePlacements before = m_model;
    const int changes = m_model.move(id, rect, page);
    record(QStringLiteral("Move Signature"), before);
    changed(changes);
}

void PDFSigningSession::nudge(const QUuid &id, double dx, double dy)
{
    const SignaturePlacements before = m_model;
    const int changes = m_model.nudge(id, dx, dy);
    record(QStringLiteral("Move Signature"), before);
    changed(changes);
}

void PDFSigningSession::resize(const QUuid &id, double width, std::optional<double> height)
{
    const SignaturePlacements before = m_model;
    const int changes = m_model.resize(id, width, height);
    record(QStringLiteral("Resize Signature"), before);
    changed(changes);
}

void PDFSigningSession::remove(const QUuid &id)
{
    const std::optional<QUuid> before = selection();
    const SignaturePlacements model = m_model;
    const bool removed = m_model.remove(id);
    record(QStringLiteral("Remove Signature"), model);
    changed(removed ? 1 : 0);
    if (before != selection())
        emit selectionChanged();
}

void PDFSigningSession::selectNext(bool forward)
{
    if (m_model.selectNext(forward))
        emit selectionChanged();
}

QFuture<QByteArray> PDFSigningSession::signedPDF(const QHash<QString, QByteArray> &images) const
{
    return SharedPool::async([pdf = m_original, placements = pdfPlacements(), images] {
        return PDFSigner::sign(pdf, placements, images);
    });
}

QString PDFSigningSession::accessibilityLabel(const Placement &placement, const std::map<QString, QString> &names)
{
    const auto it = names.find(placement.signatureID);
    const QString name = it == names.end() ? Signature::defaultName : it->second;
    return name + QStringLiteral(" on page ") + QString::number(placement.page + 1);
}

} // namespace tovra
