#include "TovraNotes/Views/Common/AccessibleHeading.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>

namespace tovra {

namespace {

constexpr char headingProperty[] = "tovraHeading";

class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *headingFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QLabel") && object && object->property(headingProperty).toBool())
        return new HeadingAccessible(static_cast<QLabel *>(object));
    return nullptr;
}

} // namespace

void markAsHeading(QLabel *label)
{
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    (void)installed;
    label->setProperty(headingProperty, true);
    // A label already read (its text set while a screen reader listens) keeps the interface it was
    // given: dropped, so that the next reading is a heading's.
    if (QAccessibleInterface *read = QAccessible::queryAccessibleInterface(label); read && read->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(read));
}

} // namespace tovra
