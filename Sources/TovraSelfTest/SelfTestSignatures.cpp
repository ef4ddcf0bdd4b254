/*
 * Takes the signature feature through one continuous run: a signature is captured from a photo,
 * deleted and restored in Settings, inserted in a note, placed on a PDF, and a signed copy is
 * saved beside the original; a password-protected PDF must then be refused. The stages build on
 * each other, because the signature saved in the first is used by the later ones and the note's
 * blocks are counted and searched as they grow. Windows, editor and session are held through
 * QPointer and checked again after waits, since they can disappear meanwhile. Pictures are taken
 * only when a snapshot folder is set, while the checks run either way.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFixtures.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Services/PDFSigningSession.h"
#include "TovraNotes/Services/SignatureCapture.h"
#include "TovraNotes/Services/SignatureService.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Views/Signatures/SignPDFView.h"
#include "TovraNotes/Views/Signatures/SignatureCaptureView.h"
#include "TovraNotes/Views/Signatures/SignatureSettingsView.h"
#include "TovraCore/Blocks.h"
#include "TovraFoundation/ID.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/SignatureEditing.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraText/TextUndo.h"
#include "TovraVim/VimEngine.h"

#include <QtCore/QPointer>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <poppler-qt6.h>

namespace tovra::SelfTest {

namespace {

// Text for failure messages. The switch has no default, so compilers can warn when a new case is
// added; the return after it covers values outside the enum.
QString caseName(InkError::Failure failure)
{
    switch (failure) {
    case InkError::Failure::noInk: return QStringLiteral("noInk");
    case InkError::Failure::allInk: return QStringLiteral("allInk");
    case InkError::Failure::lowContrast: return QStringLiteral("lowContrast");
    }
    return QStringLiteral("unknown");
}

// A failed stage also names its reason, so a page without ink reads "failed(noInk)".
QString caseName(const SignatureCaptureModel::Stage &stage)
{
    using Kind = SignatureCaptureModel::Stage::Kind;
    switch (stage.kind) {
    case Kind::failed: return QStringLiteral("failed(") + caseName(stage.failure) + QLatin1Char(')');
    case Kind::source: return QStringLiteral("source");
    case Kind::loading: return QStringLiteral("loading");
    case Kind::crop: return QStringLiteral("crop");
    case Kind::extracting: return QStringLiteral("extracting");
    case Kind::preview: return QStringLiteral("preview");
    case Kind::saving: return QStringLiteral("saving");
    }
    return QStringLiteral("unknown");
}

// One decimal place each: 12.34 and 5 give "(12.3, 5.0)".
QString pointText(const PerspectiveCrop::Point &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x, 0, 'f', 1).arg(p.y, 0, 'f', 1);
}

QString quadText(const PerspectiveCrop::Quad &q)
{
    return QStringLiteral("topLeft ") + pointText(q.topLeft) + QStringLiteral(", topRight ") + pointText(q.topRight)
           + QStringLiteral(", bottomRight ") + pointText(q.bottomRight) + QStringLiteral(", bottomLeft ")
           + pointText(q.bottomLeft);
}

// The order matters to the checks below: heading, the tenant's line, the PDF card, and a last
// block left at its defaults. A signature inserted after the line must end up at index 2 and push
// the card to index 3. The line's text has to match the string signaturesFlow searches for, and
// the file name decides the expected name of the signed copy.
std::vector<Block> leaseBlocks(const QString &pdfID)
{
    std::vector<Block> blocks(4);
    blocks[0].kind = BlockKind::heading(2);
    blocks[0].inlines = {Inline::run(QStringLiteral("Lease for the harbour flat"))};
    blocks[1].inlines = {Inline::run(QStringLiteral("Signed by the tenant:"))};
    AttachmentAttributes pdf;
    pdf.resourceID = pdfID;
    pdf.filename = QStringLiteral("Lease.pdf");
    blocks[2].kind = BlockKind::attachment(pdf);
    return blocks;
}

// A window of the suite's own around `content`, at exactly `size`.
QWidget *windowAround(QWidget *content, QSize size, const QString &title)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    // Closing leaves the window alive, so whoever asked for it has to delete it; the Settings part
    // closes it and then calls deleteLater.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Fixing the content, not just the window, keeps the layout from giving it any other size in
    // the pictures.
    content->setFixedSize(size);
    window->resize(size);
    return window;
}

void bringForward(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

std::vector<QString> signatureIDs(const SignatureService &service)
{
    std::vector<QString> ids;
    for (const Signature &s : service.signatures())
        ids.push_back(s.id);
    return ids;
}

// Compared with the full ID list, so an extra or duplicate signature fails the check just as a
// missing one does.
std::vector<QString> onlyOne(const QString &id) { return std::vector<QString>(1, id); }

// Any visible dialog over the main window: the sheet the command opened.
QWidget *shownSheet(QWidget *main)
{
    if (!main)
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // The dialog must be modal and have a parent inside the main window; other windows of the
        // suite, such as the Settings one, don't qualify.
        if (top != main && top->isVisible() && top->isModal() && top->parentWidget() && top->parentWidget()->window() == main)
            return top;
    }
    return nullptr;
}

// `before` is the block count ahead of the insertion. With 4 blocks before, there must now be 5,
// and the one at index 2, right after the tenant's line, must be an image marked as a signature
// with the standard display width. The test for at least 3 blocks protects that index.
bool signatureAfterTheLine(const std::vector<Block> &blocks, std::size_t before)
{
    if (blocks.size() != before + 1 || blocks.size() < 3)
        return false;
    const ImageAttributes *image = blocks[2].kind.imageAttributes();
    return image && image->signature && image->displayWidth && *image->displayWidth == Signature::displayWidth;
}

bool carries(const std::vector<Block> &blocks, const QString &resourceID)
{
    return std::any_of(blocks.begin(), blocks.end(),
                       [&](const Block &block) { return block.kind.resourceID() == resourceID; });
}

// The block right after the first that shows `resourceID`, when there is one.
const Block *blockAfter(const std::vector<Block> &blocks, const QString &resourceID)
{
    // Written as i + 1 < size so that an empty list needs no subtraction, which would wrap around
    // for an unsigned size. A match on the last block yields null, having no successor. The result
    // points into `blocks`, so the caller must keep that vector alive.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        if (blocks[i].kind.resourceID() == resourceID)
            return &blocks[i + 1];
    }
    return nullptr;
}

// Checks that the copy was made by appending, as a PDF incremental update is: the original's bytes
// must stand unchanged at the start, with something added after them. Poppler must then open the
// result as an unlocked document that still has one page.
bool isUpdateOf(const QByteArray &copy, const QByteArray &original)
{
    if (!copy.startsWith(original) || copy.size() <= original.size())
        return false;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(copy);
    return document && !document->isLocked() && document->numPages() == 1;
}

} // namespace

// Sums up a note's structure for failure messages, such as "[heading 2, attachment Lease.pdf]".
// The first matching kind wins, and a kind not known here shows as "other", so the number of
// entries equals the number of blocks.
QString blockKinds(const std::vector<Block> &blocks)
{
    QStringList kinds;
    for (const Block &block : blocks) {
        const BlockKind &kind = block.kind;
        if (const auto level = kind.headingLevel()) {
            kinds << QStringLiteral("heading %1").arg(*level);
        } else if (const ImageAttributes *image = kind.imageAttributes()) {
            QString text = QStringLiteral("image");
            if (image->signature)
                text += QStringLiteral(" signature");
            if (image->displayWidth)
                text += QStringLiteral(" width %1").arg(*image->displayWidth);
            kinds << text;
        } else if (const AttachmentAttributes *attachment = kind.attachmentAttributes()) {
            kinds << QStringLiteral("attachment ") + attachment->filename.value_or(QStringLiteral("(no name)"));
        } else if (kind.isParagraph()) {
            kinds << QStringLiteral("paragraph");
        } else {
            kinds << QStringLiteral("other");
        }
    }
    return QLatin1Char('[') + kinds.join(QStringLiteral(", ")) + QLatin1Char(']');
}

namespace {

// Two pictures, light then dark, or three with Green Screen for what the screen shows; the
// appearance is light again after.
Task<> shoot(QPointer<QWidget> window, QString folder, QString name, bool live)
{
    // Without a folder nothing is drawn and the appearance isn't touched, so plain test runs skip
    // the waits too.
    if (folder.isEmpty())
        co_return;
    const int looks = live ? 3 : 2;
    for (int i = 0; i < looks; ++i) {
        const AppAppearance look = i == 0 ? AppAppearance::light : i == 1 ? AppAppearance::dark : AppAppearance::greenScreen;
        appearanceController().apply(look);
        // Lets the windows take on the new look before the picture; the window may close during
        // this wait, hence the check after it.
        co_await settled(QStringLiteral("the look"));
        if (!window)
            fail(QStringLiteral("no window to snapshot"));
        // The look's raw value becomes the suffix, which keeps the pictures of one name from
        // overwriting each other.
        const QString file = name + QLatin1Char('-') + rawValue(look);
        if (live)
            capture(window, folder, file);
        else
            snapshot(window, folder, file);
    }
    appearanceController().apply(AppAppearance::light);
    co_await settled(QStringLiteral("the light look"));
}

} // namespace

// Each part leaves behind what the next one needs, so the order can't be changed freely. A broken
// expectation ends the flow through fail, and a full pass ends in finish(0).
Task<> signaturesFlow()
{
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    // Kept to the end of the flow: these exact bytes are compared with the stored original and
    // with the start of the signed copy.
    const QByteArray lease = signingSamplePDF();
    ResourceRecord pdf;
    NoteSummary note;
    try {
        pdf = co_await whenFinished(model->store().resources().importResource(
            ID::make(), ResourceSource::fromData(lease),
            ResourceInspector::inspect(lease, QStringLiteral("Lease.pdf"), std::nullopt, true)));
        note = co_await whenFinished(
            model->store().notes().createNote(std::nullopt, QStringLiteral("Lease"), Blocks::build(leaseBlocks(pdf.id))));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    QPointer<EditorSession> session = co_await openNote(model, note.id, QStringLiteral("editor"));
    QPointer<QWidget> main = largestWindow(QApplication::topLevelWidgets());
    QPointer<NoteEditorView> editor = session ? session->editorView() : nullptr;
    if (!main || !editor)
        fail(QStringLiteral("no window"));
    VimOptions options;
    options.jkDisplayLines = true;
    session->configureVim(false, options, selfTestVimDefaults(), {});
    co_await settled(QStringLiteral("the note"));
    SignatureService &signatures = model->signatures();

    // ---- The signature from a photo ----
    auto saved = std::make_shared<std::optional<Signature>>();
    // The callback owns a share of `saved`, so it can still write there if the window outlasts
    // this coroutine.
    QPointer<SignatureCaptureWindow> capture = SignatureCaptureWindow::present(
        signatures, SignatureCaptureModel::Purpose::add(), main,
        [saved](std::optional<Signature> signature) { *saved = std::move(signature); });
    if (!capture)
        fail(QStringLiteral("no capture model"));
    // Tracked apart from the window, so the checks below notice when the model itself is gone.
    QPointer<SignatureCaptureModel> capturing = &capture->model();
    co_await settled(QStringLiteral("the picture 40-signature-source"));
    co_await shoot(capture.data(), folder, QStringLiteral("40-signature-source"), false);

    const std::optional<QString> png = QStringLiteral("image/png");
    // The page without writing comes first, to prove that it is refused before the real one is
    // tried.
    co_await whenFinished(capturing->load(signaturePhotoPNG(false), png));
    if (!capturing)
        fail(QStringLiteral("no capture model"));
    // Detection is a separate step from loading; the corners reported below are read only after it
    // has finished.
    co_await whenFinished(capturing->detection());
    if (!capturing)
        fail(QStringLiteral("no capture model"));
    // Whether the paper was found is only reported, not required, so the run doesn't depend on the
    // detector's success.
    say(QStringLiteral("signatures: blank page, paper found: ") + (capturing->detected() ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(", corners ") + quadText(capturing->quad()));
    co_await whenFinished(capturing->extract());
    // Only the noInk refusal counts; another failure or a preview ends the test and names the
    // stage reached.
    if (!capturing || capturing->stage() != SignatureCaptureModel::Stage::failedWith(InkError::Failure::noInk))
        fail(QStringLiteral("a blank page wasn't refused: ") + (capturing ? caseName(capturing->stage()) : QStringLiteral("gone")));
    co_await shoot(capture.data(), folder, QStringLiteral("41-signature-no-ink"), false);

    // Takes the same window back from the refusal to a new photo, so the retry path is tested
    // along with the second picture.
    capturing->retake();
    co_await whenFinished(capturing->load(signaturePhotoPNG(true), png));
    if (capturing)
        co_await whenFinished(capturing->detection());
    if (!capturing || capturing->stage().kind != SignatureCaptureModel::Stage::Kind::crop)
        fail(QStringLiteral("no crop step: ") + (capturing ? caseName(capturing->stage()) : QStringLiteral("gone")));
    say(QStringLiteral("signatures: paper found by the paper detector: ") + (capturing->detected() ? QStringLiteral("true") : QStringLiteral("false")));
    co_await shoot(capture.data(), folder, QStringLiteral("42-signature-crop"), false);

    co_await whenFinished(capturing->extract());
    // Both the preview stage and the extracted ink are required, because the size in the next
    // message is read from that ink.
    if (!capturing || capturing->stage().kind != SignatureCaptureModel::Stage::Kind::preview || !capturing->ink())
        fail(QStringLiteral("no ink: ") + (capturing ? caseName(capturing->stage()) : QStringLiteral("gone")));
    say(QStringLiteral("signatures: ink %1×%2, ").arg(capturing->ink()->image.width()).arg(capturing->ink()->image.height())
        + capturing->inkColorDescription());
    // Set before saving, because the saved signature is checked for this name.
    capturing->setName(signerName());
    co_await shoot(capture.data(), folder, QStringLiteral("43-signature-preview"), false);
    if (!capturing)
        fail(QStringLiteral("the signature wasn't saved"));
    co_await whenFinished(capturing->save(nullptr));
    // Filled by the callback passed to present(); still empty means that saving didn't report a
    // signature.
    if (!*saved || (*saved)->name != signerName())
        fail(QStringLiteral("the signature wasn't saved"));
    // A copy of its own, used for the rest of the flow whatever happens to the capture window or
    // the service's list.
    const Signature signature = **saved;
    // Counts as closed when the window is deleted or merely hidden.
    const auto closed = [capture] { return !capture || !capture->isVisible(); };
    co_await waitFor(QStringLiteral("the capture closed"), closed);

    // ---- The list in Settings: delete and undo ----
    QUndoStack settingsUndo;
    auto *pane = new SignatureSettingsView(signatures);
    QPointer<QWidget> settings = windowAround(pane, QSize(760, 420), QStringLiteral("Signatures"));
    bringForward(settings);
    co_await settled(QStringLiteral("the picture 44-signature-settings"));
    if (signatureIDs(signatures) != onlyOne(signature.id))
        fail(QStringLiteral("Settings doesn't list it"));
    co_await shoot(settings, folder, QStringLiteral("44-signature-settings"), false);
    // Deleting and undoing share the local settingsUndo stack, which keeps this part apart from
    // the note's own undo.
    co_await whenFinished(signatures.deleteSignature(signature.id, &settingsUndo));
    // After the deletion the list must be empty while the service still remembers the same
    // signature as recently deleted.
    if (!signatures.signatures().empty() || !signatures.recentlyDeleted()
        || signatures.recentlyDeleted()->id != signature.id)
        fail(QStringLiteral("not deleted"));
    co_await settled(QStringLiteral("the picture 44b-signature-deleted"));
    // Calls snapshot directly for a single picture in the current look, so it needs the folder
    // check that shoot otherwise makes.
    if (!folder.isEmpty())
        snapshot(settings, folder, QStringLiteral("44b-signature-deleted"));
    co_await whenFinished(signatures.undoDelete(&settingsUndo));
    // The list is polled instead of being read at once, so the restored entry may arrive a little
    // after the undo has finished.
    co_await waitFor(QStringLiteral("the signature restored"), [&signatures] { return signatures.signatures().size() == 1; });
    if (settings) {
        settings->close();
        settings->deleteLater();
    }

    // ---- The signature in the note ----
    if (!main || !editor)
        fail(QStringLiteral("no window"));
    // The Settings window had been in front; the note must have the focus again before text is
    // selected in it.
    bringForward(main);
    editor->focus();
    TovraTextView &view = editor->textView();
    const QString line = QStringLiteral("Signed by the tenant:");
    const qsizetype lineAt = view.string().indexOf(line);
    // An empty range right behind the tenant's line, 21 characters after its start, so the
    // signature is inserted after that line.
    view.selection().setSelectedRange(TextRange(std::max<qsizetype>(0, lineAt) + line.size(), 0));
    const std::size_t before = editor->blocks().size();
    co_await whenFinished(signatures.insert(signature, SignatureNote::of(view)));
    if (!editor)
        fail(QStringLiteral("no window"));
    // The blocks are read once, so the message describes the same state that failed the check.
    if (const std::vector<Block> blocks = editor->blocks(); !signatureAfterTheLine(blocks, before))
        fail(QStringLiteral("the signature isn't after the line: ") + blockKinds(blocks));
    TextUndo &undo = editor->undoManagerForTesting();
    undo.undo();
    // A single undo has to restore the old count: the insertion must be one undo step, not
    // several.
    if (editor->blocks().size() != before)
        fail(QStringLiteral("one undo didn't take it out"));
    undo.redo();
    if (editor->blocks().size() != before + 1)
        fail(QStringLiteral("redo didn't put it back"));
    co_await settled(QStringLiteral("the picture 45-signature-in-note"));
    co_await shoot(main, folder, QStringLiteral("45-signature-in-note"), true);

    // ---- Signing the PDF ----
    if (!editor)
        fail(QStringLiteral("no window"));
    // Looked up by resource ID, because the inserted signature has moved the card from where it
    // was.
    const std::optional<qsizetype> pdfAt = editor->textView().location(pdf.id);
    if (!pdfAt)
        fail(QStringLiteral("no PDF card"));
    // The card takes up one position in the text, so a range of length 1 selects it.
    editor->textView().selection().setSelectedRange(TextRange(*pdfAt, 1));
    const QString pdfID = pdf.id;
    // The card is selectable once the attachment service knows the file as a ready PDF.
    for (int attempt = 0;; ++attempt) {
        // Asked again on each pass, and the editor is checked as well, since either can change
        // during the sleep.
        const auto selected = editor ? SignatureEditing::selectedPDF(editor->textView()) : std::nullopt;
        if (selected && selected->resourceID == pdfID)
            break;
        // Limits the wait: with 25 ms between attempts, 40 attempts would come to about one
        // second.
        if (attempt >= scaledAttempts(waitAttempts))
            fail(QStringLiteral("the PDF isn't selected"));
        co_await sleep(0.025);
    }
    // Goes through the editor's own command, so the sheet isn't returned here and has to be found
    // among the open windows.
    SignatureEditing::perform(editor->textView(), EditorCommand::tovraSignPDF);
    const auto sheetShown = [main] { return shownSheet(main); };
    QPointer<QWidget> sheet = co_await waitFor(QStringLiteral("the signing sheet"), sheetShown);
    // Gives null for a modal sheet of any other kind, which the next check reports.
    QPointer<PDFSigningWindow> signing = qobject_cast<PDFSigningWindow *>(sheet.data());
    if (!signing)
        fail(QStringLiteral("not the signing sheet"));
    QPointer<PDFSigningSession> signingState = &signing->session();
    co_await settled(QStringLiteral("the signing sheet"));
    PDFPageView *pages = signing ? signing->findChild<PDFPageView *>() : nullptr;
    const auto centre = pages ? pages->visibleCenter() : std::nullopt;
    if (!centre)
        fail(QStringLiteral("no viewer"));
    signingState->add(signature, centre->first, centre->second);
    // A new placement must have the signature's standard display width before it is moved.
    if (signingState->placements().empty() || signingState->placements().front().rect.width() != Signature::displayWidth)
        fail(QStringLiteral("not placed"));
    // A copy, because move() below changes the session's own placement.
    const PDFSigningSession::Placement placed = signingState->placements().front();
    // Onto the lease's line: its lower edge at y 150, 40 points further left.
    signingState->move(placed.id, placed.rect.translated(-40, 150 - placed.rect.top()));
    if (SignaturePlacementOverlay *overlay = signing->overlay()) {
        overlay->revealSelection();
        overlay->update();
    }
    co_await settled(QStringLiteral("the picture 46-sign-pdf"));
    co_await shoot(signing.data(), folder, QStringLiteral("46-sign-pdf"), true);
    // Taking the pictures waits several times, so all three are checked again before they are
    // dereferenced.
    if (!signing || !signingState || !editor)
        fail(QStringLiteral("not the signing sheet"));
    QString copyName;
    try {
        // `pdfAt` still holds the card's position from before the sheet opened; the flow has made
        // no edit to the note in between.
        copyName = co_await whenFinished(signatures.saveSignedCopy(*signingState, SignatureNote::of(editor->textView()), *pdfAt));
    } catch (const std::exception &error) {
        fail(QStringLiteral("signing failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        fail(QStringLiteral("signing failed: unknown error"));
    }
    if (copyName != QLatin1String("Lease (signed).pdf"))
        fail(QStringLiteral("named ") + copyName);
    // The copy is already saved at this point, so rejecting the sheet only closes it.
    if (signing)
        signing->reject();

    if (!editor)
        fail(QStringLiteral("no window"));
    const std::vector<Block> blocks = editor->blocks();
    const Block *copyBlock = blockAfter(blocks, pdfID);
    const AttachmentAttributes *copy = copyBlock ? copyBlock->kind.attachmentAttributes() : nullptr;
    // Prepared once because several checks below report the same message.
    const QString notAfter = QStringLiteral("the signed copy isn't after the original: ") + blockKinds(blocks);
    if (!copy || copy->filename != QStringLiteral("Lease (signed).pdf"))
        fail(notAfter);
    const QString copyID = copy->resourceID;
    QByteArray copyBytes;
    QByteArray storedBytes;
    try {
        const std::optional<ResourceRecord> copyRecord = co_await whenFinished(model->store().resources().resource(copyID));
        if (!copyRecord)
            fail(notAfter);
        copyBytes = co_await whenFinished(model->store().resources().resourceData(*copyRecord));
        storedBytes = co_await whenFinished(model->store().resources().resourceData(pdf));
    } catch (const Failed &) {
        // A fail() inside the try arrives here as Failed. Passing it on keeps the catch-all below
        // from reporting it a second time.
        throw;
    } catch (...) {
        fail(notAfter);
    }
    // Two promises in one check: the stored original is byte for byte the lease that was imported,
    // and the copy only adds to it.
    if (storedBytes != lease || !isUpdateOf(copyBytes, lease))
        fail(QStringLiteral("the original changed, or the copy isn't an update of it"));
    if (!editor)
        fail(QStringLiteral("no window"));
    editor->undoManagerForTesting().undo();
    // Searches by the copy's own resource ID, since the original card must stay in the note.
    if (carries(editor->blocks(), copyID))
        fail(QStringLiteral("one undo didn't take the copy out"));
    // Puts the copy back so that the last note pictures show it.
    editor->undoManagerForTesting().redo();
    co_await settled(QStringLiteral("the picture 47-signed-copy-in-note"));
    co_await shoot(main, folder, QStringLiteral("47-signed-copy-in-note"), true);

    // ---- A password-protected PDF ----
    const QByteArray lockedPDF = encryptedSamplePDF();
    const PDFSigningSession::Opening lockedOpening = co_await whenFinished(PDFSigningSession::opening(lockedPDF));
    auto *locked = new PDFSigningSession(ID::make(), QStringLiteral("Locked.pdf"), lockedPDF, lockedOpening);
    // The reason must be encryption itself; a file refused as damaged, say, wouldn't pass.
    if (locked->openFailure() != PDFSignerError::Failure::encrypted)
        fail(QStringLiteral("a password-protected PDF wasn't refused"));
    // The refusal is already proven here. The window below is built only for its picture, so a run
    // without a folder ends now.
    if (folder.isEmpty()) {
        say(QStringLiteral("signatures: passed"));
        finish(0);
    }
    // The callback answers at once with an empty string; the flow signs nothing in this window and
    // only shows it.
    QPointer<PDFSigningWindow> lockedWindow = new PDFSigningWindow(
        locked, signatures, [] { return QtFuture::makeReadyFuture(QString()); }, nullptr);
    // Titled "Sign “Locked.pdf”", at least 620 × 480, first shown at 860 × 720.
    bringForward(lockedWindow);
    // Comes after showing, so it replaces the first size. The requested height of 360 is below the
    // minimum, and Qt raises it to 480, giving the smallest window of 620 × 480.
    lockedWindow->resize(620, 360);
    co_await settled(QStringLiteral("the picture 48-sign-pdf-encrypted"));
    co_await shoot(lockedWindow.data(), folder, QStringLiteral("48-sign-pdf-encrypted"), false);
    if (lockedWindow)
        lockedWindow->close();
    say(QStringLiteral("signatures: passed, screens written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
