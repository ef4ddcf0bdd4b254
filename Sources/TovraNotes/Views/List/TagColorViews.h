// What the user sees of tag colours in the sidebar: the "Color" submenu of a tag (the
// preset swatches, "No Color", a custom entry), the small round swatch images of that menu
// and the tag's icon in its colour. Main thread only.
#pragma once

#include "TovraCore/Entities.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QColorDialog;
class QMenu;
class QPushButton;
class QWidget;

namespace tovra {

// A round swatch `diameter` pixels across with a thin dark edge; an empty ring for text
// that is not a colour.
QIcon tagSwatch(const QString &hex, int diameter);
// The tag's colour as a filled tag shape, or a plain outline when it has no usable colour.
QIcon tagIcon(const std::optional<QString> &color);

// The "Color" submenu for `tag`: `setColor` gets a swatch's hex, or none for "No Color";
// `custom` runs for the custom entry.
QMenu *tagColorMenu(const Tag &tag, std::function<void(const std::optional<QString> &)> setColor,
                    std::function<void()> custom, QWidget *parent);

// The "#RRGGBB" text of a colour; none for an invalid one.
std::optional<QString> tagColorHex(const QColor &color);

class TagChipFrame;

// The custom colour sheet for one tag: the swatches, a colour well, "No Color" and a preview
// of the tag's chip. The well opens a colour panel beside the sheet (its child, closed with it)
// whose changes replace the selection as they happen. Done hands on the selection only when it
// differs from the tag's colour; nothing is stored before.
class TagColorSheet : public QDialog {
    Q_OBJECT
public:
    using Store = std::function<void(const std::optional<QString> &)>;
    TagColorSheet(const Tag &tag, Store store, QWidget *parent = nullptr);

    // The colour Done stores; none clears it.
    const std::optional<QString> &selection() const { return m_selection; }
    // The well's colour: the tag's, else the first swatch's.
    const QColor &customColor() const { return m_custom; }
    // What a swatch press does: selects `hex` and moves the well to its colour.
    void select(const std::optional<QString> &hex);
    const std::vector<QAbstractButton *> &swatches() const { return m_swatches; }
    QPushButton *colorWell() const { return m_well; }
    // The well's panel; none until the well is first pressed.
    QColorDialog *colorPanel() const;
    TagChipFrame *preview() const { return m_preview; }
    QPushButton *noColorButton() const { return m_noColor; }
    void finish();
    void done(int result) override;

private:
    void openPanel();
    // The panel's colour changed: the user picked one, unless it is the echo of our own move.
    void wellChanged(const QColor &color);
    void moveWell(const QColor &color);
    void showSelection();

    Tag m_tag;
    Store m_store;
    std::optional<QString> m_selection;
    QColor m_custom;
    bool m_movingWell = false;
    std::vector<QAbstractButton *> m_swatches;
    QPushButton *m_well;
    QPointer<QColorDialog> m_panel;
    TagChipFrame *m_preview;
    QPushButton *m_noColor;
};

} // namespace tovra
