// What the user sees of tag colours in the sidebar: the "Color" submenu of a tag (the
// preset swatches, "No Color", a custom entry), the small round swatch images of that menu
// and the tag's icon in its colour. Main thread only.
#pragma once

#include "TovraCore/Entities.h"

#include <QtGui/QIcon>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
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

// The custom colour sheet for one tag: the swatches, a custom colour, "No Color" and a preview
// of the tag's chip. Done hands on the chosen colour only when it differs from the tag's.
class TagColorSheet : public QDialog {
    Q_OBJECT
public:
    using Store = std::function<void(const std::optional<QString> &)>;
    TagColorSheet(const Tag &tag, Store store, QWidget *parent = nullptr);

    const std::optional<QString> &selection() const { return m_selection; }
    void select(const std::optional<QString> &hex);
    QPushButton *noColorButton() const { return m_noColor; }
    void finish();

private:
    void showSelection();

    Tag m_tag;
    Store m_store;
    std::optional<QString> m_selection;
    std::vector<QToolButton *> m_swatches;
    QLabel *m_preview;
    QPushButton *m_noColor;
};

} // namespace tovra
