/*
 * Tests AIService's describing loop, its meaning search setting, query expansion and kept-out
 * notebooks without waiting for real delays. The fixture replaces the service's scheduler with a
 * queue, timers: start() adds a delay and callback, nextDelay() reads the oldest, and fire() runs
 * it as one step of the loop. A pass asks ServiceWriter for topics away from the test's thread, so
 * tests use awaitUntil() to see results in the store and the service. The meaning search setting
 * lies in the user's native settings, outside the temporary store, so it is removed before and
 * after each test.
 */
#include "TestSupport.h"
#include "../Support/ScriptedModel.h"
#include "TovraAI/Topics.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraCore/AppIdentity.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <semaphore>

namespace tovra {
namespace {

using test::await;
using test::awaitUntil;

// Answers from the first line of the note; `gate`, when set, holds every answer until released.
class ServiceWriter final : public TopicWriter {
public:
    std::atomic<bool> available = true;
    std::atomic<int> asked = 0;
    // Not owned, so it has to outlive the calls that use it. topics() blocks on it while the test
    // goes on to release it, which works because the service calls topics() on another thread;
    // hence the atomics above.
    std::counting_semaphore<64> *gate = nullptr;
    bool isAvailable() const override { return available; }
    QString modelName() const override { return QStringLiteral("service-test/1"); }
    std::vector<QString> topics(const QString &text) override
    {
        // Counted before the wait, so a test can tell that a pass has reached the writer while its
        // answer is still held.
        ++asked;
        if (gate)
            gate->acquire();
        return {text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("shared words")};
    }
};

// Counts its calls; related words are the text's own plus "boat".
class ServiceExpander final : public QueryExpanding {
public:
    std::atomic<int> asked = 0;
    bool isAvailable() const override { return true; }
    std::vector<QString> expand(const QString &text) override
    {
        ++asked;
        return {text, QStringLiteral("boat")};
    }
};

QSettings rawAISettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(AppIdentity::bundleIdentifier),
                     QStringLiteral("TovraNotes"));
}

class Assistant : public ::testing::Test {
protected:
    void SetUp() override
    {
        rawAISettings().remove(QLatin1String(Settings::aiMeaningSearchKey));
        store = test::tickingStore(m_dir);
        book = resultOf(store->organization().createNotebook(QStringLiteral("Book"))).id;
        // Keeps out whatever other notebooks the store already has, so counts such as 8 of 11
        // cover just the notes from add(). Each change is waited for before the service is made.
        for (const Notebook &nb : resultOf(store->organization().notebooks()))
            if (nb.id != book)
                store->topics().setNotebook(nb.id, true).waitForFinished();
        service = makeService();
    }
    void TearDown() override
    {
        service.reset();
        rawAISettings().remove(QLatin1String(Settings::aiMeaningSearchKey));
    }
    std::unique_ptr<AIService> makeService()
    {
        auto made = std::make_unique<AIService>(*store);
        made->setTopicWriter(writer);
        // Nothing runs by itself: a callback stays in timers until fire(). The service has no way
        // to take one back, so a cancelled loop's callback stays queued and has to do nothing when
        // it runs.
        made->scheduler = [this](AIService::Duration delay, std::function<void()> callback) {
            timers.push_back({delay, std::move(callback)});
        };
        return made;
    }
    QString add(const QString &title)
    {
        return resultOf(store->notes().createNote(book, title, test::paragraphs({QStringLiteral("text")}))).id;
    }
    // Fires the oldest pending timer.
    AIService::Duration fire()
    {
        EXPECT_FALSE(timers.empty());
        if (timers.empty())
            return AIService::Duration(-1);
        // Moved out and erased before the call, since the callback can push a new timer and
        // reallocate the vector.
        auto [delay, callback] = std::move(timers.front());
        timers.erase(timers.begin());
        callback();
        return delay;
    }
    // The delay of the next timer, once one is set.
    AIService::Duration nextDelay()
    {
        // Reads the front without removing it, so older timers must have been fired first. If none
        // is set in time the result is -1, which matches no delay the tests expect.
        awaitUntil([&] { return !timers.empty(); });
        return timers.empty() ? AIService::Duration(-1) : timers.front().first;
    }
    int described() { return resultOf(store->topics().topicIndexStatus()).described; }

    std::unique_ptr<NoteStore> store;
    QString book;
    std::shared_ptr<ServiceWriter> writer = std::make_shared<ServiceWriter>();
    std::unique_ptr<AIService> service;
    std::vector<std::pair<AIService::Duration, std::function<void()>>> timers;

private:
    QTemporaryDir m_dir;
};

TEST_F(Assistant, TheLoopWaitsThenFollowsWhatEachPassLeft)
{
    for (int i = 0; i < 11; ++i)
        add(QStringLiteral("Note %1").arg(i));
    EXPECT_TRUE(service->meaningSearch()) << "on when nothing is stored";
    service->start();
    // No language model has been set, yet the passes below run: describing needs just the topic
    // writer.
    EXPECT_EQ(service->availability(), OnDeviceAvailability::deviceNotEligible);
    ASSERT_EQ(nextDelay(), AIService::Duration(15000));

    std::vector<bool> describingSeen;
    QObject::connect(service.get(), &AIService::describingChanged,
                     [&] { describingSeen.push_back(service->describing()); });
    fire();
    EXPECT_EQ(nextDelay(), AIService::Duration(250)) << "8 of 11 described, more waiting";
    EXPECT_EQ(described(), 8);
    fire();
    EXPECT_EQ(nextDelay(), AIService::Duration(60000)) << "the last 3, nothing waiting";
    awaitUntil([&] { return service->status() == TopicIndexStatus{11, 11}; });
    EXPECT_EQ(describingSeen, (std::vector<bool>{true, false, true, false}));

    // A writer that can't work: the pass returns at once and the loop keeps its idle pace.
    writer->available = false;
    add(QStringLiteral("Late"));
    fire();
    EXPECT_EQ(nextDelay(), AIService::Duration(60000));
    EXPECT_EQ(describingSeen.size(), 4u);
    EXPECT_EQ(timers.size(), 1u) << "one loop";
}

TEST_F(Assistant, TheSettingIsOnUnlessItHoldsFalse)
{
    // An invalid QVariant stands for a missing key. Settings kept as text can give a stored bool
    // back as a string, so the text "false" also switches the setting off; the number 0 leaves it
    // on.
    const struct {
        QVariant stored;
        bool on;
    } rows[] = {{QVariant(), true}, {QVariant(false), false}, {QVariant(true), true},
                {QVariant(QStringLiteral("aiMeaningSearch")), true}, {QVariant(QStringLiteral("false")), false},
                {QVariant(0), true}};
    for (const auto &row : rows) {
        if (row.stored.isValid())
            rawAISettings().setValue(QLatin1String(Settings::aiMeaningSearchKey), row.stored);
        else
            rawAISettings().remove(QLatin1String(Settings::aiMeaningSearchKey));
        EXPECT_EQ(service->meaningSearch(), row.on) << row.stored.toString().toStdString();
    }
    // Off at start: no loop.
    rawAISettings().setValue(QLatin1String(Settings::aiMeaningSearchKey), false);
    service->start();
    EXPECT_FALSE(service->looping());
    EXPECT_TRUE(timers.empty());
}

TEST_F(Assistant, ExpansionAsksOnlyForPlainTextOfThreeTo200Characters)
{
    auto expander = std::make_shared<ServiceExpander>();
    auto model = std::make_shared<testing::ScriptedModel>();
    const auto expansion = [&](const QString &text) {
        auto future = service->expansion(text);
        await(future);
        return resultOf(future);
    };
    service->setQueryExpander(expander);
    EXPECT_FALSE(expansion(QStringLiteral("harbor"))) << "no model";

    service->setLanguageModel(model);
    // Given after the model, so the calls counted below are this expander's.
    service->setQueryExpander(expander);
    // The letter a with a separate accent, then b, is three UTF-16 units but two characters, so it
    // isn't asked. The accented e 200 times is 400 units and still within the limit; 201 times is
    // over it. Blank text and search operators such as intitle:, OR and NOT stop the request,
    // while a quoted phrase doesn't.
    const struct {
        QString text;
        bool asks;
    } rows[] = {
        {QStringLiteral("ab"), false},
        {QStringLiteral("abc"), true},
        {QString(200, QLatin1Char('x')), true},
        {QString(201, QLatin1Char('x')), false},
        // Characters, not UTF-16 units: an accent written as a mark of its own counts with its letter.
        {QString::fromUtf16(u"a\u0301b"), false},
        {QString::fromUtf16(u"e\u0301").repeated(200), true},
        {QString::fromUtf16(u"e\u0301").repeated(201), false},
        {QString::fromUtf16(u"\U0001F600").repeated(150), true},
        {QStringLiteral("   "), false},
        {QString(), false},
        {QStringLiteral("intitle:harbor"), false},
        {QStringLiteral("harbor OR boats"), false},
        {QStringLiteral("harbor NOT boats"), false},
        {QStringLiteral("\"harbor lights\" ferry"), true},
    };
    for (const auto &row : rows) {
        const int before = expander->asked;
        const auto words = expansion(row.text);
        EXPECT_EQ(bool(words), row.asks) << row.text.toStdString();
        EXPECT_EQ(expander->asked - before, row.asks ? 1 : 0) << row.text.toStdString();
    }
    // Relies on the "abc" row having been answered above.
    const int before = expander->asked;
    expansion(QStringLiteral("Abc"));
    EXPECT_EQ(expander->asked, before) << "cached by its lowercase key";

    rawAISettings().setValue(QLatin1String(Settings::aiMeaningSearchKey), false);
    EXPECT_FALSE(expansion(QStringLiteral("harbor")));
}

TEST_F(Assistant, SwitchingOffMidPassLeavesNoWordsBehind)
{
    add(QStringLiteral("One"));
    add(QStringLiteral("Two"));
    std::counting_semaphore<64> gate(0);
    writer->gate = &gate;
    service->start();
    fire();
    awaitUntil([&] { return writer->asked.load() == 1; });
    EXPECT_TRUE(service->describing());
    // Called while the writer is blocked, so it must return without waiting for the pass;
    // otherwise the release below would not be reached.
    QFuture<void> off = service->setMeaningSearch(false);
    // Eight permits are more than the two notes can use, so the pass can't hang if it goes on to
    // the second.
    gate.release(8);
    await(off);
    EXPECT_FALSE(service->looping());
    EXPECT_FALSE(service->describing());
    EXPECT_EQ(described(), 0);
    EXPECT_FALSE(service->meaningSearch());
    EXPECT_EQ(service->status(), (TopicIndexStatus{0, 2}));

    await(service->setMeaningSearch(true));
    EXPECT_TRUE(service->looping());
    // Switching on describes at once instead of after the 15000 that start() waits.
    EXPECT_EQ(nextDelay(), AIService::Duration(0));
}

TEST_F(Assistant, KeptOutNotebooksAreStoredAndLettingOneInDescribesAtOnce)
{
    const QString note = add(QStringLiteral("Kept"));
    await(service->setNotebook(book, true));
    EXPECT_TRUE(service->keptOut().contains(book));
    EXPECT_TRUE(timers.empty()) << "keeping out leaves the loop alone";

    // A new service (a restart) reads the set back.
    service = makeService();
    service->start();
    awaitUntil([&] { return service->keptOut().contains(book); });
    EXPECT_EQ(nextDelay(), AIService::Duration(15000));

    await(service->setNotebook(book, false));
    EXPECT_FALSE(service->keptOut().contains(book));
    // The 15000 timer is still first in the queue, followed by the new one with delay 0.
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers.back().first, AIService::Duration(0));
    fire(); // the cancelled first loop ends without a pass
    EXPECT_EQ(writer->asked.load(), 0);
    fire();
    awaitUntil([&] { return described() == 1; });
    EXPECT_EQ(resultOf(store->topics().topics(note)), (std::vector<QString>{QStringLiteral("kept"),
                                                                            QStringLiteral("shared words")}));

    // An unknown notebook changes nothing and is reported in the log only.
    await(service->setNotebook(QStringLiteral("no-such-notebook"), true));
    EXPECT_FALSE(service->keptOut().contains(QStringLiteral("no-such-notebook")));
}

TEST_F(Assistant, ReleasingTheServiceEndsItsLoop)
{
    add(QStringLiteral("One"));
    service->start();
    QFuture<void> ended = service->stopAndWait();
    EXPECT_TRUE(ended.isFinished()) << "a sleeping loop ends at once";
    EXPECT_TRUE(service->stopAndWait().isFinished()) << "no loop";
    service->startDescribing(AIService::Duration(0));
    // Two callbacks are still queued, from start() and startDescribing(). Both are run after the
    // service is gone, so they must not touch it.
    service.reset();
    fire();
    fire();
    EXPECT_EQ(writer->asked.load(), 0);
}

} // namespace
} // namespace tovra
