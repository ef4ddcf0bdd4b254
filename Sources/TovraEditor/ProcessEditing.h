// The text view's process diagram commands: making a diagram (Insert > Process Diagram, from
// selected lines, or "/process" and "/flow" with Return), opening the diagram editor in a popup
// and writing its result back ("Make Process Diagram", "Insert Process Diagram", "Edit Process
// Diagram"), the diagram's menu, copying it as text or as a fenced block, and deleting it.
// Main thread only.
#pragma once

#include "TovraCore/ProcessDiagram.h"
#include "TovraText/TextRange.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace tovra {

class ProcessAttachment;
class ProcessDiagramEditor;
class ProcessEditorModel;
class TovraTextView;

// The popup that hosts the diagram editor and decides whether its result goes in: the editor's
// Done commits, its Cancel and Escape drop the edits (Escape only while no input method is
// composing), and a close from outside, such as a click elsewhere, commits the latest diagram
// when it changed and has steps. It ends exactly once and then deletes itself.
class ProcessEditorPopover final : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(const ProcessDiagram &)>;
    static constexpr int side = 560;

    ProcessEditorPopover(ProcessDiagram original, Done done, QWidget *parent = nullptr);
    ~ProcessEditorPopover() override;

    // The popup shown now, at most one.
    static ProcessEditorPopover *shown();

    // Hosts an editor over `model` (taken as the editor's child).
    void setEditor(ProcessEditorModel *model);
    // Opens below `rect` of `anchor`, kept on the screen.
    void showBelow(QRectF rect, QWidget *anchor);

    const ProcessDiagram &original() const { return m_original; }
    const std::optional<ProcessDiagram> &latest() const { return m_latest; }
    bool finished() const { return m_finished; }
    ProcessEditorModel *model() const { return m_model; }
    ProcessDiagramEditor *editor() const { return m_editor; }
    bool composing() const { return m_composing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void finish(const std::optional<ProcessDiagram> &diagram);
    void stopWatching();

    ProcessDiagram m_original;
    Done m_done;
    std::optional<ProcessDiagram> m_latest;
    bool m_finished = false;
    bool m_watching = false;
    bool m_composing = false;
    ProcessEditorModel *m_model = nullptr;
    ProcessDiagramEditor *m_editor = nullptr;
};

namespace ProcessEditing {

inline const QString makeName = QStringLiteral("Make Process Diagram");
inline const QString insertName = QStringLiteral("Insert Process Diagram");
inline const QString editName = QStringLiteral("Edit Process Diagram");
inline const QString deleteName = QStringLiteral("Delete Process Diagram");

// Selected plain lines become a diagram at once; otherwise the editor opens for a new one.
void insertProcessDiagram(TovraTextView &view);
// Return at the end of a body paragraph reading "/process" or "/flow" (any case) opens the
// editor for a new diagram that replaces it; false leaves Return to the rest of the chain.
bool convertSlashProcess(TovraTextView &view);
// Opens the editor for the diagram whose character is at `index`; false when there is none.
bool editProcessDiagram(TovraTextView &view, qsizetype index, std::optional<int> focusing);
void editProcessDiagram(TovraTextView &view, const ProcessAttachment &attachment, std::optional<int> focusing);
// Writes an edited diagram back into its paragraph, or at the selection when the paragraph
// has gone meanwhile.
void replaceProcessDiagram(TovraTextView &view, const ProcessAttachment &attachment, const ProcessDiagram &diagram);
// The editor's model with the titles of linked notes and the note picker.
ProcessEditorModel *processEditorModel(TovraTextView &view, const ProcessDiagram &diagram, std::optional<int> focusing);
// The model of the editor popup shown now, if any.
ProcessEditorModel *shownProcessEditor();

// "Edit Steps…", "Copy as Text", "Copy as Mermaid", "Delete Process Diagram"; the editing
// entries only in an editable view.
std::unique_ptr<QMenu> processMenu(TovraTextView &view, const ProcessAttachment &attachment);
// The diagram's flow text, or its text fenced as a mermaid block.
QString copiedText(const ProcessDiagram &diagram, bool asMermaid);
void copyProcessDiagram(const ProcessAttachment &attachment, bool asMermaid);
void deleteProcessDiagram(TovraTextView &view, const ProcessAttachment &attachment);
// Selects the diagram's character and takes the focus; false when it is no longer in the text.
bool selectDiagram(TovraTextView &view, const ProcessAttachment &attachment);

// Where the editor popup attaches: a strip of the visible part of `rect` in `widget`, or a
// small rectangle near the top of the text when none of it can be seen.
struct Anchor {
    QRectF rect;
    QPointer<QWidget> widget;
};
Anchor visibleProcessAnchor(TovraTextView &view, QRectF rect, QWidget *widget);

} // namespace ProcessEditing

} // namespace tovra
