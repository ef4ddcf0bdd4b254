// Where the mouse and drags reach one text view: a press offered in order to the editor parts
// (language label, link, checkbox, fold, contents, attachment) before it selects, hover, and
// the attachment moves with their drop bar. Reached as `TovraTextView::mouse()`; main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

namespace tovra {

class MouseRouter {
public:
    using MouseEvent = TovraTextView::MouseEvent;
    using DragOperation = TovraTextView::DragOperation;

    explicit MouseRouter(TovraTextView &view) : m_view(view) {}
    MouseRouter(const MouseRouter &) = delete;
    MouseRouter &operator=(const MouseRouter &) = delete;

    // A press the widget then tracks until the button comes up (`mouseTrackingEnded`); false when
    // an editor part took it and there is nothing to track.
    bool mouseDown(const MouseEvent &event) { return m_view.mouseDown(event); }
    void mouseTrackingEnded(const MouseEvent &up) { m_view.mouseTrackingEnded(up); }
    void mouseMoved(QPointF point) { m_view.mouseMoved(point); }
    void mouseExited() { m_view.mouseExited(); }
    // Answers whether the widget's standard dragging should run.
    bool mouseDragged(QPointF window) { return m_view.mouseDragged(window); }
    bool mouseUp() { return m_view.mouseUp(); }
    DragOperation dragSourceOperations(bool withinApplication, DragOperation standard) const
    {
        return m_view.dragSourceOperations(withinApplication, standard);
    }
    DragOperation draggingUpdated(QPointF point, bool fromThisView, DragOperation standard)
    {
        return m_view.draggingUpdated(point, fromThisView, standard);
    }
    void draggingExited() { m_view.draggingExited(); }
    void draggingEnded() { m_view.draggingEnded(); }
    void showDropIndicator(std::optional<double> y) { m_view.showDropIndicator(y); }
    // An attachment of this view being dragged, and where its drop bar and outline show.
    bool isMovingResource() const { return m_view.movingResource.has_value(); }
    bool dropMovingResource(QPointF point) { return m_view.dropMovingResource(point); }
    std::optional<QRectF> dropIndicatorFrame() const { return m_view.dropIndicatorFrame; }
    std::optional<QRectF> dropOutlineFrame() const { return m_view.dropOutlineFrame; }

private:
    TovraTextView &m_view;
};

} // namespace tovra
