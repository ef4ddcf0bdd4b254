// The real widgets of hosted objects, as children of the canvas's viewport: made when their
// paragraph comes within a screen of the viewport, placed again after every layout pass
// (scrolling and edits above move them), hidden while folded, and dropped when far away
// unless one of them has the keyboard focus. Main thread only.
#pragma once

#include "TovraEditor/HostedObject.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QWidget;

namespace tovra {

class HostedViews {
public:
    struct Placement {
        std::shared_ptr<const HostedObject> object;
        QRectF frame; // viewport coordinates
        bool folded = false;
        bool onScreen = true; // meets the viewport
    };
    // Task rows near the viewport but off it made per later pass.
    static constexpr int nearRowsPerTurn = 4;

    explicit HostedViews(QWidget *viewport) : m_viewport(viewport) {}
    ~HostedViews();

    // Where an object's paragraph lies now, for a widget kept far away; none when the object
    // is no longer in the text.
    using Locate = std::function<std::optional<Placement>(const HostedObject &object)>;

    // One pass: the objects near the viewport, in text order. Others lose their widgets,
    // except one holding the focus, which `locate` places where its paragraph went; when
    // `locate` finds it no more, the focus goes back to the text view (the viewport's parent).
    // Task rows off the viewport are made `nearRows` at most (a note opens with the rows it
    // shows made, the others follow); returns how many were left without a row.
    std::size_t place(const std::vector<Placement> &placements, int nearRows = 0, const Locate &locate = {});
    // The widget of an object, when it has one now.
    QWidget *widget(const HostedObject *object) const;
    // Every live widget, in text order.
    std::vector<QWidget *> widgets() const;
    void reloadAll();

private:
    struct Entry {
        std::shared_ptr<const HostedObject> object;
        QPointer<QWidget> widget;
    };
    QWidget *m_viewport;
    std::vector<Entry> m_entries;
};

} // namespace tovra
