#include "TovraNotes/Tasks/TaskPopovers.h"

#include "TovraEditor/Popover.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QString popoverName(TaskPopovers::Kind kind)
{
    switch (kind) {
    case TaskPopovers::Kind::details: return QStringLiteral("Task Details");
    case TaskPopovers::Kind::notePicker: return QStringLiteral("Move to Note");
    case TaskPopovers::Kind::followUp: return QStringLiteral("New Follow-Up Task");
    }
    return {};
}

} // namespace

TaskPopovers::~TaskPopovers()
{
    for (std::size_t kind = 0; kind < m_current.size(); ++kind)
        close(Kind(kind));
}

void TaskPopovers::show(Kind kind, QWidget *content, QWidget *anchor)
{
    close(kind);
    const bool semiTransient = kind == Kind::followUp;
    auto *frame = new QFrame(anchor ? anchor->window() : nullptr, semiTransient ? Qt::Tool : Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    Popover::install(frame, popoverName(kind));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (kind == Kind::details)
        frame->setFixedSize(detailsSize);
    else
        frame->adjustSize();
    if (anchor)
        Popover::keepBeside(frame, anchor);
    m_current[std::size_t(kind)] = frame;
    if (semiTransient && anchor) {
        // Clicks reach the widget under the mouse, so the application's events are watched.
        m_followUpWindow = anchor->window();
        QCoreApplication::instance()->installEventFilter(this);
    }
    frame->show();
}

QWidget *TaskPopovers::current(Kind kind) const
{
    return m_current[std::size_t(kind)];
}

void TaskPopovers::close(Kind kind)
{
    if (QWidget *open = m_current[std::size_t(kind)])
        open->close();
    m_current[std::size_t(kind)] = nullptr;
    if (kind == Kind::followUp && m_followUpWindow) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_followUpWindow = nullptr;
    }
}

bool TaskPopovers::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_followUpWindow) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_followUpWindow)
            close(Kind::followUp);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tovra
