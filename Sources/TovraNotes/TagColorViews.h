// What the user sees of tag colours in the sidebar: the "Color" submenu of a tag (the
// preset swatches, "No Color", a custom entry), the small round swatch images of that menu
// and the tag's icon in its colour. Main thread only.
#pragma once

#include "TovraCore/Entities.h"

#include <QtGui/QIcon>

#include <functional>
#include <optional>

class QMenu;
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

} // namespace tovra
