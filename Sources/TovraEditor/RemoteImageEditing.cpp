/*
 * Decides what each pasted HTML picture becomes and keeps the accepted web pictures until the
 * paste is in. The HTML reader calls the policy picture by picture, and each web picture taken
 * leaves a placeholder block and a queue entry under the same id. download() then hands over the
 * queue, so it belongs after the blocks are in the note.
 */
#include "TovraEditor/RemoteImageEditing.h"

namespace tovra {

PastedPictures::PastedPictures(ResourceProvider *provider, std::function<QString()> makeID)
    : m_provider(provider), m_makeID(std::move(makeID))
{
}

PastedImage::Outcome PastedPictures::decide(const PastedImage &image)
{
    if (!m_provider)
        return image.fallback();
    // An inline picture ends here either way: if ingest yields no image block it falls back and is
    // not tried as a web picture.
    if (auto inlined = RemoteImagePolicy::inlineImage(image.src)) {
        const ResourceIngestResult result = m_provider->ingest({IncomingResource::bytes(
            std::move(inlined->bytes), RemoteImagePolicy::typeIdentifier(inlined->type), QStringLiteral("Pasted Image"))});
        if (!result.blocks.empty())
            if (const ImageAttributes *taken = result.blocks.front().imageAttributes()) {
                ImageAttributes attributes = *taken;
                attributes.alt = image.alt;
                attributes.displayWidth = image.width;
                return PastedImage::Outcome::makeBlock(BlockKind::image(std::move(attributes)));
            }
        return image.fallback();
    }
    // The cap counts queued placeholders, so inline and refused pictures use up none of it.
    if (m_remote.size() < std::size_t(RemoteImagePolicy::maxPerPaste) && m_provider->acceptsRemoteImage(image.src)) {
        ImageAttributes attributes;
        attributes.resourceID = m_makeID();
        attributes.alt = image.alt;
        attributes.displayWidth = image.width;
        m_remote.emplace_back(attributes.resourceID, image);
        return PastedImage::Outcome::makeBlock(BlockKind::image(std::move(attributes)));
    }
    return image.fallback();
}

HTMLImport::ImagePolicy PastedPictures::outcome()
{
    return [this](const PastedImage &image) { return decide(image); };
}

void PastedPictures::download(const std::optional<QString> &noteID)
{
    if (m_remote.empty())
        return;
    if (m_provider)
        m_provider->ingestRemote(m_remote, noteID);
    m_remote.clear();
}

} // namespace tovra
