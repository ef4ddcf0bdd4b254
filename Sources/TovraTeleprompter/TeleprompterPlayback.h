// One reading in the teleprompter as plain values: the reader's settings and their stored keys,
// the keys and the commands they give, the playback state that moves the offset on each frame,
// and the constants and formulas the model, the text layout and the screen share. Time comes in
// as seconds passed to `tick`, distances as points from the layout. Pure; any thread.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <variant>

class QSettings;

namespace tovra {

namespace Teleprompter {

inline constexpr int minWordsPerMinute = 60;
inline constexpr int maxWordsPerMinute = 250;
inline constexpr int defaultWordsPerMinute = 140;
inline constexpr int wordsPerMinuteStep = 10;
inline constexpr double minTextScale = 0.5;
inline constexpr double maxTextScale = 2.0;
inline constexpr double textScaleStep = 0.1;
inline constexpr double countdownSeconds = 3;
inline constexpr double controlsHideAfter = 3;
inline constexpr double readingLine = 1.0 / 3.0; // of the screen height, from the top
inline constexpr int jumpLines = 3;
inline constexpr double easeSeconds = 1.5;

// Travel spread evenly over the words (at least 1); 0 when travel isn't positive.
double pointsPerSecond(int wordsPerMinute, double travel, std::int64_t words);
// Width × 0.052 within 28 and 110, times the scale within 0.5 and 2.0, rounded.
double textSize(double width, double scale);
// "0:07", "12:30", "1:00:05"; rounded, negative as 0.
QString clock(double seconds);

} // namespace Teleprompter

// The reader's choices. Every setter clamps: the speed to 60-250; the scale to 1.0 when not
// finite, to 0.5 at or below 0.5, else capped at 2.0 and rounded to one decimal.
class TeleprompterSettings {
public:
    static constexpr const char *wordsPerMinuteKey = "teleprompter.wordsPerMinute";
    static constexpr const char *textScaleKey = "teleprompter.textScale";
    static constexpr const char *mirroredKey = "teleprompter.mirrored";
    static constexpr const char *countdownKey = "teleprompter.countdown";
    // Not a setting: remembers that the sideways hint was shown once.
    static constexpr const char *sidewaysHintKey = "teleprompter.sidewaysHintShown";

    TeleprompterSettings() = default;
    TeleprompterSettings(int wordsPerMinute, double textScale, bool mirrored, bool countdown);
    // Missing values and values of the wrong type take their defaults; then clamped.
    explicit TeleprompterSettings(const QSettings &defaults);
    void save(QSettings &defaults) const;

    int wordsPerMinute() const { return m_wordsPerMinute; }
    void setWordsPerMinute(int value);
    double textScale() const { return m_textScale; }
    void setTextScale(double value);
    bool mirrored = false;
    bool countdown = true;

    static double normalizedScale(double value);

    friend bool operator==(const TeleprompterSettings &, const TeleprompterSettings &) = default;

private:
    int m_wordsPerMinute = Teleprompter::defaultWordsPerMinute;
    double m_textScale = 1.0;
};

// A key press as the teleprompter understands it.
struct TeleprompterKey {
    enum class Named : std::uint8_t { space, up, down, left, right, pageUp, pageDown, escape };
    std::variant<Named, QString> value; // a named key, or the key's characters without modifiers

    static TeleprompterKey named(Named key) { return {key}; }
    static TeleprompterKey character(QString text) { return {std::move(text)}; }
    friend bool operator==(const TeleprompterKey &, const TeleprompterKey &) = default;
};

enum class TeleprompterCommand : std::uint8_t {
    togglePlay,
    faster,
    slower,
    back,
    forward,
    larger,
    smaller,
    restart,
    toggleMirror,
    toggleCountdown,
    close
};
std::optional<TeleprompterCommand> teleprompterCommand(const TeleprompterKey &key);

// The state of one reading. `offset` stays within 0 and `travel`.
class TeleprompterPlayback {
public:
    struct State {
        enum class Tag : std::uint8_t { countdown, ready, playing, paused, ended };
        Tag tag = Tag::ready;
        double secondsLeft = 0; // countdown only

        static State countdown(double left) { return {Tag::countdown, left}; }
        static State of(Tag tag) { return {tag, 0}; }
        friend bool operator==(const State &, const State &) = default;
    };

    TeleprompterPlayback(std::int64_t words, TeleprompterSettings settings);

    State state;
    TeleprompterSettings settings;
    std::int64_t words() const { return m_words; }
    double offset = 0;
    double travel = 0;
    double lineHeight = 0;
    double elapsed = 0;
    double idle = 0;
    bool isDragging = false;
    bool resumeAfterDrag = false;

    void perform(TeleprompterCommand command);
    void togglePlay();
    void jump(int lines);
    void restart();
    void scrolled(double to);
    void beginDrag();
    void endDrag();
    void tick(double seconds);
    // Keeps the reader's place when the text is laid out anew.
    void layout(double newTravel, double newLineHeight);
    void interact() { idle = 0; }

    bool is(State::Tag tag) const { return state.tag == tag; }
    bool isRunning() const { return is(State::Tag::countdown) || is(State::Tag::playing); }
    bool controlsVisible() const { return !isRunning() || idle < Teleprompter::controlsHideAfter; }
    // 3, 2, 1 during the countdown.
    std::optional<int> countdownNumber() const;
    double progress() const;
    double pointsPerSecond() const;
    double remainingWords() const;
    double remainingSeconds() const;

    friend bool operator==(const TeleprompterPlayback &, const TeleprompterPlayback &) = default;

private:
    void start();
    void advance(double seconds);
    void end();
    double clampOffset(double value) const;

    std::int64_t m_words = 0;
};

void PrintTo(const TeleprompterPlayback::State &state, std::ostream *os);

} // namespace tovra
