#include "TovraText/Teleprompter/TeleprompterModel.h"

#include <QtCore/QSettings>

#include <cmath>

namespace tovra {

TeleprompterModel::TeleprompterModel(TeleprompterScript script, QString title, QSettings &defaults,
                                     TeleprompterAwake &awake, QObject *parent)
    : QObject(parent), m_script(std::move(script)), m_title(std::move(title)), m_defaults(defaults), m_awake(awake),
      m_playback(m_script.words(), TeleprompterSettings(defaults))
{
    recompute();
}

TeleprompterModel::~TeleprompterModel() = default;

void TeleprompterModel::setShowsSidewaysHint(bool shows)
{
    if (m_sidewaysHint == shows)
        return;
    m_sidewaysHint = shows;
    emit showsSidewaysHintChanged();
}

void TeleprompterModel::setKeepsControlsVisible(bool keeps)
{
    m_keepControls = keeps;
    recompute();
}

void TeleprompterModel::open()
{
    if (m_open)
        return;
    m_open = true;
    m_awake.hold();
    emit isOpenChanged();
}

void TeleprompterModel::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_awake.release();
    m_playback.settings.save(m_defaults);
    emit isOpenChanged();
    onClose();
}

void TeleprompterModel::perform(TeleprompterCommand command)
{
    if (command == TeleprompterCommand::close) {
        close();
        return;
    }
    const TeleprompterSettings before = m_playback.settings;
    m_playback.perform(command);
    if (m_playback.settings != before)
        m_playback.settings.save(m_defaults);
    recompute();
}

bool TeleprompterModel::press(const TeleprompterKey &key)
{
    const std::optional<TeleprompterCommand> command = teleprompterCommand(key);
    if (!command)
        return false;
    perform(*command);
    return true;
}

void TeleprompterModel::tick(double seconds)
{
    m_playback.tick(seconds);
    recompute();
}

void TeleprompterModel::layout(double travel, double lineHeight)
{
    m_playback.layout(travel, lineHeight);
    recompute();
}

void TeleprompterModel::interact()
{
    m_playback.interact();
    recompute();
}

void TeleprompterModel::beginDrag()
{
    m_playback.beginDrag();
    recompute();
}

void TeleprompterModel::scrolled(double to)
{
    m_playback.scrolled(to);
    recompute();
}

void TeleprompterModel::endDrag()
{
    m_playback.endDrag();
    recompute();
}

void TeleprompterModel::uprightOnPhone(bool upright)
{
    if (!upright) {
        setShowsSidewaysHint(false);
        return;
    }
    const QLatin1String key(TeleprompterSettings::sidewaysHintKey);
    if (m_defaults.value(key).toString() == u"true")
        return;
    m_defaults.setValue(key, true);
    setShowsSidewaysHint(true);
}

void TeleprompterModel::recompute()
{
    const TeleprompterPlayback &p = m_playback;
    Shown next;
    next.running = p.isRunning();
    next.ended = p.is(TeleprompterPlayback::State::Tag::ended);
    next.controlsVisible = p.controlsVisible() || m_keepControls;
    next.countdownNumber = p.countdownNumber();
    next.wordsPerMinute = p.settings.wordsPerMinute();
    next.textScale = p.settings.textScale();
    next.mirrored = p.settings.mirrored;
    next.countdown = p.settings.countdown;
    next.elapsed = std::int64_t(p.elapsed);
    next.remaining = std::int64_t(std::ceil(p.remainingSeconds()));
    // Observers wake only when something visible changed.
    if (next == m_shown)
        return;
    m_shown = next;
    emit shownChanged();
}

} // namespace tovra
