#include "TovraPlatform/SecureRandom.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/Unicode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tovra {
namespace {

TEST(SerialQueue, RunsJobsInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("test.serial"));
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i)
        queue.post([&seen, i] { seen.push_back(i); });
    const bool onQueue = queue.sync([&] { return queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(SerialQueue, SyncPassesResultsAndExceptions)
{
    SerialQueue queue(QStringLiteral("test.sync"));
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue keeps working after a job threw.
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, AsyncDeliversThroughFuture)
{
    SerialQueue queue(QStringLiteral("test.async"));
    auto f = queue.async([] { return QStringLiteral("done"); });
    f.waitForFinished();
    EXPECT_EQ(f.result(), QStringLiteral("done"));
    auto g = SharedPool::async([] { return 5; });
    g.waitForFinished();
    EXPECT_EQ(g.result(), 5);
}

TEST(SecureRandom, UniformStaysInBounds)
{
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(SecureRandom::uniform(1024), 1024u);
    EXPECT_NE(SecureRandom::bytes(32), SecureRandom::bytes(32));
}

TEST(Unicode, Folding)
{
    struct Case {
        QString input;
        QString key;
    } cases[] = {
        {QStringLiteral("ＡＢＣ１"), QStringLiteral("abc1")},
        {QStringLiteral("Straße"), QStringLiteral("strasse")},
        {QString::fromUtf8("e\xCC\x81"), QString::fromUtf8("\xC3\xA9")},
        {QStringLiteral("\u3000x"), QStringLiteral(" x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(Unicode::foldedKey(c.input), c.key);
    }
    EXPECT_EQ(Unicode::diacriticsFolded(QStringLiteral("Crème brûlée")), QStringLiteral("Creme brulee"));
    EXPECT_TRUE(Unicode::canonicallyEqual(QString::fromUtf8("e\xCC\x81"), QString::fromUtf8("\xC3\xA9")));
}

TEST(Unicode, Counting)
{
    EXPECT_EQ(Unicode::graphemeCount(QString::fromUtf8("e\xCC\x81x")), 2);
    EXPECT_EQ(Unicode::graphemeCount(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), 1);
    EXPECT_EQ(Unicode::scalarCount(QString::fromUtf8("a\xF0\x9F\x98\x80")), 2);
    EXPECT_EQ(Unicode::graphemeCount(QString()), 0);
}

} // namespace
} // namespace tovra
