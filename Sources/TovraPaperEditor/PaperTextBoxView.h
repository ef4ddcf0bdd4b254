// The editor laid over a text box or sticky note while the user types in it: a plain text
// view on the note editor's text engine in the light palette, laid out as the page draws the
// committed box (14 page points, inset 4 points from its sides and top, both magnified with the
// page's zoom), on the sticky colour or the page's tint, with its
// own typing undo and the format commands. What is typed or pasted stays as written (no line
// markers, dividers or pasted lists turn into structure); Return only splits a paragraph.
// Escape ends editing at once; losing the focus ends it on the next turn. Reading back gives
// plain "paragraph" nodes that keep only their "textAlign". Main thread only.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorCommand.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class EditorCanvas;
class EditorStyle;
class TextViewDelegate;
class TovraTextView;

class PaperTextBoxView : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    PaperTextBoxView(const std::vector<DocNode> &paragraphs, double width, const std::optional<QString> &sticky,
                     const QColor &tint, QWidget *parent = nullptr);
    ~PaperTextBoxView() override;

    std::vector<DocNode> paragraphs() const;
    TovraTextView &textView() const { return *m_view; }
    EditorCanvas *canvas() const { return m_canvas; }
    // The height the text needs at the box's width, in the view's own (magnified) points.
    double contentHeight() const;
    // Magnifies the text and the box's width with the page's zoom; the text, its selection and
    // its typing history stay.
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // How far above the box's top the view stands, so that its text falls where the page draws it.
    double textTopOffset() const;

    // A format command of the note editor's Format menu, on this box's text.
    bool perform(EditorCommand command, const CommandSender &sender);
    // The Format menu's marks, colours, fonts, sizes, clearing and alignment; nothing else.
    static bool takesCommand(EditorCommand command);
    // Those, and the text commands of the box's context menu (the clipboard's, Paste and Match
    // Style, Select All and the transformations) as that menu sends them.
    bool takeCommand(EditorCommand command, const CommandSender &sender) override;
    // Whether takeCommand would act on the command now, as a menu asks before it shows the item.
    bool canTake(EditorCommand command, const CommandSender &sender) const;
    bool canTakeCommand(EditorCommand command, const CommandSender &sender) const override
    {
        return canTake(command, sender);
    }

    // Edit menu items reach the box's own text while it is being edited.
public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();

public:
    // Called when editing should end; the owner reads `paragraphs()` and removes the view.
    std::function<void()> onEnd;
    // Called after every change of the text.
    std::function<void()> onResize;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Watcher;
    void end();
    double stylePointSize(double zoom) const;
    void placeTextColumn();

    std::unique_ptr<EditorStyle> m_style;
    // Outlives the view, which asks it.
    std::unique_ptr<TextViewDelegate> m_pasting;
    std::unique_ptr<TovraTextView> m_view;
    std::unique_ptr<Watcher> m_watcher;
    EditorCanvas *m_canvas;
    double m_width;
    double m_zoom = 1;
};

} // namespace tovra
