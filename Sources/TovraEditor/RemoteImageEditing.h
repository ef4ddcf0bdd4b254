// The pictures of one paste of HTML: inline `data:` pictures taken in at once, web pictures
// the attachment service accepts made placeholders (at most 50 a paste) and queued for
// download once the paste is in, the rest their fallback links. Main thread only.
#pragma once

#include "TovraEditor/ResourceProvider.h"
#include "TovraMarkup/HTMLImport.h"

#include <functional>
#include <utility>
#include <vector>

namespace tovra {

class PastedPictures {
public:
    // `makeID` names placeholders; `provider` may be null (every picture falls back).
    PastedPictures(ResourceProvider *provider, std::function<QString()> makeID);

    PastedImage::Outcome decide(const PastedImage &image);
    // For the HTML reader; valid while this object lives.
    HTMLImport::ImagePolicy outcome();
    // Hands the queued placeholders to the provider, once.
    void download(const std::optional<QString> &noteID);
    const std::vector<std::pair<QString, PastedImage>> &remote() const { return m_remote; }

private:
    ResourceProvider *m_provider;
    std::function<QString()> m_makeID;
    std::vector<std::pair<QString, PastedImage>> m_remote;
};

} // namespace tovra
