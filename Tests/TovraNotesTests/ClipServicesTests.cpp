/*
 * Checks how a selection handed over as mime data becomes a note, and how the request for it
 * reaches the application. The data is first turned into a fragment or refused, the fragment gives
 * the title, and newNoteWithSelection needs a loaded AppModel to store the note, select it and
 * bring the window forward. A second start of the application takes another way in: it passes its
 * argument to the copy already listening on the same data folder.
 */
#include "TestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/ClipServices.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Shell/URLInbox.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>

using namespace tovra;
using namespace tovra::test;

namespace {

std::unique_ptr<QMimeData> plainSelection(const QString &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// A picture copied out of a note: the fragment format with one image block, no alternative text.
std::unique_ptr<QMimeData> pictureSelection()
{
    ImageAttributes image;
    // The picture is the fragment's only block, so there is no text to make a title from and the
    // fallback "Selection" is expected below.
    image.resourceID = QStringLiteral("picture-1");
    Block block;
    block.kind = BlockKind::image(image);
    auto data = std::make_unique<QMimeData>();
    data->setData(Clipboard::fragmentType(), *FragmentCodec::encode({block}, true));
    return data;
}

} // namespace

TEST(ClipServices, SelectionWorthANoteAndItsTitle)
{
    // Six blank characters, then forty times "Words" with mixed spacing. The title drops the
    // leading blanks, turns each run of blanks into one space and stops at 80 characters: thirteen
    // times "Words " makes 78, so it ends in "Wo", in the middle of a word.
    const QString longParagraph = QString(" \t").repeated(3) + QStringLiteral("Words  \t").repeated(40);
    const struct {
        const char *name;
        std::unique_ptr<QMimeData> data;
        std::optional<QString> title; // none: refused
    } rows[] = {
        {"nothing at all", std::make_unique<QMimeData>(), std::nullopt},
        {"blank lines", plainSelection(QStringLiteral("\n  \n\t\t\n ")), std::nullopt},
        {"a lone picture", pictureSelection(), QStringLiteral("Selection")},
        {"a long first paragraph after blank lines", plainSelection("\n \n" + longParagraph + "\nSecond"),
         QStringLiteral("Words ").repeated(14).left(80)},
        {"a short line", plainSelection(QStringLiteral("  Buy milk  \nand bread")), QStringLiteral("Buy milk")},
    };
    for (const auto &row : rows) {
        const std::optional<Clipboard::Fragment> fragment = ClipServices::fragment(*row.data);
        // Both must be present or both absent before either is read; a refused selection has no
        // title to compare.
        ASSERT_EQ(fragment.has_value(), row.title.has_value()) << row.name;
        if (fragment) {
            EXPECT_EQ(ClipServices::noteTitle(*fragment), *row.title) << row.name;
        }
    }
}

TEST(ClipServices, RequestMakesAndOpensANoteOnceTheLibraryIsReady)
{
    QTemporaryDir dir;
    AppModel model(tickingStore(dir));
    int broughtToFront = 0;
    const auto toFront = [&] { ++broughtToFront; };
    const auto text = plainSelection(QStringLiteral("Meeting notes\nSecond line"));

    EXPECT_EQ(ClipServices::newNoteWithSelection(nullptr, text.get(), toFront),
              "Open TovraNotes and choose where to store your notes first.");
    EXPECT_EQ(ClipServices::newNoteWithSelection(&model, text.get(), toFront),
              "Open TovraNotes and choose where to store your notes first.")
        << "the library is still loading";
    await(model.load());
    // With the library loaded, the answer now turns on the selection: blank text and no data at
    // all are refused with the same words.
    EXPECT_EQ(ClipServices::newNoteWithSelection(&model, plainSelection(QStringLiteral(" \n")).get(), toFront),
              "There's no text to make a note of.");
    EXPECT_EQ(ClipServices::newNoteWithSelection(&model, nullptr, toFront), "There's no text to make a note of.");

    // nullopt means that there was no complaint. The test still runs events until toFront has been
    // called before it looks at the list.
    EXPECT_EQ(ClipServices::newNoteWithSelection(&model, text.get(), toFront), std::nullopt);
    awaitUntil([&] { return broughtToFront == 1; });
    ASSERT_EQ(model.noteList().items().size(), 1u);
    const QString id = model.noteList().items().front()->id();
    EXPECT_EQ(model.presentation().selectedNoteID(), id);
    // Reading the note back from the store, not from the model's list, shows that it was written.
    auto stored = model.store().notes().note(id);
    stored.waitForFinished();
    const auto [note, document] = resultOf(stored);
    EXPECT_EQ(note.title, "Meeting notes");
    EXPECT_EQ(note.notebookID, model.organization().notebooks().front().id) << "the default notebook";
    EXPECT_EQ(Blocks::flatten(document).size(), 2u);
    EXPECT_EQ(model.presentation().errorMessage(), std::nullopt);
}

TEST(ClipServices, SecondStartHandsTheRequestToTheRunningCopy)
{
    QTemporaryDir library;
    // The two sides meet through the data folder: forwardToRunning is given no path, and the inbox
    // below listens on this same one. So the variable is set before the first call.
    ScopedEnv data("TOVRANOTES_DATA_DIR", library.path().toUtf8());
    const QStringList arguments{QStringLiteral("tovranotes"), QString::fromLatin1(ClipServices::argument)};
    EXPECT_FALSE(TovraNotesApp::forwardToRunning(arguments)) << "no copy runs: this start runs it";

    QStringList received;
    URLInbox inbox([&](const QString &request) { received << request; });
    ASSERT_TRUE(inbox.listen(library.path()));
    ASSERT_TRUE(TovraNotesApp::forwardToRunning(arguments));
    // A true answer says that the request was handed over; the inbox's callback still needs events
    // to run before it is received.
    awaitUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{QString::fromLatin1(ClipServices::argument)});
}
