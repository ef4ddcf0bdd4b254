// The observable state behind one teleprompter window: the script, the playback and the small
// summary (`shown`) that the controls, the overlay and the screen read. Every input goes through
// one operation here, which changes the playback, stores changed settings at once and publishes
// `shown` only when it differs. Keeps the display awake while open. Main thread only.
#pragma once

#include "TovraTeleprompter/TeleprompterPlayback.h"
#include "TovraTeleprompter/TeleprompterScript.h"

#include <QtCore/QObject>

#include <functional>
#include <optional>

class QSettings;

namespace tovra {

// Keeps the display from sleeping; the application implements it.
class TeleprompterAwake {
public:
    virtual ~TeleprompterAwake() = default;
    virtual void hold() = 0;
    virtual void release() = 0;
};

class TeleprompterModel : public QObject {
    Q_OBJECT
public:
    struct Shown {
        bool running = false;
        bool ended = false;
        bool controlsVisible = true;
        std::optional<int> countdownNumber;
        int wordsPerMinute = Teleprompter::defaultWordsPerMinute;
        double textScale = 1.0;
        bool mirrored = false;
        bool countdown = true;
        std::int64_t elapsed = 0;   // whole seconds scrolled, truncated
        std::int64_t remaining = 0; // whole seconds left, rounded up

        QString elapsedText() const { return Teleprompter::clock(double(elapsed)); }
        QString remainingText() const { return Teleprompter::clock(double(remaining)); }
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    // `defaults` and `awake` are not owned and must outlive the model.
    TeleprompterModel(TeleprompterScript script, QString title, QSettings &defaults, TeleprompterAwake &awake,
                      QObject *parent = nullptr);
    ~TeleprompterModel() override;

    const TeleprompterScript &script() const { return m_script; }
    const QString &title() const { return m_title; }
    const TeleprompterPlayback &playback() const { return m_playback; }
    const Shown &shown() const { return m_shown; }
    bool isOpen() const { return m_open; }
    bool showsSidewaysHint() const { return m_sidewaysHint; }
    void setShowsSidewaysHint(bool shows);
    bool keepsControlsVisible() const { return m_keepControls; }
    void setKeepsControlsVisible(bool keeps);
    // Called once when the model closes.
    std::function<void()> onClose = [] {};

    // Holds the display awake; a second call does nothing.
    void open();
    // Releases the display, stores the settings, then runs `onClose`; once.
    void close();
    void perform(TeleprompterCommand command);
    // False (and nothing changes) for a key that gives no command.
    bool press(const TeleprompterKey &key);
    void tick(double seconds);
    void layout(double travel, double lineHeight);
    void interact();
    void beginDrag();
    void scrolled(double to);
    void endDrag();
    // How a phone is held; a desktop never calls it, so the hint stays hidden.
    void uprightOnPhone(bool upright);
    void dismissSidewaysHint() { setShowsSidewaysHint(false); }

signals:
    void shownChanged();
    void isOpenChanged();
    void showsSidewaysHintChanged();

private:
    void recompute();

    TeleprompterScript m_script;
    QString m_title;
    QSettings &m_defaults;
    TeleprompterAwake &m_awake;
    TeleprompterPlayback m_playback;
    Shown m_shown;
    bool m_open = false;
    bool m_sidewaysHint = false;
    bool m_keepControls = false;
};

} // namespace tovra
