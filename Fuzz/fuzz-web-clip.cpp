// Web clips: any text is refused or read; an accepted clip's blocks make a valid document.
#include "FuzzSupport.h"

#include "TovraClipper/WebClip.h"
#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"
#include "TovraCore/DocumentSchema.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto read = WebClip::read(fuzz::bytes(data, size));
    // A null pointer means the result holds the refusal and not a clip, so there is nothing more
    // to check.
    const WebClip *clip = std::get_if<WebClip>(&read);
    if (!clip)
        return 0;
    // Cleaning the title a second time must change nothing, so the reader has to hand it out
    // already cleaned and cut.
    FUZZ_CHECK(WebClip::line(clip->title, WebClip::maxTitle) == clip->title);
    FUZZ_CHECK(clip->tags.size() <= WebClip::maxTags);
    // The callback always supplies an image, so image blocks reach the schema check too.
    const std::vector<Block> blocks = clip->blocks([](const QString &hash, const QHash<QString, QString> &) {
        ImageAttributes image;
        image.resourceID = hash.left(64);
        return std::optional<BlockKind>(BlockKind::image(image));
    });
    FUZZ_CHECK(DocumentSchema::validate(Blocks::build(blocks).encoded()).isValid());
    return 0;
}
