#include "TovraNotes/Shell/TeleprompterWindow.h"

#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Teleprompter/TeleprompterScreen.h"
#include "TovraPlatform/MotionPreference.h"
#include "TovraPlatform/ScreenSaverInhibitor.h"

#include <QtCore/QSettings>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QPointer<TeleprompterWindow> &current()
{
    static QPointer<TeleprompterWindow> window;
    return window;
}

} // namespace

DisplaySleepHold::DisplaySleepHold(QDBusConnection bus)
    : m_inhibitor(std::make_unique<ScreenSaverInhibitor>(std::move(bus), QStringLiteral("TovraNotes")))
{
}

DisplaySleepHold::~DisplaySleepHold() = default;

void DisplaySleepHold::hold()
{
    m_inhibitor->hold(QStringLiteral("The teleprompter is open"));
}

void DisplaySleepHold::release()
{
    m_inhibitor->release();
}

bool DisplaySleepHold::isHeld() const
{
    return m_inhibitor->isHeld();
}

TeleprompterWindow::TeleprompterWindow(const TeleprompterScript &script, const QString &title, QDBusConnection bus,
                                       QWidget *parent)
    : QWidget(parent, Qt::Window), m_settings(std::make_unique<Settings>()),
      m_hold(std::make_unique<DisplaySleepHold>(bus)),
      m_model(std::make_unique<TeleprompterModel>(script, title, m_settings->backing(), *m_hold)),
      m_motion(std::make_unique<MotionPreference>(bus))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Teleprompter") : QStringLiteral("Teleprompter — ") + title);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);
    setMinimumSize(smallest);
    m_screen = new TeleprompterScreen(*m_model, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setReduceMotion(m_motion->reduceMotion());
    connect(m_motion.get(), &MotionPreference::reduceMotionChanged, m_screen, &TeleprompterScreen::setReduceMotion);
    // Escape, the Close button and a newer teleprompter close the window.
    QPointer<TeleprompterWindow> self(this);
    m_model->onClose = [self] {
        if (self && !self->m_closing)
            self->close();
    };
}

TeleprompterWindow::~TeleprompterWindow()
{
    m_closing = true;
    // The screen watches the model: it goes first.
    delete m_screen;
    m_screen = nullptr;
    m_model->close();
}

TeleprompterWindow *TeleprompterWindow::shown()
{
    return current().data();
}

QRect TeleprompterWindow::startFrame(const QWidget *mainWindow)
{
    if (mainWindow && mainWindow->screen())
        return mainWindow->screen()->availableGeometry();
    return QRect(0, 0, 1280, 800);
}

TeleprompterWindow *TeleprompterWindow::open(const TeleprompterScript &script, const QString &title,
                                             QWidget *mainWindow, QDBusConnection bus)
{
    // One teleprompter at a time: the newest replaces the open one.
    if (TeleprompterWindow *old = current())
        old->model().close();
    auto *window = new TeleprompterWindow(script, title, std::move(bus));
    if (mainWindow && mainWindow->screen())
        window->setScreen(mainWindow->screen());
    window->setGeometry(startFrame(mainWindow));
    current() = window;
    window->show();
    window->activateWindow();
    window->m_screen->setFocus(Qt::OtherFocusReason);
    window->m_model->open();
    window->showFullScreen();
    return window;
}

void TeleprompterWindow::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    if (m_screen)
        m_screen->stop();
    m_model->close(); // stores the settings and lets the display sleep, once
    if (current() == this)
        current() = nullptr;
    QWidget::closeEvent(event);
}

} // namespace tovra
