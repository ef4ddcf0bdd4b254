/*
 * Puts a drawable object on each atom character of the text and supplies pictures, decoded in the
 * background, to those objects. After an edit, attach() compares the block of each U+FFFC in a
 * range with the object already on it and writes only where they differ, leaving tables, events,
 * diagrams and task rows to their own classes. Drawing asks image() or darkVariant(), which answer
 * at once from a cache and start a decode when the cached picture is missing or too small. A
 * finished decode goes through finishDecode() into the cache and invalidates the layout of the
 * matching atoms, so that they are drawn again. Changed resources lose their cached pictures first
 * and then take the same path.
 */
#include "TovraEditor/ResourceRendering.h"
#include "TovraPlatform/Continuation.h"

#include "TovraEditor/EditorTextSystem.h"
#include "TovraEditor/EventAttachment.h"
#include "TovraEditor/ProcessAttachment.h"
#include "TovraEditor/ResourceAttachment.h"
#include "TovraEditor/SignatureInk.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TaskAttachment.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/Projection.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

// Null both for a character without an attachment and for one that carries another class's object,
// such as a table.
const ResourceAttachment *attachmentAt(const AttributedText &text, qsizetype location)
{
    const AttributeValue *v = text.attribute(AttributeKey::Attachment, location);
    return v ? v->as<ResourceAttachment>() : nullptr;
}

// Only pictures and files refer to a resource; for other kinds the answer is none, and
// invalidate() passes over them.
std::optional<QString> resourceID(const BlockKind &kind)
{
    if (const ImageAttributes *image = kind.imageAttributes())
        return image->resourceID;
    if (const AttachmentAttributes *file = kind.attachmentAttributes())
        return file->resourceID;
    return std::nullopt;
}

// The kinds this rendering draws itself; the others get a stand-in card until their part
// puts its own object on them.
bool drawnHere(const BlockKind &kind)
{
    switch (kind.tag()) {
    case BlockKind::Tag::image:
    case BlockKind::Tag::attachment:
    case BlockKind::Tag::divider:
    case BlockKind::Tag::tableOfContents: return true;
    default: return false;
    }
}

// The attributes at ascending locations, a step along the runs each: the walk asks this of
// every atom of the note. Starts again by a search after a write.
class RunWalk {
public:
    explicit RunWalk(const TextStorage &storage) : m_storage(storage) {}
    const AttributeSet &at(qsizetype location)
    {
        // The previous run serves as a hint for the next lookup. It is valid only while the runs
        // stay as they were, hence restart() before each write.
        const AttributedText &text = m_storage.text();
        m_run = text.runAt(location, m_run);
        return text.runAttributes(m_run);
    }
    void restart() { m_run = std::size_t(-1); }

private:
    const TextStorage &m_storage;
    std::size_t m_run = std::size_t(-1);
};

} // namespace

ResourceRendering::ResourceRendering(ResourceProvider *provider, TovraTextView *textView, QObject *parent)
    : QObject(parent), m_textView(textView), m_images(cacheBytes)
{
    m_provider.set(provider);
}

ResourceRendering::~ResourceRendering() = default;

void ResourceRendering::attach(TextRange range, TextStorage &storage)
{
    const AttributedText &text = storage.text();
    if (text.length() == 0)
        return;
    const TextRange clipped = range.clamped(text.length());
    // The next object character inside the range only: a keystroke must not scan on to the
    // next attachment of the note.
    const auto nextObject = [&](qsizetype from) -> qsizetype {
        // Text and end are read again on each call, because the loop writes to the storage between
        // calls. -1 ends the loop.
        const AttributedText &current = storage.text();
        const qsizetype end = std::min(clipped.end(), current.length());
        if (from >= end)
            return -1;
        return current.indexOf(QChar(Projection::attachmentCharacter), TextRange(from, end - from));
    };
    // Task rows go in as one write at the end: a note of many rows would otherwise split the
    // runs and report an edit once per row.
    std::vector<std::pair<TextRange, AttributeValue>> taskRows;
    RunWalk walk(storage);
    for (qsizetype i = nextObject(clipped.location); i >= 0; i = nextObject(i + 1)) {
        const AttributeSet &attributes = walk.at(i);
        const BlockAttribute::Pointer block = TextAttributes::blockAttribute(attributes.value(AttributeKey::Block));
        const AttributeValue *existing = attributes.value(AttributeKey::Attachment);
        // Every branch below but the task row's writes to the text.
        if (!block || !block->kind().taskBlock())
            walk.restart();
        // An object character whose paragraph is no atom, such as one left in ordinary text, must
        // not go on drawing an attachment, so an object on it is taken off.
        if (!block || !block->kind().isAtom()) {
            if (existing)
                storage.removeAttribute(AttributeKey::Attachment, TextRange(i, 1));
            continue;
        }
        if (block->kind().isTable()) {
            TableAttachment::attach(m_textView, storage, i, *block);
            continue;
        }
        if (block->kind().eventBlock()) {
            EventAttachment::attach(m_textView, storage, i, *block);
            continue;
        }
        if (block->kind().isProcess()) {
            ProcessAttachment::attach(m_textView, storage, i, *block);
            continue;
        }
        if (block->kind().taskBlock()) {
            // The existing object is handed in, and a row for which nothing is made adds no write.
            if (auto made = TaskAttachment::make(m_textView, existing, *block))
                taskRows.emplace_back(TextRange(i, 1), std::move(*made));
            continue;
        }
        const ResourceAttachment *current = existing ? existing->as<ResourceAttachment>() : nullptr;
        // An object of an unchanged kind stays in place. This saves an edit and keeps its
        // identity, by which selectionChanged() recognises the selected attachment.
        if (current && current->blockKind() == block->kind())
            continue;
        // Tables, diagrams, task rows and event cards keep the object their own part put there.
        if (!current && existing && existing->as<HostedObject>() && !drawnHere(block->kind()))
            continue;
        storage.addAttribute(AttributeKey::Attachment,
                             AttributeValue(std::make_shared<const ResourceAttachment>(block->kind(), this)),
                             TextRange(i, 1));
    }
    if (taskRows.empty())
        return;
    // A row's object changes nothing the text system restyles or lays out around it; the
    // report still reaches the layout.
    EditorTextSystem *system = m_textView ? &m_textView->textSystem() : nullptr;
    // The flag is up only during this write and goes back to its earlier value, not simply to
    // false, so a caller that had already set it keeps it set.
    const bool was = system && std::exchange(system->applyingDisplayAttributes, true);
    storage.addAttribute(AttributeKey::Attachment, taskRows);
    if (system)
        system->applyingDisplayAttributes = was;
}

void ResourceRendering::selectionChanged()
{
    if (!m_textView)
        return;
    const AttributedText &text = m_textView->textStorage().text();
    const TextRange sel = m_textView->selection().selectedRange();
    std::shared_ptr<const ResourceAttachment> now;
    // An attachment counts as selected only when its single character is the whole selection; a
    // longer range or a bare caret selects none.
    if (sel.length == 1 && sel.end() <= text.length())
        if (const AttributeValue *v = text.attribute(AttributeKey::Attachment, sel.location))
            now = v->objectPointer<ResourceAttachment>();
    // The earlier object is held weakly. If an edit has dropped it, there is nothing left to
    // redraw and `before` is null.
    const std::shared_ptr<const ResourceAttachment> before = m_selected.lock();
    if (now == before)
        return;
    TextViewHost *host = m_textView->host();
    if (before && host) {
        // The object is searched for by identity, since edits may have moved it away from the
        // location where it was selected.
        for (qsizetype i = text.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
             i = text.indexOf(QChar(Projection::attachmentCharacter), i + 1))
            if (attachmentAt(text, i) == before.get()) {
                host->invalidateLayout(TextRange(i, 1));
                break;
            }
    }
    // Set before the newly selected atom is invalidated, so that its next drawing already finds it
    // selected.
    m_selected = now;
    if (now && host)
        host->invalidateLayout(TextRange(sel.location, 1));
}

double ResourceRendering::scale() const
{
    // A set scale wins, then the application's device pixel ratio while the view is in a window.
    // Otherwise 2 is assumed, so pictures asked for outside a window are decoded at double size.
    if (m_scale)
        return *m_scale;
    if (m_textView && m_textView->host() && m_textView->host()->isInWindow() && qGuiApp)
        return qGuiApp->devicePixelRatio();
    return 2;
}

int ResourceRendering::decodeBound(QSizeF size, double scale)
{
    // Only the longer side counts: 200 by 150 at scale 1.5 gives 300 pixels. An empty or
    // non-finite size gives 0, for which image() starts no decode.
    const double longer = std::max(size.width(), size.height()) * scale;
    if (!std::isfinite(longer) || longer <= 0)
        return 0;
    // Compared as a double before the conversion below, because a value too large for int must not
    // be cast.
    if (longer >= maxBound)
        return maxBound;
    const int target = int(std::ceil(longer));
    // Rounds up to a whole step, so that small changes of size share one decode. If the step were
    // 256, 300 pixels would become (300 + 255) / 256 * 256 = 512. The result is capped again
    // because rounding up may pass maxBound.
    return std::min(maxBound, (target + boundStep - 1) / boundStep * boundStep);
}

std::optional<QImage> ResourceRendering::image(const QString &id, QSizeF size)
{
    const int bound = decodeBound(size, scale());
    // A cached picture decoded for the same or a larger bound serves this size too; only a smaller
    // one leads to a new decode.
    const DecodedImage *entry = m_images.object(id);
    if (entry && entry->pixels >= bound)
        return entry->image;
    // The key contains the bound, so repeated drawing starts one decode per size, while a larger
    // one can still start beside a smaller one in progress.
    const QString key = id + QLatin1Char('@') + QString::number(bound);
    ResourceProvider *source = provider();
    if (bound > 0 && source && !m_loading.contains(key)) {
        m_loading.insert(key);
        ++m_decodesStarted;
        QPointer<ResourceRendering> self(this);
        whenFinished(this, source->image(id, bound), [self, id, bound](std::optional<QImage> decoded) {
            // Applied on a later turn, never inside the drawing that asked.
            QMetaObject::invokeMethod(
                self,
                [self, id, bound, decoded = std::move(decoded)]() mutable {
                    if (self)
                        self->finishDecode(id, bound, std::move(decoded));
                },
                Qt::QueuedConnection);
        });
    }
    // Until the larger decode arrives, the smaller picture stands in, so a picture being enlarged
    // doesn't go blank.
    if (entry)
        return entry->image;
    return std::nullopt;
}

void ResourceRendering::finishDecode(const QString &id, int bound, std::optional<QImage> image)
{
    // Builds the same key as image() and removes it before looking at the result, so that a failed
    // decode can be asked for again by a later drawing.
    m_loading.remove(id + QLatin1Char('@') + QString::number(bound));
    if (!image || image->isNull())
        return;
    const DecodedImage *entry = m_images.object(id);
    // Decodes may finish out of order: one for 512 pixels arriving after one for 1024 is dropped
    // rather than replacing the sharper picture.
    if (entry && entry->pixels >= bound)
        return;
    // The cost is the picture's size in bytes, matching the cache's limit: 1000 rows of 4000 bytes
    // count as 4000000. The cache owns the new entry and may evict others to make room.
    const qsizetype cost = std::max<qsizetype>(1, qsizetype(image->bytesPerLine()) * image->height());
    m_images.insert(id, new DecodedImage{bound, std::move(*image), std::nullopt}, cost);
    invalidate({id});
}

std::optional<QImage> ResourceRendering::makeDarkVariant(const QImage &image)
{
    return SignatureInk::darkVariant(image);
}

std::optional<QImage> ResourceRendering::darkVariant(const QString &id, QSizeF size)
{
    const std::optional<QImage> picture = image(id, size);
    if (!picture)
        return std::nullopt;
    DecodedImage *entry = m_images.object(id);
    // The cache keys tell whether the entry still holds the very picture just returned. If so, the
    // variant is stored beside it for later drawings, and goes when a larger decode replaces the
    // entry; otherwise it is made for this call alone.
    if (entry && entry->image.cacheKey() == picture->cacheKey()) {
        if (!entry->darkVariant)
            entry->darkVariant = makeDarkVariant(entry->image);
        return *entry->darkVariant;
    }
    return makeDarkVariant(*picture);
}

void ResourceRendering::invalidate(const QSet<QString> &ids)
{
    if (ids.isEmpty() || !m_textView)
        return;
    TextViewHost *host = m_textView->host();
    if (!host)
        return;
    const AttributedText &text = m_textView->textStorage().text();
    // Walks the whole text because one resource may appear in several atoms, and each of them has
    // to be laid out again.
    for (qsizetype i = text.indexOf(QChar(Projection::attachmentCharacter)); i >= 0;
         i = text.indexOf(QChar(Projection::attachmentCharacter), i + 1))
        if (const ResourceAttachment *a = attachmentAt(text, i))
            if (const auto id = resourceID(a->blockKind()); id && ids.contains(*id))
                host->invalidateLayout(TextRange(i, 1));
}

void ResourceRendering::resourcesDidChange(const QVariantMap &userInfo)
{
    const QVariant ids = userInfo.value(QStringLiteral("ids"));
    // A notification whose "ids" is missing or isn't a string list is ignored, not taken as a
    // change of everything.
    if (ids.typeId() != QMetaType::QStringList)
        return;
    const QStringList list = ids.toStringList();
    resourcesChanged(QSet<QString>(list.begin(), list.end()));
}

void ResourceRendering::resourcesChanged(const QSet<QString> &ids)
{
    // The old pictures go before the invalidation, or the drawing it causes would find them large
    // enough and show them again.
    for (const QString &id : ids)
        m_images.remove(id);
    invalidate(ids);
    // A picture's size may have come with its data.
    if (m_textView)
        if (FloatLayout *floats = m_textView->layoutHelpers().floatLayout)
            floats->resourcesChanged();
}

} // namespace tovra
