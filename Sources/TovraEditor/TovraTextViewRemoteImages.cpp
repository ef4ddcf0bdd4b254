// Pictures pasted from the web whose download failed for good become their fallback paragraph.
#include "TovraEditor/TovraTextView.h"

#include "TovraPlatform/Unicode.h"
#include "TovraText/BlockAttribute.h"

namespace tovra {

namespace {

// Swaps pictures in the note for a paragraph made from the picture's own fallback, a link or its
// source text. The text is scanned for resource characters whose ID is in the given map, and the
// hits are then edited from the last found to the first, so a replacement of another length does
// not shift those still to do. The caret is carried along by hand through the edits and set once
// at the end. The caller gets the IDs that were really replaced.
constexpr qsizetype maxSourceShown = 2048;

// An empty href gives a run without a link. The new paragraph takes over the list context of the
// picture's block, so it stays at the same place in its list.
Block fallbackBlock(const PastedImage &image, const BlockAttribute &replaced)
{
    const PastedImage::Outcome outcome = image.fallback();
    Inline run = outcome.kind == PastedImage::Outcome::Kind::link
                     ? Inline::run(outcome.text, {}, outcome.href.isEmpty() ? std::nullopt : std::optional(outcome.href))
                     : Inline::run(Unicode::graphemePrefix(image.src, maxSourceShown));
    Block block;
    block.list = replaced.list();
    block.inlines = {std::move(run)};
    return block;
}

} // namespace

QSet<QString> TovraTextView::replaceRemoteImages(const std::map<QString, PastedImage> &images, bool undoable)
{
    QSet<QString> replaced;
    // A read-only note (one in the Trash) is never changed: its pictures stay.
    if (images.empty() || length() == 0 || !isEditable())
        return replaced;
    struct Found {
        qsizetype location;
        QString id;
        BlockAttribute::Pointer block;
    };
    std::vector<Found> found;
    for (ResourceCharacter &c : resourceCharacters(TextRange(0, length()))) {
        const ImageAttributes *image = c.block->kind().imageAttributes();
        if (image && images.count(image->resourceID))
            found.push_back({c.location, image->resourceID, std::move(c.block)});
    }
    if (found.empty())
        return replaced;

    m_undo.closeOpenGroup();
    if (undoable) {
        m_undo.breakCoalescing();
        m_undo.beginGroup();
    }
    qsizetype location = selectedRange().location;
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const Projection::Paragraph p =
            Projection::paragraph(string(), std::min(it->location, std::max<qsizetype>(length() - 1, 0)));
        const TextRange range = p.full();
        AttributedText text = Projection::attributedString({fallbackBlock(images.at(it->id), *it->block)}, style());
        // The last paragraph may have no line end to replace.
        if (!p.hasTerminator && text.string().endsWith(QChar(Projection::terminator)))
            text = text.attributedSubstring(TextRange(0, text.length() - 1));
        m_pipeline.markStructural();
        // A refused change leaves this picture in place and does not add its ID to the result; the
        // loop goes on with the others.
        if (!shouldChangeText(range, text.string()))
            continue;
        replaceCharacters(range, text);
        didChangeText();
        replaced.insert(it->id);
        // A caret behind the paragraph moves by the difference in length: with 2 characters
        // replaced by 30, a caret at 50 goes to 78. One inside the paragraph goes to its start.
        if (location >= range.end())
            location += text.length() - range.length;
        else if (location > range.location)
            location = range.location;
    }
    setSelectedRange(TextRange(std::clamp<qsizetype>(location, 0, std::max<qsizetype>(length() - 1, 0)), 0));
    if (undoable) {
        m_undo.setActionName(QStringLiteral("Replace Picture with Link"));
        m_undo.endGroup();
        m_undo.closeOpenGroup();
    } else {
        // The replacement isn't a step of its own, and older steps no longer fit the text.
        m_undo.closeOpenGroup();
        m_undo.removeAllActions();
    }
    return replaced;
}

} // namespace tovra
