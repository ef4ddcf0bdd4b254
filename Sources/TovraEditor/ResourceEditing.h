// Keeping attachment (atom) paragraphs whole: inserting and deleting them, Return, typing
// and deletion next to them, and the repair that splits text back out of an atom paragraph
// after an edit. The key handlers answer true when they took the key. Main thread only.
#pragma once

#include "TovraEditor/ImagePosition.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraEditor/TovraTextView.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QMenu;

namespace tovra::ResourceEditing {

// The atom paragraph whose U+FFFC is exactly selected.
std::optional<TovraTextView::ResourceParagraph> selectedResource(const TovraTextView &view);
// One atom paragraph per atom kind, in order, at the selection, as one edit named `actionName`.
void insertResources(TovraTextView &view, const std::vector<BlockKind> &kinds, const QString &actionName);
// The atom paragraph, with a picture's caption, becomes one empty paragraph.
void deleteResource(TovraTextView &view, const Projection::Paragraph &paragraph, const BlockAttribute &block,
                    const QString &actionName);
bool handleReturnAtResource(TovraTextView &view);

// The attachment under a point in view coordinates, as its U+FFFC.
std::optional<TextRange> resourceHit(const TovraTextView &view, QPointF point);
// Opens the selected picture's or file's readable copy in the desktop's program for it; a
// beep without a provider, a copy or such an attachment.
void openSelectedResource(TovraTextView &view);

// The attachment service the view's rendering holds; none without one.
ResourceProvider *provider(const TovraTextView &view);
// Hands the items to the provider, inserts what it took and shows what it refused; false,
// doing nothing, for no items, no provider or a read-only view.
bool ingestAndInsert(TovraTextView &view, const std::vector<IncomingResource> &items, const QString &actionName);
struct RejectionAlert {
    QString text;
    QString informativeText;
};
RejectionAlert rejectionAlert(const std::vector<ResourceIngestResult::Rejection> &rejected);
// Opens a dialog deleted on close, window-modal over a shown window, else application-modal.
void showDialog(QDialog *dialog, QWidget *window);
// A warning, window-modal over the view's window (application-modal without one).
void presentRejected(const TovraTextView &view, const std::vector<ResourceIngestResult::Rejection> &rejected);
// Puts back the own block of every atom character of the view's `from` range onto `into`,
// a copy of that range.
void restoreResourceBlocks(const TovraTextView &view, AttributedText &into, TextRange from);

// ---- Attachment commands (ResourceCommands.cpp) ----
// Performs an attachment command (files, size, position, display, delete, retry, copy
// text); false when the command is not one of them.
bool perform(TovraTextView &view, EditorCommand command, const std::optional<QString> &represented);
// Replaces the selected attachment's kind by what `change` makes of it, as one undo step;
// nothing for no change. A picture's caption is part of the change but keeps its block.
bool updateSelectedResource(TovraTextView &view, const QString &actionName,
                            const std::function<std::optional<BlockKind>(const BlockKind &)> &change);
// "Image Position" on the selected picture.
bool setImagePosition(TovraTextView &view, ImagePosition position);
// Whether the picture the caption commands act on has a caption.
bool selectionHasCaption(const TovraTextView &view);
// The "Attachment" menu of the selected attachment; none without one. Each item's object name
// is its command's selector and its data the value it sends (a width for the size items).
std::unique_ptr<QMenu> resourceMenu(TovraTextView &view);
// Shows the menu of the attachment under a point; false when there is none.
bool showResourceMenu(TovraTextView &view, QPointF point);

// ---- Files (ResourceFiles.cpp) ----
// The dialogs and the desktop the file commands use; tests install their own answers.
class ResourceFileDialogs {
public:
    virtual ~ResourceFileDialogs() = default;
    // Calls `done` with the chosen files, in order, when the user accepts.
    virtual void chooseFilesToAttach(QWidget *window, std::function<void(const QStringList &)> done);
    // Calls `done` with the chosen destination when the user accepts.
    virtual void chooseSaveDestination(QWidget *window, const QString &suggestedName,
                                       std::function<void(const QString &)> done);
    // Hands the file to the desktop's opener (xdg-open on the PATH, else the desktop services);
    // when it says no program took it, `failed` gets the reason's sentence, later. False when
    // nothing could be started at all.
    virtual bool openFile(const QString &path, std::function<void(const QString &)> failed);
    virtual void showSaveError(QWidget *window, const QString &sentence);
    // "Couldn't open “name”." with the reason under it.
    virtual void showOpenError(QWidget *window, const QString &name, const QString &sentence);
};
// The dialogs in use; `dialogs` null restores the real ones. Not owned.
ResourceFileDialogs &fileDialogs();
void setFileDialogs(ResourceFileDialogs *dialogs);

// Asks for files and inserts what the provider takes as one "Attach File" step.
void attachFile(TovraTextView &view);
// Asks where to save a copy of the selected picture's or file's readable copy.
void saveResourceAs(TovraTextView &view);
// Copies `source` to `destination` through a new file beside the destination (mode 0666
// less the umask), synced and renamed over it. Nothing to do when both name the same file.
// The error's sentence when it fails; the destination is then as it was.
std::optional<QString> saveCopy(const QString &source, const QString &destination);

} // namespace tovra::ResourceEditing
