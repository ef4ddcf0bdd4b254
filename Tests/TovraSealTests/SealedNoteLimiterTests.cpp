/*
 * Tests the wait between PIN attempts, which is kept per note in a secret store. An attempt is
 * counted in the note's own record, and an index entry notes its time, so that removeStale() can
 * later find old records. A fake clock moves the wall time, the time since boot and the boot's
 * name, so hours pass at once. Calls that change a count or the index through begin() run under
 * the lock from counting(), as the two must change together.
 */
#include "SealTestSupport.h"

#include "TovraSeal/SealedFile.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::sealtest;

// Passes calls on to a memory store and counts the ones that change it. Reads aren't counted, so a
// test can show that an operation changed nothing.
class CountingStore : public SecretStore {
public:
    std::optional<QByteArray> read(const QString &account) override { return m_items.read(account); }
    void write(const QByteArray &bytes, const QString &account) override
    {
        ++writes;
        m_items.write(bytes, account);
    }
    void remove(const QString &account) override
    {
        ++removes;
        m_items.remove(account);
    }
    QStringList accounts() const { return m_items.accounts(); }
    int writes = 0, removes = 0;

private:
    MemorySecretStore m_items;
};

namespace {

// The letter a is byte 0x61, so this id appears in the index as 61 written sixteen times.
const QByteArray noteA(16, 'a');
const QByteArray noteB(16, 'b');

} // namespace

// The store and the clock are declared before the limiter because members are built in that order
// and it takes both. They are shared, so a test can look into the store and move the clock while
// the limiter uses them.
struct NoteLimiter : ::testing::Test {
    std::shared_ptr<CountingStore> secrets = std::make_shared<CountingStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    SealedNoteLimiter limiter{secrets, clock};

    // What opening does before stretching a PIN.
    std::optional<double> begin(const QByteArray &id)
    {
        // Held over both steps, so the record and the index entry are updated as one. No wait
        // means the attempt may go on and has already been counted. A refused one skips the index.
        std::lock_guard lock(SealedNoteLimiter::counting());
        const auto wait = limiter.limiter(id)->beginAttempt();
        if (!wait)
            limiter.note(id, true);
        return wait;
    }
    // An absent index reads as "none", which can't be mistaken for an index that is an empty
    // object.
    QByteArray index() const { return secrets->read(QStringLiteral("sealed.index")).value_or("none"); }
};

TEST_F(NoteLimiter, TheScheduleIsPerNote)
{
    EXPECT_EQ(begin(noteA), std::nullopt);
    EXPECT_EQ(secrets->accounts(), (QStringList{SealedNoteLimiter::recordName(noteA), QStringLiteral("sealed.index")}));
    EXPECT_EQ(index(), R"({"61616161616161616161616161616161":)" + QByteArray::number(clock->millisSince1970()) + "}");
    // With the one above this makes five attempts without a wait, and the fifth starts the first
    // wait.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(begin(noteA), std::nullopt);
    // Seconds of waiting after the fifth and later attempts. The last value is repeated because
    // the wait stops growing at an hour.
    const double waits[] = {60, 300, 900, 3600, 3600};
    for (const double wait : waits) {
        clock->advance(1);
        // Asking during the wait neither lengthens it nor counts: one second into 60 the answer is
        // 59, and 59 seconds later the attempt is allowed.
        EXPECT_EQ(begin(noteA), wait - 1);
        EXPECT_EQ(begin(noteB), std::nullopt); // another note still tries
        clock->advance(wait - 1);
        EXPECT_EQ(begin(noteA), std::nullopt);
    }
    // A refused try doesn't refresh the index entry.
    const QByteArray before = index();
    clock->advance(5);
    EXPECT_TRUE(begin(noteA));
    EXPECT_EQ(index(), before);
}

TEST_F(NoteLimiter, AnotherBootStartsTheWaitAgain)
{
    for (int i = 0; i < 5; ++i)
        begin(noteA);
    clock->boot = QStringLiteral("boot-2");
    clock->mono = 3; // a new boot starts its clock again
    clock->wall -= 3600; // neither a clock set back nor the time before the boot shortens the wait
    // The whole 60 seconds are due again under the new boot name. From then on they count down as
    // usual, so the wait restarts once and not at each question.
    EXPECT_EQ(begin(noteA), 60);
    clock->advance(59);
    EXPECT_EQ(begin(noteA), 1);
    clock->advance(1);
    EXPECT_EQ(begin(noteA), std::nullopt);
}

TEST_F(NoteLimiter, SuccessStartsAgainFromNothing)
{
    for (int i = 0; i < 5; ++i)
        begin(noteA);
    begin(noteB);
    clock->advance(60);
    {
        // The steps after a correct PIN: the record and the index entry are removed under one
        // lock.
        std::lock_guard lock(SealedNoteLimiter::counting());
        limiter.limiter(noteA)->forget();
        limiter.note(noteA, false);
    }
    EXPECT_EQ(secrets->accounts(), (QStringList{SealedNoteLimiter::recordName(noteB), QStringLiteral("sealed.index")}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(begin(noteA), std::nullopt);
    {
        std::lock_guard lock(SealedNoteLimiter::counting());
        limiter.note(noteA, false);
        limiter.note(noteB, false);
    }
    EXPECT_EQ(index(), "none"); // an empty index is deleted, not written
}

TEST_F(NoteLimiter, StaleAtSevenDaysExactly)
{
    limiter.removeStale();
    EXPECT_EQ(secrets->writes + secrets->removes, 0);

    begin(noteA);
    // Only the wall clock moves here, so the age of an entry is measured by that. The two notes
    // end up one millisecond apart.
    clock->wall += 0.001;
    begin(noteB);
    // noteA is now exactly 604800 seconds old, which is 7 * 86400, and goes. noteB is a
    // millisecond younger and stays.
    clock->wall += 604800 - 0.001;
    secrets->writes = secrets->removes = 0;
    limiter.removeStale();
    EXPECT_EQ(secrets->accounts(), (QStringList{SealedNoteLimiter::recordName(noteB), QStringLiteral("sealed.index")}));
    // One write, for the index without noteA.
    EXPECT_EQ(secrets->writes, 1);
    clock->wall += 0.001;
    limiter.removeStale();
    EXPECT_TRUE(secrets->accounts().isEmpty());
}

TEST_F(NoteLimiter, ADamagedIndexHeals)
{
    // A usable index is an object whose values are whole numbers, and these four each break that
    // in another way.
    for (const QByteArray &damaged : {QByteArray("not json"), QByteArray(R"({"x":"text"})"), QByteArray(R"({"x":1.5})"),
                                     QByteArray("[1]")}) {
        secrets->write(damaged, QStringLiteral("sealed.index"));
        limiter.removeStale();
        // Cleaning up leaves an index it can't read as it was. The next counted attempt replaces
        // it with a fresh one.
        EXPECT_EQ(index(), damaged);
        begin(noteA);
        EXPECT_EQ(index(), R"({"61616161616161616161616161616161":)" + QByteArray::number(clock->millisSince1970()) + "}");
        limiter.limiter(noteA)->forget();
    }
}

TEST_F(NoteLimiter, ADamagedRecordCountsAsSpent)
{
    secrets->write("garbage", SealedNoteLimiter::recordName(noteA));
    // An unreadable record gives the longest wait, so damaging it doesn't bring back the free
    // attempts.
    EXPECT_EQ(begin(noteA), 3600);
}
