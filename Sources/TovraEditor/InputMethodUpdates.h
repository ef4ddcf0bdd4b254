// Keeps the platform's input method told where a text widget's caret and selection are and
// what text lies around them, as Qt's own text widgets do: changes are gathered and told once a
// turn of the event loop while the widget has the focus, with the widget's place in its window,
// so a widget carried along by a scrolled or moved parent (a table cell's editor, a paper text
// box) is read where it is drawn. The widget answers the queries itself. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <vector>

class QWidget;

namespace tovra {

class InputMethodUpdates final : public QObject {
public:
    explicit InputMethodUpdates(QWidget &widget);

    // The caret, the selection, the text around them or where they are drawn changed.
    void schedule();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tell();
    void watchParents(bool on);

    QWidget &m_widget;
    bool m_pending = false;
    std::vector<QPointer<QWidget>> m_parents;
};

} // namespace tovra
