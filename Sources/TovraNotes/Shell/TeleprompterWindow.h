// The teleprompter's window: one at a time, full screen on the screen that shows the main
// window, dark, holding the display awake while open (through the desktop's screen saver
// service). Opening another closes the open one first. Main thread only.
#pragma once

#include "TovraText/Teleprompter/TeleprompterModel.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtWidgets/QWidget>

#include <memory>

namespace tovra {

class MotionPreference;
class ScreenSaverInhibitor;
class Settings;
class TeleprompterScreen;

// The application's TeleprompterAwake: a screen saver inhibition while held.
class DisplaySleepHold : public TeleprompterAwake {
public:
    explicit DisplaySleepHold(QDBusConnection bus);
    ~DisplaySleepHold() override;
    void hold() override;
    void release() override;
    bool isHeld() const;

private:
    std::unique_ptr<ScreenSaverInhibitor> m_inhibitor;
};

class TeleprompterWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize smallest{480, 320};

    // Deleted when closed. `bus` reaches the screen saver service and the settings portal.
    TeleprompterWindow(const TeleprompterScript &script, const QString &title, QDBusConnection bus,
                       QWidget *parent = nullptr);
    ~TeleprompterWindow() override;

    TeleprompterModel &model() { return *m_model; }
    // The desktop granted the hold on the display (its answer comes after the window opens).
    bool isHoldingDisplay() const { return m_hold->isHeld(); }
    TeleprompterScreen &screen() { return *m_screen; }

    // The window open now, if any.
    static TeleprompterWindow *shown();
    // Closes the open window, then opens one for `script` full screen on the screen showing
    // `mainWindow` (may be null), with the keys going to it at once.
    static TeleprompterWindow *open(const TeleprompterScript &script, const QString &title, QWidget *mainWindow,
                                    QDBusConnection bus = QDBusConnection::sessionBus());
    // The frame before going full screen: the main window's screen, else 1280 × 800 at 0, 0.
    static QRect startFrame(const QWidget *mainWindow);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<DisplaySleepHold> m_hold;
    std::unique_ptr<TeleprompterModel> m_model;
    std::unique_ptr<MotionPreference> m_motion;
    TeleprompterScreen *m_screen = nullptr; // child
    bool m_closing = false;
};

} // namespace tovra
