#include "TovraNotes/Shell/ClipServices.h"

#include "TovraClipper/WebClip.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Support/ControllerSteps.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace tovra::ClipServices {

namespace {

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool hasContent(const QMimeData *data)
{
    return data && !data->formats().isEmpty();
}

} // namespace

const QMimeData *selection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        const QMimeData *primary = clipboard->mimeData(QClipboard::Selection);
        if (hasContent(primary))
            return primary;
    }
    const QMimeData *copied = clipboard->mimeData(QClipboard::Clipboard);
    return hasContent(copied) ? copied : nullptr;
}

std::optional<QString> newNoteWithSelection(AppModel *model, const QMimeData *selection, std::function<void()> toFront)
{
    if (!model || !model->loaded() || model->storage().needsSetup())
        return QStringLiteral("Open TovraNotes and choose where to store your notes first.");
    const std::optional<Clipboard::Fragment> selected = selection ? fragment(*selection) : std::nullopt;
    if (!selected)
        return QStringLiteral("There's no text to make a note of.");
    makeNote(*selected, *model, std::move(toFront));
    return std::nullopt;
}

std::optional<Clipboard::Fragment> fragment(const QMimeData &selection)
{
    std::optional<Clipboard::Fragment> read = Clipboard::read(selection, QString::fromLatin1(Clipboard::htmlType));
    if (!read)
        return std::nullopt;
    for (const Block &block : read->blocks)
        if (block.kind.isAtom() || !trimmedOfSpacesAndTabs(block.plainText()).isEmpty())
            return read;
    return std::nullopt;
}

QString noteTitle(const Clipboard::Fragment &fragment)
{
    for (const Block &block : fragment.blocks) {
        const QString text = block.plainText();
        if (trimmedOfSpacesAndTabs(text).isEmpty())
            continue;
        const QString title = WebClip::line(text, 80);
        return title.isEmpty() ? QStringLiteral("Selection") : title;
    }
    return QStringLiteral("Selection");
}

QFuture<void> makeNote(const Clipboard::Fragment &fragment, AppModel &model, std::function<void()> toFront)
{
    auto done = controller_steps::startedPromise();
    QPointer<AppModel> weak(&model);
    const DocNode document = Blocks::build(Clipboard::resolvingTasks(fragment).blocks);
    whenFinished(&model, model.store().notes().createNote(std::nullopt, noteTitle(fragment), document),
                 [weak, done, toFront = std::move(toFront)](QFuture<NoteSummary> created) {
        NoteSummary note;
        try {
            note = resultOf(created);
        } catch (...) {
            weak->presentation().report(std::current_exception(),
                                        QStringLiteral("Couldn't make a note of the selection"));
            done->finish();
            return;
        }
        whenFinished(weak.data(), weak->noteList().refreshNotes(), [weak, done, toFront, id = note.id](QFuture<void>) {
            whenFinished(weak.data(), weak->notes().open(ShortcutTarget::note(id)), [done, toFront](QFuture<void>) {
                if (toFront)
                    toFront();
                done->finish();
            });
        });
    });
    return done->future();
}

} // namespace tovra::ClipServices
