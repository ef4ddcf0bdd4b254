// What assistive technologies see of the editor: an editable multi-line text over the note
// text with its selection and caret, and as children, besides the scroll area's own, the
// hosted views (task rows, cards, tables ...) and the visible pictures text wraps around
// (drawn, so elements of their own with the image role), in reading order. Hit testing goes
// through the hosted views from the last to the first and drills down to the control under
// the point, then through the wrapped pictures.
// Installed by an accessibility factory. Main thread only.
#pragma once

#include <QtGui/QAccessibleTextInterface>
#include <QtWidgets/QAccessibleWidget>

#include <map>
#include <variant>
#include <vector>

namespace tovra {

class EditorCanvas;

class EditorAccessibility : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit EditorAccessibility(EditorCanvas *canvas);
    ~EditorAccessibility() override;
    // Installs the factory once per process.
    static void install();
    // Whether assistive technologies listen: the platform says so, or accessibility was turned
    // on (`QAccessible::setActive`) where the platform has no bridge of its own.
    static bool listening();
    // Tells assistive technologies a short message about the editor (a move, a change of
    // state): kept as the last announcement and sent as the widget's accessible description
    // change, which a screen reader may speak only when the toolkit next reports. `editor`
    // may be null: the text is only kept then.
    static void announce(QWidget *editor, const QString &text);
    static const QString &lastAnnouncement();

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    // A hosted view, or the character of a wrapped picture.
    using Child = std::variant<QWidget *, qsizetype>;
    EditorCanvas *canvas() const;
    std::vector<Child> ownChildren() const;
    QAccessibleInterface *pictureElement(qsizetype location) const;

    // The wrapped pictures' elements by their character; the accessibility cache owns them.
    mutable std::map<qsizetype, QAccessible::Id> m_pictures;
};

} // namespace tovra
