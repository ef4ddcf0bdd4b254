/*
 * Waits for the note named in the environment to appear in the store, then checks its attribution,
 * its text, its first image and the stored resource behind that image, in that order. The first
 * check that isn't met ends the run with its message.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraCore/Blocks.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreResources.h"

namespace tovra::SelfTest {

// Gives nothing when the text is as expected. The attribution must open the first block, while the
// content may be any block but must match whole: "Hello there" passes and "Hello there!" doesn't.
std::optional<QString> clipTextProblem(const std::vector<Block> &blocks)
{
    if (blocks.empty() || !blocks.front().plainText().startsWith(QLatin1String("Clipped from")))
        return QStringLiteral("no attribution");
    if (std::none_of(blocks.begin(), blocks.end(),
                     [](const Block &block) { return block.plainText() == QLatin1String("Hello there"); }))
        return QStringLiteral("no content");
    return std::nullopt;
}

std::optional<QString> firstImageID(const std::vector<Block> &blocks)
{
    for (const Block &block : blocks) {
        if (const ImageAttributes *image = block.kind.imageAttributes())
            return image->resourceID;
    }
    return std::nullopt;
}

// The note a web clip made, whole: its attribution, its text and a stored picture. Reads only.
Task<> clips()
{
    if (!qEnvironmentVariableIsSet("TOVRANOTES_CLIP_NOTE"))
        fail(QStringLiteral("no clip note id"));
    // The identifier only ever reaches the store as a bound value.
    const QString noteID = qEnvironmentVariable("TOVRANOTES_CLIP_NOTE");
    AppModel *model = co_await loadedModel();
    std::optional<std::pair<Note, DocNode>> found;
    // A failed read counts as not there yet and is tried again. With a limit of 400, the pauses of
    // 0.05 seconds alone come to 20 seconds.
    for (int attempt = 0, limit = scaledAttempts(400); attempt < limit && !found; ++attempt) {
        try {
            found = co_await whenFinished(model->store().notes().note(noteID));
        } catch (...) {
            // Not there yet: the inbox may still be making it.
        }
        if (!found)
            co_await sleep(0.05);
    }
    if (!found)
        fail(QStringLiteral("never got the clipped note"));
    const std::vector<Block> blocks = Blocks::flatten(found->second);
    if (const std::optional<QString> problem = clipTextProblem(blocks))
        fail(*problem);
    const std::optional<QString> imageID = firstImageID(blocks);
    if (!imageID)
        fail(QStringLiteral("no image"));
    // A read that throws leaves the record empty, so it is reported like a missing one. A record
    // of another kind is refused too, since the block's reference alone doesn't prove that a
    // picture was stored.
    std::optional<ResourceRecord> record;
    try {
        record = co_await whenFinished(model->store().resources().resource(*imageID));
    } catch (...) {
    }
    if (!record || record->kind != ResourceKind::image)
        fail(QStringLiteral("no image"));
    say(QStringLiteral("clip: “") + found->first.title + QStringLiteral("” with its attribution, text and image"));
    finish(0);
}

} // namespace tovra::SelfTest
