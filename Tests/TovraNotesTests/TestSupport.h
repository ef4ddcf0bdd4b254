// Helpers shared by the application's tests: waiting on main-thread futures, a hand-driven
// timer, documents and snapshots.
#pragma once

#include "../Support/EventWait.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/SaveSnapshot.h"
#include "TovraNotes/Support/SaveTimer.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraStore/NoteStore.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFuture>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <semaphore>
#include <source_location>
#include <vector>

namespace tovra::test {

// Runs the event loop until the future is done; a generous cap keeps a bug from hanging CI, and
// a future that never finishes ends the test at the caller's line (awaitUntil, for conditions,
// is EventWait.h's).
template <typename T>
void await(QFuture<T> future, std::source_location where = std::source_location::current())
{
    awaitFinished(future, 60000, where);
}

// The application in the dark scheme while this lives; the palette it had comes back after.
struct DarkScheme {
    QPalette before = QApplication::palette();
    DarkScheme() { QApplication::setPalette(AppearanceController::darkPalette()); }
    ~DarkScheme() { QApplication::setPalette(before); }
    DarkScheme(const DarkScheme &) = delete;
    DarkScheme &operator=(const DarkScheme &) = delete;
};

// The appearance switched as Settings › Appearance switches it: the stored choice, followed by an
// appearance controller of the test's own with no desktop preference. The choice, the style and
// the palette the application had come back after.
class ChosenAppearance {
public:
    ChosenAppearance() { m_controller.start(std::make_unique<Settings>()); }
    ~ChosenAppearance()
    {
        Settings().setAppearance(QString());
        QApplication::setStyle(m_style);
        QApplication::setPalette(m_palette);
    }
    ChosenAppearance(const ChosenAppearance &) = delete;
    ChosenAppearance &operator=(const ChosenAppearance &) = delete;

    // "light", "dark", ...; applied when this returns.
    void choose(const char *mode, std::source_location where = std::source_location::current())
    {
        Settings().setAppearance(QString::fromLatin1(mode));
        if (m_controller.current() != appearanceFromRaw(QString::fromLatin1(mode)))
            ADD_FAILURE_AT(where.file_name(), int(where.line())) << "the appearance " << mode << " wasn't applied";
    }

private:
    struct StoredChoiceOnly : ColorSchemeSource {
        ColorSchemePreference preference() const override { return ColorSchemePreference::none; }
    };
    QString m_style = QApplication::style()->name();
    QPalette m_palette = QApplication::palette();
    AppearanceController m_controller{std::make_unique<StoredChoiceOnly>()};
};

// The colours of a picture's solid pixels, as "#rrggbb", each once: a symbol drawn in one ink
// shows that ink alone.
inline QStringList solidInk(const QImage &picture)
{
    QStringList inks;
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (const QRgb pixel = pixels.pixel(x, y); qAlpha(pixel) == 255)
                inks << QColor(pixel).name();
    inks.removeDuplicates();
    inks.sort();
    return inks;
}

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// A library in the folder whose clock moves 1 ms per reading, which keeps list orders free of ties.
inline std::unique_ptr<NoteStore> tickingStore(const QTemporaryDir &dir)
{
    auto ticks = std::make_shared<std::atomic<int>>(0);
    return NoteStore::open(dir.path() + QStringLiteral("/tovranotes.sqlite3"),
                           [ticks] { return Instant(1.7e9 + ++*ticks / 1000.0); });
}

// A moment as the screens write it: the locale's medium date (the month abbreviated) and its
// short time without seconds. Fails the test when the locale's medium date isn't the abbreviated
// form, so a numeric date can't pass for it.
inline QString mediumMoment(const QLocale &locale, const QDateTime &moment)
{
    const QString date = locale.toString(moment.date(), DateStyles::mediumFormat(locale));
    EXPECT_TRUE(date.contains(locale.monthName(moment.date().month(), QLocale::ShortFormat))) << date.toStdString();
    EXPECT_TRUE(date.contains(QString::number(moment.date().year()))) << date.toStdString();
    return date + QLatin1Char(' ') + shortTime(locale, moment.time());
}

inline DocNode paragraphs(std::initializer_list<QString> texts)
{
    std::vector<DocNode> content;
    for (const QString &text : texts)
        content.emplace_back(QStringLiteral("paragraph"), std::nullopt,
                             std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                          std::nullopt, text)});
    return DocNode(QStringLiteral("doc"), std::nullopt, std::move(content));
}

// A snapshot of one paragraph; `failures` makes the first n conversions throw, and `gate`
// (when set) holds the conversion until the test releases it.
class TextSnapshot : public SaveSnapshot {
public:
    explicit TextSnapshot(QString text) : m_text(std::move(text)) {}
    DocNode document() const override
    {
        if (gate)
            gate->acquire();
        if (failures && failures->fetch_sub(1) > 0)
            throw std::runtime_error("disk full");
        return paragraphs({m_text});
    }
    std::int64_t wordCount() const override { return m_text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(); }

    std::shared_ptr<std::atomic<int>> failures;
    std::shared_ptr<std::binary_semaphore> gate;

private:
    QString m_text;
};

// Answers the model's questions with the test's function.
class AnsweringPrompter : public Prompter {
public:
    explicit AnsweringPrompter(std::function<bool(const ExportQuestion &)> answer) : m_answer(std::move(answer)) {}
    bool askAboutExport(const ExportQuestion &question) override { return m_answer(question); }

private:
    std::function<bool(const ExportQuestion &)> m_answer;
};

// A timer that only records what it was asked; the test fires it.
class ManualTimer : public SaveTimer {
public:
    struct Log {
        std::vector<std::chrono::milliseconds> starts;
        std::function<void()> fire;
    };
    explicit ManualTimer(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_log->starts.push_back(delay);
        m_log->fire = std::move(fire);
    }
    void cancel() override { m_log->fire = nullptr; }
    bool isActive() const override { return bool(m_log->fire); }

private:
    std::shared_ptr<Log> m_log;
};

inline bool fire(ManualTimer::Log &log)
{
    auto fire = std::exchange(log.fire, nullptr);
    if (!fire)
        return false;
    fire();
    return true;
}

} // namespace tovra::test
