// The object an atom paragraph (a lone U+FFFC) stands for, kept under `tovra.attachment`:
// drawn kinds paint themselves, view kinds give a real widget that the canvas hosts in its
// viewport. The kinds come with the subsystems that own them. Main thread only.
#pragma once

#include "TovraText/Attributes.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

class QPainter;
class QWidget;

namespace tovra {

class HostedObject : public AttributeObject {
public:
    // "image", "divider", "taskRow", ...
    virtual QString kind() const = 0;
    // The size the object takes in a column of `available` width.
    virtual QSizeF size(double available) const = 0;
    // Drawn kinds paint into `rect` (view coordinates).
    virtual void paint(QPainter & /*painter*/, const QRectF & /*rect*/, bool /*dark*/) const {}
    // View kinds have a widget, made by createWidget; drawn kinds paint.
    virtual bool hasWidget() const { return false; }
    virtual QWidget *createWidget(QWidget * /*parent*/) const { return nullptr; }
    virtual void reload(QWidget * /*widget*/) const {}
    virtual void setFolded(QWidget *widget, bool folded) const;
    // Whether `focus` is part of `widget`'s editing: its own child, or a view it floats beside.
    virtual bool holdsFocus(const QWidget *widget, const QWidget *focus) const;

    // Objects compare by identity: each attachment is its own.
    bool equals(const AttributeObject &other) const override { return this == &other; }
    std::size_t hash() const override { return std::hash<const void *>()(this); }
    QString debugText() const override { return QStringLiteral("Hosted(%1)").arg(kind()); }
};

} // namespace tovra
