/*
 * Drives the commands, menus, dialogs and drops for pictures and attachments on live views, and
 * compares the resulting note, undo names, beeps and dialog calls. ResourceView builds the text
 * and hooks in a ResourceRendering, through which the commands reach CommandResources. File
 * commands go on to the dialogs set with ResourceEditing::setFileDialogs, a shared setting that
 * has to be cleared again after a test. Positions are text offsets: a picture, file or divider
 * takes one character and its paragraph end another, so after a paragraph "a" a picture sits at 2.
 */
#include "../Support/EventWait.h"
#include "../Support/ScopedEnvironment.h"
#include "CanvasFixture.h"

#include "TovraEditor/Clipboard.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/ImagePosition.h"
#include "TovraEditor/ResourceDrops.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/ResourceRendering.h"

#include <QtCore/QPromise>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <sys/stat.h>

namespace tovra::testing {
namespace {

using Kind = ResourceDisplayInfo::Kind;
using State = ResourceDisplayInfo::State;

// A provider that knows a few resources, hands out files and takes every item as a picture.
class CommandResources : public ResourceProvider {
public:
    std::map<QString, ResourceDisplayInfo> known;
    std::map<QString, QString> files;
    std::vector<QString> retried;
    std::vector<QString> copied;
    std::vector<std::vector<IncomingResource>> ingested;

    std::optional<ResourceDisplayInfo> info(const QString &id) override
    {
        const auto it = known.find(id);
        return it == known.end() ? std::nullopt : std::optional(it->second);
    }
    // A default-made future is empty and already cancelled, so no picture arrives; these tests
    // look at attributes, not pixels.
    QFuture<std::optional<QImage>> image(const QString &, int) override { return {}; }
    ResourceIngestResult ingest(const std::vector<IncomingResource> &items) override
    {
        // An item becomes a picture named after its file, whatever the type: /tmp/two.pdf gives an
        // image block with the id two.pdf. Nothing is read, so the files need not exist.
        ingested.push_back(items);
        ResourceIngestResult result;
        for (const IncomingResource &item : items)
            result.blocks.push_back(BlockKind::image(ImageAttributes{QFileInfo(item.path).fileName()}));
        return result;
    }
    std::optional<QString> fileURL(const QString &id) override
    {
        const auto it = files.find(id);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    }
    // A copy still being made, handed over when the test finishes its promise.
    QFuture<std::optional<QString>> readableFile(const QString &id) override
    {
        // An entry in making wins over files: the caller gets a future that stays open until the
        // test finishes the promise. With no entry the base class answers.
        const auto it = making.find(id);
        return it == making.end() ? ResourceProvider::readableFile(id) : it->second->future();
    }
    void retry(const QString &id) override { retried.push_back(id); }
    void copyText(const QString &id) override { copied.push_back(id); }
    // Shared, because a QPromise can't be copied and both this map and the test hold on to it. A
    // promise destroyed unfinished would cancel its future.
    std::map<QString, std::shared_ptr<QPromise<std::optional<QString>>>> making;

    // The id doubles as the file name. An empty type leaves typeIdentifier at its default instead
    // of overwriting it.
    void know(const QString &id, Kind kind, State state = State::ready, QString type = {})
    {
        ResourceDisplayInfo info;
        info.id = id;
        info.kind = kind;
        info.state = state;
        info.filename = id;
        if (!type.isEmpty())
            info.typeIdentifier = type;
        known[id] = info;
    }
};

// The dialogs answered by the test.
class AnsweredDialogs : public ResourceEditing::ResourceFileDialogs {
public:
    // The answers are given inside the call, with no event loop in between. An empty attach list
    // stands for a cancelled panel.
    QStringList attach;
    QString saveTo;
    QString suggested;
    std::vector<QString> opened;
    std::vector<QString> errors;
    void chooseFilesToAttach(QWidget *, std::function<void(const QStringList &)> done) override { done(attach); }
    void chooseSaveDestination(QWidget *, const QString &name, std::function<void(const QString &)> done) override
    {
        suggested = name;
        done(saveTo);
    }
    bool openFile(const QString &path, std::function<void(const QString &)>) override
    {
        opened.push_back(path);
        return true;
    }
    void showSaveError(QWidget *, const QString &sentence) override { errors.push_back(sentence); }
    void showOpenError(QWidget *, const QString &name, const QString &sentence) override
    {
        errors.push_back(name + QStringLiteral(": ") + sentence);
    }
};

// The real opener over the test's own xdg-open; the error it leads to is recorded.
class DesktopOpener : public AnsweredDialogs {
public:
    bool openFile(const QString &path, std::function<void(const QString &)> failed) override
    {
        // Named with its class to go past AnsweredDialogs::openFile, which would just note the
        // path. A failure still lands in errors, as showOpenError stays overridden.
        return ResourceFileDialogs::openFile(path, std::move(failed));
    }
};

// Installs the dialogs for one scope. setFileDialogs is given a bare pointer, so it is cleared in
// the destructor body, which runs before the dialogs member is destroyed.
struct DialogsInstalled {
    AnsweredDialogs dialogs;
    DialogsInstalled() { ResourceEditing::setFileDialogs(&dialogs); }
    ~DialogsInstalled() { ResourceEditing::setFileDialogs(nullptr); }
};

// With all three left out it is a plain picture: original width, read as left, not wrapped.
ImageAttributes cmdImage(std::optional<double> width = std::nullopt,
                           std::optional<ImageAttributes::Alignment> alignment = std::nullopt,
                           std::optional<ImageAttributes::Wrap> wrap = std::nullopt)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("pic");
    image.displayWidth = width;
    image.alignment = alignment;
    image.wrap = wrap;
    return image;
}

Block cmdPicture(const ImageAttributes &image = cmdImage(), std::optional<ListContext> list = std::nullopt)
{
    return atom(BlockKind::image(image), std::move(list));
}

Block cmdFile(const QString &id) { return atom(BlockKind::attachment(AttachmentAttributes{id, std::nullopt})); }

Block cmdCaption(const QString &text) { return textBlock(BlockKind::caption(), {run(text)}); }

const ImageAttributes &cmdImageAt(const TovraTextView &view, qsizetype location)
{
    // Neither lookup is checked, so location must fall in a picture's paragraph. The result is a
    // reference: read it again after an edit rather than keeping it.
    return *view.structure().block(location)->kind().imageAttributes();
}

// A view over a provider, with the rendering hook that hands the provider out.
struct ResourceView : EditorFixture {
    CommandResources provider;
    std::unique_ptr<ResourceRendering> rendering;

    TovraTextView &open(const std::vector<Block> &blocks, TextRange selection, bool withProvider = true)
    {
        // The order matters: the old view must let go of the hook before reset destroys it, and
        // the new hook is made for the new view. With withProvider false no hook is set, which is
        // how a test gets a note without a provider.
        if (view)
            view->layoutHelpers().resourceRendering = nullptr;
        rendering.reset();
        make(blocks, selection);
        if (withProvider) {
            rendering = std::make_unique<ResourceRendering>(&provider, view.get());
            view->layoutHelpers().resourceRendering = rendering.get();
        }
        return *view;
    }
    // The view belongs to the base class and so outlives rendering; clearing the hook first keeps
    // it from pointing at a destroyed object.
    ~ResourceView()
    {
        if (view)
            view->layoutHelpers().resourceRendering = nullptr;
    }
    // represented stands for the value a menu item carries, such as the width 400 or the alignment
    // left, both as text.
    void run(EditorCommand command, std::optional<QString> represented = std::nullopt)
    {
        EditorCommands::run(*view, command, CommandSender::menuItem(0, std::move(represented)));
        settle();
    }
};

std::vector<QString> cmdMenuTitles(const QMenu &menu)
{
    std::vector<QString> out;
    for (QAction *a : menu.actions())
        out.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QAction *cmdMenuItem(const QMenu &menu, const QString &title)
{
    // Searches depth first, so an entry in a submenu is found without naming the submenu: Medium
    // is reached through Size. A null result is how the tests show that an entry isn't offered.
    for (QAction *a : menu.actions()) {
        if (a->text() == title)
            return a;
        if (a->menu())
            if (QAction *inner = cmdMenuItem(*a->menu(), title))
                return inner;
    }
    return nullptr;
}

TEST(ImagePositions, ReadAndApplyKeepTheOtherAttributes)
{
    using A = ImageAttributes::Alignment;
    using W = ImageAttributes::Wrap;
    // A wrap decides over an alignment: centre with a left wrap reads as wrapLeft. With neither
    // set the position is left.
    const struct {
        std::optional<A> alignment;
        std::optional<W> wrap;
        ImagePosition::Value read;
    } reads[] = {
        {std::nullopt, std::nullopt, ImagePosition::left}, {A::left, std::nullopt, ImagePosition::left},
        {A::center, std::nullopt, ImagePosition::center},   {A::right, std::nullopt, ImagePosition::right},
        {A::center, W::left, ImagePosition::wrapLeft},      {std::nullopt, W::right, ImagePosition::wrapRight},
    };
    for (const auto &r : reads)
        EXPECT_EQ(ImagePosition(cmdImage(std::nullopt, r.alignment, r.wrap)).value(), r.read);

    ImageAttributes image = cmdImage(320, A::center, std::nullopt);
    image.alt = QStringLiteral("Harbour");
    image.signature = true;
    // Applying a position and reading it must give the value back, and so must turning it into its
    // command and back. Alt text, width and signature are set beforehand, so that a position which
    // reset them would be caught.
    for (const auto value : ImagePosition::allCases) {
        ImageAttributes changed = image;
        ImagePosition(value).apply(changed);
        EXPECT_EQ(ImagePosition(changed).value(), value);
        EXPECT_EQ(changed.alt, image.alt);
        EXPECT_EQ(changed.displayWidth, image.displayWidth);
        EXPECT_TRUE(changed.signature);
        EXPECT_EQ(ImagePosition::forCommand(ImagePosition(value).action())->value(), value);
    }
    ImageAttributes left = image;
    ImagePosition(ImagePosition::left).apply(left);
    EXPECT_FALSE(left.alignment) << "left stores no alignment";
    EXPECT_EQ(ImagePosition(ImagePosition::wrapRight).title(), "Wrap Text, Image Right");
    EXPECT_FALSE(ImagePosition::forCommand(EditorCommand::copy));
}

TEST(AttachmentMenu, PositionsAndSizesAsTheyAreCheckedAndChanged)
{
    ResourceView f;
    // The a and its paragraph end fill 0 and 1, so the picture is the one character at 2.
    TovraTextView &view = f.open({para("a"), cmdPicture(), para("b")}, TextRange(2, 1));
    auto menu = ResourceEditing::resourceMenu(view);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Attachment");
    EXPECT_EQ(cmdMenuTitles(*menu), (std::vector<QString>{"Open Attachment", "Save As…", "Copy", "-", "Size", "Position",
                                                   "Add Caption", "Show as Attachment", "-", "Delete"}));
    EXPECT_TRUE(cmdMenuItem(*menu, "Left")->isChecked()) << "no alignment reads as left";
    EXPECT_TRUE(cmdMenuItem(*menu, "Original")->isChecked());
    EXPECT_FALSE(cmdMenuItem(*menu, "Medium")->isChecked());
    // Medium carries its width as data, the same 400 that the width command is given further down.
    EXPECT_EQ(cmdMenuItem(*menu, "Medium")->data().toDouble(), 400);
    EXPECT_EQ(cmdMenuItem(*menu, "Medium")->objectName(), "tovraSetImageWidth:");

    cmdMenuItem(*menu, "Left")->trigger();
    f.settle();
    EXPECT_FALSE(view.undoManager().canUndo()) << "left on a left picture is no step";

    f.run(EditorCommand::tovraImagePositionCenter);
    EXPECT_EQ(cmdImageAt(view, 2).alignment, ImageAttributes::Alignment::center);
    EXPECT_EQ(f.undoName(), "Image Position");
    EXPECT_EQ(view.selection().selectedRange(), TextRange(2, 1));
    f.run(EditorCommand::tovraSetImageAlignment, QStringLiteral("left"));
    EXPECT_FALSE(cmdImageAt(view, 2).alignment) << "center then left stores none";

    // Alignment and wrap exclude each other: the wrap after centre removes the alignment, and
    // right after that removes the wrap.
    f.run(EditorCommand::tovraImagePositionCenter);
    f.run(EditorCommand::tovraImageWrapRight);
    EXPECT_FALSE(cmdImageAt(view, 2).alignment) << "a wrap clears the alignment";
    EXPECT_EQ(cmdImageAt(view, 2).wrap, ImageAttributes::Wrap::right);
    EXPECT_TRUE(EditorCommands::validate(view, EditorCommand::tovraImageWrapRight, CommandSender::menuItem()).checked);
    f.run(EditorCommand::tovraImagePositionRight);
    EXPECT_FALSE(cmdImageAt(view, 2).wrap) << "right clears a wrap";
    EXPECT_EQ(cmdImageAt(view, 2).alignment, ImageAttributes::Alignment::right);

    // 300 is none of the offered sizes, so its empty name matches no item and all four must be
    // unchecked. No value at all goes back to Original.
    for (const auto &[value, checked] : {std::pair{std::optional<QString>("400"), "Medium"},
                                         std::pair{std::optional<QString>("300"), ""},
                                         std::pair{std::optional<QString>(), "Original"}}) {
        f.run(EditorCommand::tovraSetImageWidth, value);
        EXPECT_EQ(cmdImageAt(view, 2).displayWidth, value ? std::optional(value->toDouble()) : std::nullopt);
        EXPECT_EQ(f.undoName(), "Image Size");
        menu = ResourceEditing::resourceMenu(view);
        for (const char *size : {"Small", "Medium", "Large", "Original"})
            EXPECT_EQ(cmdMenuItem(*menu, size)->isChecked(), QLatin1String(size) == QLatin1String(checked))
                << size << " at " << value.value_or("none").toStdString();
    }
    f.settle();
    // The rounds set 400, 300 and none, so a single undo lands on 300; had the changes been
    // joined, it would go further back.
    view.undo();
    EXPECT_EQ(cmdImageAt(view, 2).displayWidth, 300) << "each change is its own step";
}

TEST(AttachmentMenu, CaptionsCardsDividersAndTheProviderCommands)
{
    ResourceView f;
    ImageAttributes image = cmdImage(400, ImageAttributes::Alignment::right);
    image.alt = QStringLiteral("Harbour");
    image.signature = true;
    TovraTextView &view = f.open({cmdPicture(image), cmdCaption("Cap"), para("x")}, TextRange(0, 1));
    const QString before = f.dump();
    // Wrapping is refused in two places: validate turns the item off, and the command itself, when
    // run all the same, beeps and leaves the picture alone.
    EXPECT_FALSE(EditorCommands::validate(view, EditorCommand::tovraImageWrapLeft, CommandSender::menuItem()).enabled);
    f.run(EditorCommand::tovraImageWrapLeft);
    EXPECT_EQ(f.host.beeps, 1) << "a captioned picture does not wrap";
    EXPECT_EQ(cmdImageAt(view, 0), image);
    EXPECT_TRUE(cmdMenuItem(*ResourceEditing::resourceMenu(view), "Remove Caption"));

    // The dump shows kinds and text but no widths, which is why it can equal the earlier one
    // although the width is now 240.
    f.run(EditorCommand::tovraSetImageWidth, QStringLiteral("240"));
    EXPECT_EQ(f.dump(), before) << "the caption stays a caption";
    EXPECT_EQ(cmdImageAt(view, 0).displayWidth, 240);

    // The first toggle turns the picture into a file card and leaves its caption in place. The
    // second turns it back with the attributes it had, so they must survive its time as a card;
    // expected differs from the start in nothing but the width changed above.
    f.run(EditorCommand::tovraToggleResourceDisplay);
    EXPECT_EQ(f.dump(), "file: \\O | cap: Cap | p: x");
    EXPECT_EQ(f.undoName(), "Change Display");
    f.run(EditorCommand::tovraToggleResourceDisplay);
    ImageAttributes expected = image;
    expected.displayWidth = 240;
    EXPECT_EQ(cmdImageAt(view, 0), expected) << "width, position, alt text and signature come back";

    // A card that never was a picture here, offered as a picture only for picture content.
    f.provider.know(QStringLiteral("doc.pdf"), Kind::pdf);
    f.provider.know(QStringLiteral("shot"), Kind::image, State::failed);
    // The new blocks put the files at 0 and 2, the divider at 4 and x at 6. From here on the test
    // goes through f.view, as the earlier reference was taken before this open.
    f.open({cmdFile("doc.pdf"), cmdFile("shot"), atom(BlockKind::divider()), para("x")}, TextRange(0, 1));
    auto menu = ResourceEditing::resourceMenu(*f.view);
    // A PDF card has no size, position, caption or image entry, which leaves two separators side
    // by side.
    EXPECT_EQ(cmdMenuTitles(*menu), (std::vector<QString>{"Open Attachment", "Save As…", "Copy", "Copy Text", "-", "-",
                                                          "Delete"}))
        << "no Sign PDF… without a signature provider";
    cmdMenuItem(*menu, "Copy Text")->trigger();
    EXPECT_EQ(f.provider.copied, std::vector<QString>{"doc.pdf"});
    f.view->selection().setSelectedRange(TextRange(2, 1));
    menu = ResourceEditing::resourceMenu(*f.view);
    EXPECT_TRUE(cmdMenuItem(*menu, "Retry Import"));
    EXPECT_FALSE(cmdMenuItem(*menu, "Copy Text")) << "a failed import";
    cmdMenuItem(*menu, "Retry Import")->trigger();
    EXPECT_EQ(f.provider.retried, std::vector<QString>{"shot"});
    // This card has no earlier picture attributes to bring back, so the new picture has its id and
    // nothing else, unlike the toggle above.
    cmdMenuItem(*menu, "Show as Image")->trigger();
    f.settle();
    EXPECT_EQ(cmdImageAt(*f.view, 2), ImageAttributes{QStringLiteral("shot")});

    f.view->selection().setSelectedRange(TextRange(4, 1));
    menu = ResourceEditing::resourceMenu(*f.view);
    EXPECT_EQ(cmdMenuTitles(*menu), (std::vector<QString>{"Copy", "Delete"}));
    // Deleting the divider leaves an empty paragraph in its place, so x moves from 6 to 5 and 6
    // becomes the caret position behind it.
    cmdMenuItem(*menu, "Delete")->trigger();
    f.settle();
    EXPECT_EQ(f.dump(), "file: \\O | img: \\O | p:  | p: x");
    EXPECT_EQ(f.undoName(), "Delete");

    f.view->selection().setSelectedRange(TextRange(6, 0));
    EXPECT_FALSE(ResourceEditing::resourceMenu(*f.view)) << "nothing selected";
}

TEST(AttachmentMenu, AsShown)
{
    CanvasFixture c;
    c.make({para("A picture:"), cmdPicture(cmdImage(400)), para("after")});
    CommandResources provider;
    provider.know(QStringLiteral("pic"), Kind::image);
    ResourceRendering rendering(&provider, c.view.get());
    c.view->layoutHelpers().resourceRendering = &rendering;
    // The ten characters of the first paragraph and its end put the picture at 11.
    c.view->selection().setSelectedRange(TextRange(11, 1));
    auto menu = ResourceEditing::resourceMenu(*c.view);
    ASSERT_TRUE(menu);
    menu->popup(c.canvas->mapToGlobal(QPoint(60, 60)));
    menu->activateWindow();
    c.settle();
    const QImage shot = menu->grab().toImage();
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("attachment-menu.png"), {menu.get()}));
    EXPECT_GT(shot.height(), 150);
    menu->close();
    // rendering is declared after c and so destroyed before it; the view must drop the pointer
    // here.
    c.view->layoutHelpers().resourceRendering = nullptr;
}

TEST(AttachmentFiles, AttachingOpeningAndTheirBeeps)
{
    DialogsInstalled installed;
    ResourceView f;
    // The caret is behind abc, so the pictures go in at 4, 6 and 8, ahead of the divider that was
    // at 4.
    TovraTextView &view = f.open({para("abc"), atom(BlockKind::divider()), cmdFile("report")}, TextRange(3, 0));
    installed.dialogs.attach = {QStringLiteral("/tmp/one.png"), QStringLiteral("/tmp/two.pdf"),
                                QStringLiteral("/tmp/three.txt")};
    f.run(EditorCommand::tovraAttachFile);
    EXPECT_EQ(f.dump(), "p: abc | img: \\O | img: \\O | img: \\O | div: \\O | file: \\O");
    EXPECT_EQ(cmdImageAt(view, 4).resourceID, "one.png");
    EXPECT_EQ(cmdImageAt(view, 8).resourceID, "three.txt");
    EXPECT_EQ(f.undoName(), "Attach File");
    view.undo();
    f.settle();
    EXPECT_EQ(f.dump(), "p: abc | div: \\O | file: \\O") << "one step";

    installed.dialogs.attach.clear();
    f.run(EditorCommand::tovraAttachFile);
    EXPECT_EQ(f.dump(), "p: abc | div: \\O | file: \\O") << "cancelled";

    // With a path in files and nothing in making, there is no copy to wait for and the file has
    // been opened by the time run returns.
    f.provider.files[QStringLiteral("report")] = QStringLiteral("/copies/report.pdf");
    view.selection().setSelectedRange(TextRange(6, 1));
    f.run(EditorCommand::tovraQuickLook);
    EXPECT_EQ(installed.dialogs.opened, std::vector<QString>{"/copies/report.pdf"});
    EXPECT_EQ(f.host.beeps, 0);

    view.selection().setSelectedRange(TextRange(4, 1));
    f.run(EditorCommand::tovraQuickLook);
    EXPECT_EQ(f.host.beeps, 1) << "a divider";
    // The host is the fixture's and its count runs on over a new open, so the beep below is the
    // second.
    f.open({cmdFile("report"), para("x")}, TextRange(0, 1), false);
    f.run(EditorCommand::tovraQuickLook);
    EXPECT_EQ(f.host.beeps, 2) << "no provider";
    EXPECT_EQ(installed.dialogs.opened.size(), 1u);

    // The provider gone while the rendering stays: the file commands are off.
    f.open({cmdFile("report"), para("x")}, TextRange(0, 1));
    for (EditorCommand command : {EditorCommand::tovraQuickLook, EditorCommand::tovraSaveResourceAs,
                                  EditorCommand::tovraAttachFile})
        EXPECT_TRUE(EditorCommands::validate(*f.view, command, CommandSender::menuItem()).enabled)
            << selectorName(command).toStdString();
    f.rendering->setProvider(nullptr);
    for (EditorCommand command : {EditorCommand::tovraQuickLook, EditorCommand::tovraSaveResourceAs,
                                  EditorCommand::tovraAttachFile})
        EXPECT_FALSE(EditorCommands::validate(*f.view, command, CommandSender::menuItem()).enabled)
            << selectorName(command).toStdString();
}

// A readable copy the provider still makes (a sealed library's, decrypted off the window thread):
// Open Attachment and Save As, as the menu sends them, wait for it; one that can't be made beeps.
TEST(AttachmentFiles, OpenAndSaveAsWaitForACopyStillBeingMade)
{
    DialogsInstalled installed;
    ResourceView f;
    f.open({cmdFile("report"), para("x")}, TextRange(0, 1));
    const auto making = [&] {
        // A started promise without a result gives the command a future it has to wait on. A new
        // call replaces the entry for report, so the commands below wait on separate copies.
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        f.provider.making[QStringLiteral("report")] = promise;
        return promise;
    };
    // Finished on the window thread: what waits for it there runs as it finishes.
    const auto finish = [&](QPromise<std::optional<QString>> &promise, std::optional<QString> file) {
        // The result goes in before finish, because what waits for the future runs on finish and
        // reads it.
        promise.addResult(file);
        promise.finish();
    };

    auto opening = making();
    f.run(EditorCommand::tovraQuickLook);
    EXPECT_TRUE(installed.dialogs.opened.empty()) << "nothing opens before the copy is there";
    EXPECT_EQ(f.host.beeps, 0);
    finish(*opening, QStringLiteral("/copies/report.pdf"));
    EXPECT_EQ(installed.dialogs.opened, std::vector<QString>{"/copies/report.pdf"});

    auto failing = making();
    f.run(EditorCommand::tovraQuickLook);
    finish(*failing, std::nullopt);
    EXPECT_EQ(f.host.beeps, 1) << "no copy could be made";
    EXPECT_EQ(installed.dialogs.opened.size(), 1u);

    auto saving = making();
    f.run(EditorCommand::tovraSaveResourceAs);
    EXPECT_TRUE(installed.dialogs.suggested.isEmpty()) << "no panel before the copy is there";
    finish(*saving, QStringLiteral("/copies/report.pdf"));
    // The suggested name comes from the copy's path, report.pdf, and not from the resource id
    // report.
    EXPECT_EQ(installed.dialogs.suggested, QStringLiteral("report.pdf"));
}

// Open Attachment from the card's menu hands the file to the desktop's opener; when it says no
// program took the file, the user is told why instead of nothing happening.
TEST(AttachmentFiles, OpenAttachmentSaysWhyTheDesktopCouldntOpenIt)
{
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("args"));
    test::ScopedEnvironment env;
    // PATH holds just the temporary folder, so the script written below is the xdg-open that is
    // found. That is also why the script calls mv by its full path.
    env.set("PATH", bin.path().toUtf8());
    DesktopOpener dialogs;
    ResourceEditing::setFileDialogs(&dialogs);
    struct Case {
        int exit;
        QString error;
    };
    const QString none = QStringLiteral("report.pdf: No program on this computer opens this kind of file.");
    // Exit codes 3 and 4 are both told as no program for this kind of file, 1 as an error of the
    // opener, and 0 brings no message.
    for (const Case &c : {Case{3, none}, Case{4, none},
                          Case{1, QStringLiteral("report.pdf: The desktop's opener stopped with an error.")},
                          Case{0, QString()}}) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        // Each round overwrites the script with its own exit code. In the text %1 is the record's
        // path and %2 the code, and printf stores the argument without a newline so that it can be
        // compared exactly.
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written whole and renamed into place: the wait below sees the file only once it is complete.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && /bin/mv '%1.part' '%1'\nexit %2\n")
                         .arg(record)
                         .arg(c.exit)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The last round's record would otherwise end the wait below before the new script had
        // run.
        QFile::remove(record);
        dialogs.errors.clear();

        ResourceView f;
        f.provider.files[QStringLiteral("report")] = bin.filePath(QStringLiteral("report.pdf"));
        TovraTextView &view = f.open({cmdFile("report"), para("x")}, TextRange(0, 1));
        auto menu = ResourceEditing::resourceMenu(view);
        ASSERT_TRUE(menu);
        cmdMenuItem(*menu, QStringLiteral("Open Attachment"))->trigger();
        // The script writes its record before it exits, so for a failing code the error has to be
        // awaited too. With 0 no error is due and the record is all there is to wait for.
        test::awaitUntil([&] { return QFile::exists(record) && (c.exit == 0 || !dialogs.errors.empty()); });
        f.settle();
        QFile args(record);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        // The opener is handed a file URL, not the plain path.
        EXPECT_EQ(QString::fromUtf8(args.readAll()), QUrl::fromLocalFile(bin.filePath(QStringLiteral("report.pdf"))).toString())
            << c.exit;
        EXPECT_EQ(dialogs.errors, c.error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.error}) << c.exit;
        EXPECT_EQ(f.host.beeps, 0) << c.exit;
    }
    // dialogs lives in this function, so the pointer to it is taken back before it goes.
    ResourceEditing::setFileDialogs(nullptr);
}

TEST(AttachmentFiles, CtrlYIsOpenAttachmentNotRedo)
{
    CanvasFixture c;
    c.make({para("ab")});
    c.view->selection().setSelectedRange(TextRange(2, 0));
    // The typed x is undone to leave a step that a redo could bring back; without it the check for
    // no redo would prove nothing.
    c.type(QStringLiteral("x"));
    c.settle();
    c.view->undo();
    c.settle();
    EXPECT_EQ(c.dump(), "p: ab");
    // Qt sends ShortcutOverride first, to ask whether the focused widget wants the key for itself.
    // Left unaccepted, the key can go to the window's shortcuts.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Y, Qt::ControlModifier);
    QCoreApplication::sendEvent(c.canvas.get(), &override);
    EXPECT_FALSE(override.isAccepted()) << "the window's Open Attachment gets it";
    c.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(c.dump(), "p: ab") << "no redo";
    // Redo works under this key, which shows that the step was there when Ctrl+Y left the text
    // alone.
    c.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c.dump(), "p: abx");
}

QString cmdReadAll(const QString &path)
{
    QFile file(path);
    // A file that can't be opened gives a marker text and so differs from an empty file.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

void cmdWriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE leaves this helper but not the calling test, and it needs a function that
    // returns void. The bytes can be read after the return, because the QFile closes as it goes
    // out of scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList cmdLeftovers(const QString &folder)
{
    // Matches .part anywhere in the name and lists hidden files too, so a temporary copy with a
    // leading dot counts as well.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".part"));
}

TEST(AttachmentFiles, SaveCopiesSafelyBesideTheDestination)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("store/photo.png"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("store"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    cmdWriteFile(source, "picture bytes");
    ::chmod(QFile::encodeName(source).constData(), 0600);

    EXPECT_EQ(ResourceEditing::saveCopy(source, source), std::nullopt) << "the same file is left alone";
    EXPECT_EQ(cmdReadAll(source), "picture bytes");
    const QString link = dir.filePath(QStringLiteral("out/link.png"));
    ASSERT_TRUE(QFile::link(source, link));
    // Saving over a link to the source counts as saving over the source. Had a copy been renamed
    // into place, the link would have become a plain file.
    EXPECT_EQ(ResourceEditing::saveCopy(source, link), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "same device and inode through the link: nothing done";

    // The copy gets the usual rights of a new file, 0666 less the umask, and not the source's
    // 0600: 0022 gives 0644 and 0077 gives 0600.
    for (const auto &[mask, mode] : {std::pair{0022, 0644}, std::pair{0077, 0600}}) {
        // The umask belongs to the whole process, so it is put back straight after the copy,
        // before an assertion can leave the test.
        const mode_t previous = ::umask(mode_t(mask));
        const QString to = dir.filePath(QStringLiteral("out/copy-%1.png").arg(mode, 0, 8));
        EXPECT_EQ(ResourceEditing::saveCopy(source, to), std::nullopt);
        ::umask(previous);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(to).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode_t(mode)) << "umask " << mask;
        EXPECT_EQ(cmdReadAll(to), "picture bytes");
    }

    const QString existing = dir.filePath(QStringLiteral("out/existing.png"));
    cmdWriteFile(existing, "old");
    EXPECT_EQ(ResourceEditing::saveCopy(source, existing), std::nullopt);
    EXPECT_EQ(cmdReadAll(existing), "picture bytes") << "replaced";

    // A folder in the way: the rename fails, the folder stays, nothing is left behind.
    const QString folder = dir.filePath(QStringLiteral("out/taken"));
    // The folder has something in it, so that a save which cleared it to make room would be
    // noticed.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    const auto failed = ResourceEditing::saveCopy(source, folder);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->endsWith(QLatin1Char('.')));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(ResourceEditing::saveCopy(dir.filePath(QStringLiteral("missing")), existing));
    EXPECT_EQ(cmdReadAll(existing), "picture bytes") << "a failed copy leaves the destination";
    EXPECT_TRUE(cmdLeftovers(dir.filePath(QStringLiteral("out"))).isEmpty());
}

TEST(AttachmentFiles, SaveAsAsksForTheDestinationAndReportsFailures)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("report.pdf"));
    cmdWriteFile(source, "pdf");
    DialogsInstalled installed;
    ResourceView f;
    TovraTextView &view = f.open({cmdFile("report"), para("x")}, TextRange(0, 1));
    f.provider.files[QStringLiteral("report")] = source;
    // The copy is made off the window thread: wait for what it leaves.
    const auto waitFor = [](const std::function<bool()> &done,
                            std::source_location where = std::source_location::current()) {
        // The caller's location is passed on so that a wait that fails can be told by its own line
        // and not by this lambda's.
        tovra::test::awaitUntil(done, 60000, where);
    };
    installed.dialogs.saveTo = dir.filePath(QStringLiteral("saved.pdf"));
    f.run(EditorCommand::tovraSaveResourceAs);
    EXPECT_EQ(installed.dialogs.suggested, "report.pdf");
    // The copy is renamed into place, so once the name exists its content is whole and can be
    // compared at once.
    waitFor([&] { return QFileInfo::exists(installed.dialogs.saveTo); });
    EXPECT_EQ(cmdReadAll(installed.dialogs.saveTo), "pdf");
    EXPECT_TRUE(installed.dialogs.errors.empty());

    // The missing folder isn't created; the system's reason reaches the user as a sentence.
    installed.dialogs.saveTo = dir.filePath(QStringLiteral("no-such-folder/saved.pdf"));
    f.run(EditorCommand::tovraSaveResourceAs);
    // The copy may have failed before the command returned (a loaded machine); either way it is said once.
    waitFor([&] { return !installed.dialogs.errors.empty(); });
    EXPECT_EQ(installed.dialogs.errors, std::vector<QString>{"No such file or directory."});

    // Cleared so that an empty value proves the panel wasn't asked for. Position 2 is the caret
    // before x, past the file.
    installed.dialogs.suggested.clear();
    view.selection().setSelectedRange(TextRange(2, 0));
    f.run(EditorCommand::tovraSaveResourceAs);
    EXPECT_TRUE(installed.dialogs.suggested.isEmpty()) << "nothing selected, nothing asked";
}

// Paragraphs 20 points high from y 0, in a column at x 32 and 600 wide.
class RowsHost : public FakeHost {
public:
    // Must be set before paragraphFrameAt is called with a y of 0 or more, and must follow the
    // view when that is replaced, as openRows does.
    const TovraTextView *view = nullptr;
    std::optional<ParagraphFrame> paragraphFrameAt(double y) const override
    {
        if (y < 0)
            return std::nullopt;
        const auto paragraphs = view->structure().paragraphs(TextRange(0, view->length()));
        // y 55 gives 55 / 20 = 2, the third paragraph. y 500 gives 25 and is held to the last one,
        // so a point below the text still finds a paragraph. Taking one off the count needs at
        // least one paragraph.
        const std::size_t index = std::min(std::size_t(y / 20), paragraphs.size() - 1);
        return ParagraphFrame{paragraphs[index].full(), index * 20.0, index * 20.0 + 20};
    }
};

struct DropView : ResourceView {
    RowsHost rows;
    TovraTextView &openRows(const std::vector<Block> &blocks, TextRange selection = TextRange())
    {
        open(blocks, selection);
        // Set after open, because open may put another view in place, and that view has to be
        // given this host again.
        rows.view = view.get();
        view->setHost(&rows);
        return *view;
    }
    // The column's left edge plus a share of its width: 0.5 gives 32 + 300 = 332.
    double xAt(double fraction) const { return 32 + 600 * fraction; }
};

TEST(AttachmentDrops, TargetsPositionsAndOutlines)
{
    DropView f;
    TovraTextView &view = f.openRows({para("a"), cmdPicture(), para("b")});
    using T = ResourceDrops::Target;
    // The half of the row decides. y 5 is in the upper half of the first row, so the drop goes
    // before it at 0; y 15 is in the lower half and goes behind it, to text position 2 at height
    // 20. Above the text there is no paragraph and so no target.
    EXPECT_EQ(ResourceDrops::blockDropTarget(view, QPointF(50, 5)), (T{0, 0}));
    EXPECT_EQ(ResourceDrops::blockDropTarget(view, QPointF(50, 15)), (T{2, 20}));
    EXPECT_EQ(ResourceDrops::blockDropTarget(view, QPointF(50, 55)), (T{6, 60}));
    EXPECT_EQ(ResourceDrops::blockDropTarget(view, QPointF(50, 500)), (T{6, 60})) << "below the text";
    EXPECT_FALSE(ResourceDrops::blockDropTarget(view, QPointF(50, -3)));

    const ImageAttributes flowing = cmdImage();
    const ImageAttributes wrapped = cmdImage(std::nullopt, std::nullopt, ImageAttributes::Wrap::right);
    // The sideways place picks the position. A wrapped picture stays wrapped and takes one of two
    // sides, with 0.4 still left and 0.6 already right, while a flowing one can also be centred.
    const struct {
        double at;
        const ImageAttributes &image;
        ImagePosition::Value position;
    } rows[] = {
        {0.2, flowing, ImagePosition::left},     {0.5, flowing, ImagePosition::center},
        {0.9, flowing, ImagePosition::right},    {0.4, wrapped, ImagePosition::wrapLeft},
        {0.6, wrapped, ImagePosition::wrapRight}, {0.05, wrapped, ImagePosition::wrapLeft},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ResourceDrops::dropPosition(view, f.xAt(r.at), r.image).value(), r.position) << r.at;

    const QSizeF size(200, 100);
    // The outline keeps 5 points from the column's edges and 4 below the line: left is 32 + 5 =
    // 37, right is 632 - 5 - 200 = 427, and centre is 32 + (600 - 200) / 2 = 232.
    EXPECT_EQ(ResourceDrops::dropOutline(view, size, 40, ImagePosition::left), QRectF(37, 44, 200, 100));
    EXPECT_EQ(ResourceDrops::dropOutline(view, size, 40, ImagePosition::center), QRectF(232, 44, 200, 100));
    EXPECT_EQ(ResourceDrops::dropOutline(view, size, 40, ImagePosition::wrapRight), QRectF(427, 44, 200, 100));
}

TEST(AttachmentDrops, MovesAsOneStepKeepingCaptionsAndLists)
{
    DropView f;
    const ListLevel bullets = level(ListKind::bullet(), "B1");
    TovraTextView &view = f.openRows({para("a"), cmdPicture(), cmdCaption("Cap"), para("b"), para("c")});
    const QString before = f.dump();

    // Onto its own boundaries: only the position.
    EXPECT_FALSE(ResourceDrops::dropMovingImage(view, 2, QPointF(f.xAt(0.1), 15))) << "same place, same position";
    EXPECT_TRUE(ResourceDrops::dropMovingImage(view, 2, QPointF(f.xAt(0.9), 25)));
    EXPECT_EQ(f.dump(), before);
    EXPECT_EQ(cmdImageAt(view, 2).alignment, ImageAttributes::Alignment::right);
    EXPECT_EQ(f.undoName(), "Image Position");

    // Below "b": the caption stays behind, the picture keeps the dropped position.
    EXPECT_TRUE(ResourceDrops::dropMovingImage(view, 2, QPointF(f.xAt(0.5), 75)));
    EXPECT_EQ(f.dump(), "p: a | cap: Cap | p: b | img: \\O | p: c");
    EXPECT_EQ(f.undoName(), "Move Image");
    EXPECT_EQ(view.selection().selectedRange(), TextRange(8, 1));
    EXPECT_EQ(cmdImageAt(view, 8).alignment, ImageAttributes::Alignment::center);
    f.settle();
    view.undo();
    f.settle();
    EXPECT_EQ(f.dump(), before) << "one undo restores all";

    // The last paragraph moved up leaves an empty last paragraph.
    f.openRows({para("a"), para("b"), cmdFile("f")});
    EXPECT_TRUE(ResourceDrops::moveResource(*f.view, 4, 0, std::nullopt));
    EXPECT_EQ(f.dump(), "file: \\O | p: a | p: b | p: ");
    EXPECT_EQ(f.undoName(), "Move Attachment");
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(0, 1));

    // A file dropped into a bulleted list continues the item above.
    f.openRows({cmdFile("f"), para("one", at({bullets})), para("two", at({bullets})), para("x")});
    // 6 is the start of two: the file takes 2 characters, and one with its paragraph end 4. In the
    // dump b1+ is the paragraph that goes on with the item above, so two keeps its own bullet.
    EXPECT_TRUE(ResourceDrops::moveResource(*f.view, 0, 6, std::nullopt));
    EXPECT_EQ(f.dump(), "p b1: one | file b1+: \\O | p b1: two | p: x");
}

TEST(AttachmentDrops, ARefusedMoveChangesNothing)
{
    DropView f;
    TovraTextView &view = f.openRows({para("a"), cmdFile("f"), para("b")});
    const QString before = f.dump();
    // The file and its paragraph end fill 2 and 3, so 2 and 4 are its own edges and a move to
    // either would put it back where it is.
    EXPECT_FALSE(ResourceDrops::moveResource(view, 2, 2, std::nullopt)) << "its own start";
    EXPECT_FALSE(ResourceDrops::moveResource(view, 2, 4, std::nullopt)) << "its own end";
    EXPECT_FALSE(ResourceDrops::moveResource(view, 2, 99, std::nullopt)) << "beyond the text";
    // Moving to 0 would be a real change, so this refusal comes from the read-only state.
    view.setEditable(false);
    EXPECT_FALSE(ResourceDrops::moveResource(view, 2, 0, std::nullopt));
    EXPECT_EQ(f.dump(), before);
    EXPECT_FALSE(view.undoManager().canUndo());
}

TEST(AttachmentDrops, ADragCarriesTheFragmentAndTheFile)
{
    ResourceView f;
    TovraTextView &view = f.open({para("a"), cmdFile("report")}, TextRange());
    f.provider.files[QStringLiteral("report")] = QStringLiteral("/copies/report.pdf");
    // The drag holds two forms: the file's URL, which other programs can take, and the editor's
    // own fragment.
    const auto data = ResourceDrops::dragData(view, 2);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/copies/report.pdf"))});
    EXPECT_TRUE(data->hasFormat(Clipboard::fragmentType()));
    EXPECT_FALSE(ResourceDrops::dragData(view, 0)) << "not an attachment";
    // The size is in points and the last argument is the scale, so 120 by 40 at 2 makes 240 by 80
    // pixels.
    const QPixmap picture = ResourceDrops::dragPicture(view, view.structure().block(2)->kind(), QSizeF(120, 40), 2);
    EXPECT_EQ(picture.size(), QSize(240, 80));
}

} // namespace
} // namespace tovra::testing
