// The object on a process diagram block's U+FFFC and the view that draws it in the text: the
// diagram laid out at the column's width (never under 120 points), drawn light or dark from
// the palette, a pointing hand over linked-note arrows, clicks that open a linked note, select
// the diagram or open its editor, a context menu, and one accessible action per linked step.
// The attachment renderer puts one on every process paragraph and hands it a changed diagram
// after undo, redo or an edit. Main thread only.
#pragma once

#include "TovraCore/ProcessDiagram.h"
#include "TovraEditor/HostedObject.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

namespace tovra {

class BlockAttribute;
class ProcessDiagramLayout;
class ProcessDiagramView;
class TextStorage;
class TovraTextView;

namespace ProcessInText {
constexpr double fontSize = 13;
constexpr double minimumWidth = 120;
constexpr double foldedSide = 0.01;
constexpr double arrowSlop = 4;
// The width a diagram is laid out at in a column of `available` width.
double layoutWidth(double available);
} // namespace ProcessInText

class ProcessAttachment final : public HostedObject, public std::enable_shared_from_this<ProcessAttachment> {
public:
    ProcessAttachment(ProcessDiagram diagram, TovraTextView *textView);
    ~ProcessAttachment() override;

    QString kind() const override { return QStringLiteral("processDiagram"); }
    QSizeF size(double available) const override;
    bool hasWidget() const override { return true; }
    QWidget *createWidget(QWidget *parent) const override;
    void setFolded(QWidget *widget, bool folded) const override;

    const ProcessDiagram &diagram() const { return m_diagram; }
    // A changed diagram is stored, redrawn and laid out again; an equal one changes nothing.
    void update(const ProcessDiagram &diagram) const;
    // Null once the text view has gone.
    TovraTextView *textView() const;
    ProcessDiagramView *diagramView() const { return m_view.data(); }
    bool folded() const { return m_folded; }
    // The width of the last size request; 0 before the first.
    double layoutWidth() const { return m_layoutWidth; }
    // The light layout at `layoutWidth` (or `fallbackWidth` while that is 0), kept until the
    // diagram or the width changes.
    const ProcessDiagramLayout &layout(double fallbackWidth, bool dark) const;
    // The attachment's character in the text, when it is still there.
    std::optional<qsizetype> location() const;

    // Puts a process attachment on the U+FFFC at `location` (a process paragraph), or gives
    // the one there the paragraph's diagram.
    static void attach(TovraTextView *textView, TextStorage &storage, qsizetype location, const BlockAttribute &block);

private:
    mutable ProcessDiagram m_diagram;
    TovraTextView *m_textView;
    std::weak_ptr<const int> m_textViewLifetime;
    mutable QPointer<ProcessDiagramView> m_view;
    mutable bool m_folded = false;
    mutable double m_layoutWidth = 0;
    mutable qsizetype m_locationHint = -1;
    mutable std::unique_ptr<ProcessDiagramLayout> m_layout;
    mutable double m_cachedWidth = -1;
    mutable bool m_cachedDark = false;
};

class ProcessDiagramView final : public QWidget {
    Q_OBJECT
public:
    ProcessDiagramView(std::shared_ptr<const ProcessAttachment> attachment, QWidget *parent = nullptr);
    ~ProcessDiagramView() override;

    const ProcessAttachment &attachment() const { return *m_attachment; }
    bool dark() const;
    const ProcessDiagramLayout &diagramLayout() const;
    // Refreshes the accessible name, help and actions and the pointing-hand areas.
    void updateAccessibility();
    // `primary` is the platform's command modifier (Ctrl).
    void click(QPointF point, bool primary, int clickCount);

    // "Open Linked Note: …" for each step with a note link, in step order.
    QStringList accessibilityActions() const;
    bool performAccessibilityAction(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::shared_ptr<const ProcessAttachment> m_attachment;
};

} // namespace tovra
