/*
 * Moves a reading through its text as time passes, and turns keys and stored settings into values
 * that movement can rely on. Frame time enters through tick(), which runs down the countdown and
 * hands what is left to advance(); commands, scrolling and drags change the same state and offset
 * between frames. layout() has to supply a positive travel before playing starts, since advance()
 * ends a reading that has nowhere to go. Speed is worked out from travel, word count and settings
 * at each step, so a change takes effect on the next tick.
 */
#include "TovraTeleprompter/TeleprompterPlayback.h"

#include <QtCore/QSettings>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace tovra {

namespace {

// A stored bool: a real bool, or the text "true"/"false" an INI file gives back.
std::optional<bool> storedBool(const QVariant &value)
{
    // Other types and texts, such as "1" or "TRUE", give nothing, which lets the caller's default
    // apply.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == u"true")
            return true;
        if (text == u"false")
            return false;
    }
    return std::nullopt;
}

} // namespace

namespace Teleprompter {

// Example: 3000 points over 300 words is 10 points a word, so 150 words a minute moves 25 points a
// second. The negated test also turns away a NaN travel.
double pointsPerSecond(int wordsPerMinute, double travel, std::int64_t words)
{
    if (!(travel > 0))
        return 0;
    return travel / double(std::max<std::int64_t>(words, 1)) * wordsPerMinute / 60.0;
}

double textSize(double width, double scale)
{
    // The width part is clamped before scaling, so the scale still works at both limits: width 400
    // gives 20.8, raised to 28, and scale 1.5 makes that 42.
    return std::round(std::clamp(width * 0.052, 28.0, 110.0) * std::clamp(scale, minTextScale, maxTextScale));
}

QString clock(double seconds)
{
    // Rounding comes before the split into fields, so 59.6 reads "1:00" and never "0:60". Infinity
    // and NaN read "0:00".
    const auto total = std::int64_t(std::isfinite(seconds) ? std::max(0.0, std::round(seconds)) : 0.0);
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const QString secs = QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs);
    return QStringLiteral("%1:%2").arg(total / 60).arg(secs);
}

} // namespace Teleprompter

// ---------------------------------------------------------------------------
// Settings

TeleprompterSettings::TeleprompterSettings(int wordsPerMinute, double textScale, bool mirrored, bool countdown)
    : mirrored(mirrored), countdown(countdown)
{
    setWordsPerMinute(wordsPerMinute);
    setTextScale(textScale);
}

TeleprompterSettings::TeleprompterSettings(const QSettings &defaults)
{
    bool ok = false;
    // Goes through text because an INI file returns numbers as strings. A missing value becomes an
    // empty string, fails to parse and takes the default, while a parsed 400 is clamped to 250.
    const int speed = defaults.value(QLatin1String(wordsPerMinuteKey)).toString().toInt(&ok);
    setWordsPerMinute(ok ? speed : Teleprompter::defaultWordsPerMinute);
    const QVariant scale = defaults.value(QLatin1String(textScaleKey));
    const double read = scale.toString().toDouble(&ok);
    setTextScale(ok ? read : 1.0);
    mirrored = storedBool(defaults.value(QLatin1String(mirroredKey))).value_or(false);
    countdown = storedBool(defaults.value(QLatin1String(countdownKey))).value_or(true);
}

void TeleprompterSettings::save(QSettings &defaults) const
{
    defaults.setValue(QLatin1String(wordsPerMinuteKey), m_wordsPerMinute);
    defaults.setValue(QLatin1String(textScaleKey), m_textScale);
    defaults.setValue(QLatin1String(mirroredKey), mirrored);
    defaults.setValue(QLatin1String(countdownKey), countdown);
}

void TeleprompterSettings::setWordsPerMinute(int value)
{
    m_wordsPerMinute = std::clamp(value, Teleprompter::minWordsPerMinute, Teleprompter::maxWordsPerMinute);
}

void TeleprompterSettings::setTextScale(double value)
{
    m_textScale = normalizedScale(value);
}

double TeleprompterSettings::normalizedScale(double value)
{
    if (!std::isfinite(value))
        return 1.0;
    if (value <= Teleprompter::minTextScale)
        return Teleprompter::minTextScale;
    // Rounding to tenths keeps repeated steps of 0.1 from piling up floating-point error, so the
    // scale stays on exact steps and equality between settings holds.
    return std::round(std::min(value, Teleprompter::maxTextScale) * 10) / 10;
}

// ---------------------------------------------------------------------------
// Keys

std::optional<TeleprompterCommand> teleprompterCommand(const TeleprompterKey &key)
{
    using Named = TeleprompterKey::Named;
    using enum TeleprompterCommand;
    if (const Named *named = std::get_if<Named>(&key.value)) {
        switch (*named) {
        case Named::space:
            return togglePlay;
        case Named::up:
            return faster;
        case Named::down:
            return slower;
        case Named::left:
        case Named::pageUp:
            return back;
        case Named::right:
        case Named::pageDown:
            return forward;
        case Named::escape:
            return close;
        }
        return std::nullopt;
    }
    const QString &text = std::get<QString>(key.value);
    if (text == u" ")
        return togglePlay;
    // "=" and "_" share keys with "+" and "-" on common layouts, so Shift doesn't matter; U+2212
    // is the typographic minus sign.
    if (text == u"+" || text == u"=")
        return larger;
    if (text == u"-" || text == u"_" || text == u"\u2212")
        return smaller;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Playback

TeleprompterPlayback::TeleprompterPlayback(std::int64_t words, TeleprompterSettings settings)
    : settings(settings), m_words(words)
{
}

void TeleprompterPlayback::perform(TeleprompterCommand command)
{
    // Every command counts as activity, even one that changes nothing, so the controls come back
    // during a running reading.
    idle = 0;
    using enum TeleprompterCommand;
    switch (command) {
    case togglePlay:
        // `this->` is needed: the using enum above brings in an enumerator of the same name, which
        // hides the method.
        this->togglePlay();
        break;
    case faster:
        settings.setWordsPerMinute(settings.wordsPerMinute() + Teleprompter::wordsPerMinuteStep);
        break;
    case slower:
        settings.setWordsPerMinute(settings.wordsPerMinute() - Teleprompter::wordsPerMinuteStep);
        break;
    case back:
        jump(-Teleprompter::jumpLines);
        break;
    case forward:
        jump(Teleprompter::jumpLines);
        break;
    case larger:
        settings.setTextScale(settings.textScale() + Teleprompter::textScaleStep);
        break;
    case smaller:
        settings.setTextScale(settings.textScale() - Teleprompter::textScaleStep);
        break;
    case restart:
        this->restart();
        break;
    case toggleMirror:
        settings.mirrored = !settings.mirrored;
        break;
    case toggleCountdown:
        settings.countdown = !settings.countdown;
        break;
    case close:
        break; // the model's business
    }
}

void TeleprompterPlayback::start()
{
    state = settings.countdown ? State::countdown(Teleprompter::countdownSeconds) : State::of(State::Tag::playing);
}

// Pausing drops what is left of a countdown: paused at 2 seconds, the next toggle goes straight to
// playing. Only a start from ready or ended counts down, and from ended it rewinds first.
void TeleprompterPlayback::togglePlay()
{
    switch (state.tag) {
    case State::Tag::ready:
        start();
        break;
    case State::Tag::countdown:
    case State::Tag::playing:
        state = State::of(State::Tag::paused);
        break;
    case State::Tag::paused:
        state = State::of(State::Tag::playing);
        break;
    case State::Tag::ended:
        offset = 0;
        elapsed = 0;
        isDragging = false;
        resumeAfterDrag = false;
        start();
        break;
    }
}

double TeleprompterPlayback::clampOffset(double value) const
{
    // std::clamp would hand a NaN back unchanged, and it needs its upper bound to be no lower than
    // 0, hence the max on travel.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, std::max(travel, 0.0));
}

void TeleprompterPlayback::jump(int lines)
{
    // Going through scrolled() keeps the jump within the text and lets a jump back from the end
    // leave the ended state.
    scrolled(offset + lineHeight * lines);
}

void TeleprompterPlayback::restart()
{
    offset = 0;
    elapsed = 0;
    state = State::of(State::Tag::ready);
    isDragging = false;
    resumeAfterDrag = false;
}

void TeleprompterPlayback::scrolled(double to)
{
    // Scrolling to the very end doesn't end the reading; the next playing tick does. Moving back
    // from the end leaves it paused, so the text doesn't run off by itself.
    offset = clampOffset(to);
    if (is(State::Tag::ended) && offset < travel)
        state = State::of(State::Tag::paused);
}

void TeleprompterPlayback::beginDrag()
{
    idle = 0;
    // A repeated begin must not get further: the state is already paused by then, and
    // resumeAfterDrag would be overwritten with false.
    if (isDragging)
        return;
    isDragging = true;
    resumeAfterDrag = isRunning();
    if (resumeAfterDrag)
        state = State::of(State::Tag::paused);
}

void TeleprompterPlayback::endDrag()
{
    if (!isDragging)
        return;
    isDragging = false;
    // A drag that interrupted a countdown resumes as playing, without the seconds that were left.
    // Let go at the end of the text, the reading is over.
    if (resumeAfterDrag)
        state = State::of(offset >= travel ? State::Tag::ended : State::Tag::playing);
    resumeAfterDrag = false;
}

void TeleprompterPlayback::tick(double seconds)
{
    if (!(seconds > 0))
        return;
    idle += seconds;
    if (is(State::Tag::countdown)) {
        const double left = state.secondsLeft;
        if (left - seconds > 0) {
            state = State::countdown(left - seconds);
        } else {
            state = State::of(State::Tag::playing);
            // Time beyond the countdown isn't lost: with 0.2 seconds left, a tick of 0.5 plays the
            // remaining 0.3.
            advance(seconds - left);
        }
    } else if (is(State::Tag::playing)) {
        advance(seconds);
    }
}

void TeleprompterPlayback::end()
{
    offset = std::max(travel, 0.0);
    state = State::of(State::Tag::ended);
}

void TeleprompterPlayback::advance(double seconds)
{
    if (isDragging || !(seconds > 0))
        return;
    // Counts reading time only: countdown, pauses and drags don't reach this line.
    elapsed += seconds;
    if (!(travel > 0))
        return end();
    const double v = pointsPerSecond();
    // Half a point from the end counts as arrived, and end() then puts the offset exactly on
    // travel.
    const double rem = travel - offset;
    if (!(v > 0) || rem <= 0.5)
        return end();
    // Example: at 25 points a second the zone is 37.5 points; with 9.375 left the factor is
    // sqrt(0.25) = 0.5, so the text moves at 12.5.
    const double zone = v * Teleprompter::easeSeconds;
    // Slows smoothly into the end, never below a fifth of full speed.
    const double factor = rem < zone ? std::max(0.2, std::sqrt(rem / zone)) : 1.0;
    offset = std::min(travel, offset + seconds * v * factor);
    if (travel - offset <= 0.5)
        end();
}

void TeleprompterPlayback::layout(double newTravel, double newLineHeight)
{
    // The share read so far must be taken before travel is overwritten: 500 of 2000 is 0.25, which
    // becomes 750 of 3000. A finished reading stays at the new end instead.
    double p = travel > 0 ? offset / travel : 0;
    p = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
    travel = std::isnan(newTravel) ? 0 : std::max(newTravel, 0.0);
    lineHeight = std::isnan(newLineHeight) ? 0 : std::max(newLineHeight, 0.0);
    offset = is(State::Tag::ended) ? travel : p * travel;
}

std::optional<int> TeleprompterPlayback::countdownNumber() const
{
    if (!is(State::Tag::countdown))
        return std::nullopt;
    // Rounds up, so 2.3 seconds left shows 3; the floor of 1 keeps a countdown with nothing left
    // from showing 0.
    return std::max(1, int(std::ceil(state.secondsLeft)));
}

double TeleprompterPlayback::progress() const
{
    if (!(travel > 0))
        return 0;
    return std::clamp(offset / travel, 0.0, 1.0);
}

double TeleprompterPlayback::pointsPerSecond() const
{
    return Teleprompter::pointsPerSecond(settings.wordsPerMinute(), travel, m_words);
}

double TeleprompterPlayback::remainingWords() const
{
    return (1 - progress()) * double(m_words);
}

double TeleprompterPlayback::remainingSeconds() const
{
    // Halfway through 300 words at 150 a minute leaves 60 seconds; the slowdown near the end isn't
    // included. The setter's minimum of 60 rules out dividing by zero.
    return (1 - progress()) * double(m_words) * 60.0 / settings.wordsPerMinute();
}

void PrintTo(const TeleprompterPlayback::State &state, std::ostream *os)
{
    // Indexed by the tag's value, so the names must follow the order of State::Tag.
    static const char *names[] = {"countdown", "ready", "playing", "paused", "ended"};
    *os << names[int(state.tag)];
    if (state.tag == TeleprompterPlayback::State::Tag::countdown)
        *os << '(' << state.secondsLeft << ')';
}

} // namespace tovra
