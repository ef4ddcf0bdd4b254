#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"

#include "TovraAuth/OAuth/OAuthTypes.h"
#include "TovraCalendarSync/CalendarSync.h"
#include "TovraPlatform/AppError.h"

#include <QtWidgets/QLabel>

namespace tovra {

QLabel *calendarCaption(const QString &text, QWidget *parent, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

std::optional<QString> connectFailure(QFuture<void> finished, CalendarProviderKind provider)
{
    try {
        finished.waitForFinished();
    } catch (const AppError &) {
        return CalendarSync::message(std::current_exception(), provider);
    } catch (const OAuthError &) {
        return CalendarSync::message(std::current_exception(), provider);
    }
    return std::nullopt;
}

} // namespace tovra
