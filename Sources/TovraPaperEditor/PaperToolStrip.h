// The paper editor's rows of controls, each one line that never wraps: a tool bar whose items
// that don't fit go into the menu of its overflow button at the row's end. Buttons show their
// symbol in a 26 × 22 frame with a rounded tint behind the chosen one. Main thread only.
#pragma once

#include <QtCore/QMargins>
#include <QtWidgets/QWidgetAction>

#include <functional>

class QToolBar;
class QToolButton;

namespace tovra {

// An item made by a function: the row and the overflow menu each get their own copy, so an item
// the row can't hold still works from the menu. The copies die with the item.
class PaperStripItem : public QWidgetAction {
    Q_OBJECT
public:
    PaperStripItem(std::function<QWidget *(QWidget *parent)> make, QObject *parent);
    // On the row, a vertical line `height` high and the row's spacing come before the item's
    // controls, as one item with them: the row never ends in a line, and never squeezes the
    // items before a line to make room for its overflow button (a tool bar takes back only the
    // last item that fits, which a line alone is too narrow to give). None in the menu.
    void setLineBefore(int height) { m_lineBefore = height; }

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    std::function<QWidget *(QWidget *parent)> m_make;
    int m_lineBefore = 0;
};

// A row `height` high, `spacing` between items. Its insets are those of the layout holding it:
// `paperStripInsets` gives them for the insets wanted around the items.
QToolBar *paperStrip(const QString &name, int height, int spacing, QWidget *parent);
QMargins paperStripInsets(const QToolBar &strip, int left, int top, int right, int bottom);
// Takes every item out of the row; they go on the next turn, as a control's own signal may have asked.
void clearPaperStrip(QToolBar *strip);
// The button of the row's overflow menu; shown only while items don't fit.
QToolButton *paperStripOverflow(const QToolBar &strip);
// Gives the button its symbol frame and chosen look; `neverChosen` keeps the tint off while
// it is checked.
void paperSymbolButton(QToolButton *button, bool neverChosen = false);
// Only the chosen look, for a button showing a text.
void paperChosenLook(QToolButton *button);
// Marks a button, or the action a tool bar makes its button from, as one that chooses: assistive
// technologies see a button, selected while chosen, whose press chooses as a click does (a
// checkable button's own "Toggle" would only flip its look). Before the button's text is set:
// the first look an assistive technology takes is kept.
void paperChoiceButton(QObject *buttonOrAction);
// A vertical line `height` high between groups of a row.
QWidget *paperStripDivider(int height, QWidget *parent);

} // namespace tovra
