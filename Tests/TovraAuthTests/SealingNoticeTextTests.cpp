/*
 * Builds small sealing keys, device-list changes and notices by hand, passes them to the functions
 * of SealingNoticeText, and compares the returned sentences with literal English. The fixture pins
 * the default locale and the time zone, because the expected texts contain formatted dates.
 * Helpers supply a name filter that changes nothing, one fixed moment and its formatted form, so a
 * differing sentence points at the wording or at the choice of variant. The longest messages are
 * compared whole; for several shorter variants only the telling fragment is checked.
 */
#include "SealingTestSupport.h"

#include "TovraAuth/Sealing/SealingNoticeText.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tovra;
using namespace tovra::test;

namespace {

namespace Text = SealingNoticeText;

// English (United States) and UTC for each test's lifetime.
class SealingNoticeTextTest : public ::testing::Test {
protected:
    // Both settings are process-wide, so the previous values are kept first and put back in
    // TearDown for the tests that run afterwards.
    void SetUp() override
    {
        m_locale = QLocale();
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // after the setenv below.
        if (const char *tz = std::getenv("TZ"))
            m_tz = tz;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setenv("TZ", "UTC", 1);
        // The C library picks up a changed TZ when tzset runs, so it has to follow setenv here and
        // again in TearDown.
        tzset();
    }
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        // A variable that was unset before is removed again, since an empty TZ is not the same as
        // none.
        if (m_tz)
            setenv("TZ", m_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    QLocale m_locale;
    std::optional<std::string> m_tz;
};

// Hands names back untouched, so the quotes and the "a device" fallback in the expected texts come
// from the code under test.
const Text::Show same = [](const QString &name) { return name; };
const Instant when(1'700'000'000); // 2023-11-14 22:13:20 UTC
// The form `when` takes in the messages: 22:13:20 becomes 10:13 PM, with the seconds dropped.
const QString at = QStringLiteral("Nov 14, 2023 10:13 PM");

// Every call generates new key pairs. Two calls with the same letter give the same id but
// different key bytes, so tests keep the returned key when they need it twice.
PublishedSealingKey named(const QString &name, char id)
{
    SealingDevice d(name, id);
    return d.key();
}

// The list inside holds the signer's key alone, whatever the arguments are. The expected messages
// therefore depend on the three vectors and the time, and "Signer" appears in none of them.
SealingKeyPublisher::ChangeElsewhere change(std::vector<PublishedSealingKey> added,
                                            std::vector<PublishedSealingKey> removed,
                                            std::vector<PublishedSealingKey> approvers)
{
    SealingDevice signer(QStringLiteral("Signer"), 'z');
    const auto list = SealingDeviceList::make(anaEmail, 1, {}, when, signer.id, signer.signer(), {signer.key()}, signer.sign());
    return {list, std::move(added), std::move(removed), std::move(approvers), when};
}

} // namespace

TEST_F(SealingNoticeTextTest, NamesAndChangedMessages)
{
    const auto work = named(QStringLiteral("Work"), 'w');
    const auto home = named(QStringLiteral("Home"), 'h');
    const auto mac = named(QStringLiteral("This Mac"), 'm');
    const auto blank = named(QString(), 'b');
    const QString W = QStringLiteral("\u201CWork\u201D"), H = QStringLiteral("\u201CHome\u201D");
    EXPECT_EQ(Text::names({}, same), QStringLiteral("a device"));
    EXPECT_EQ(Text::names({blank, work}, same), QStringLiteral("a device, ") + W);

    // The cases steer the wording by count and by who is affected. One added key gives "It opens"
    // and "approve it again"; two give "They open" and "approve them again". Removing this Mac
    // leads to Start a New List instead of Not Mine. Empty vectors still form a sentence: the
    // missing approver reads "a device", with the plural wording. In the third case Home is both
    // added and an approver, and is named in both places.
    const struct {
        const char *what;
        SealingKeyPublisher::ChangeElsewhere change;
        QString expected;
    } cases[] = {
        {"one added by one", change({home}, {}, {work}),
         H + " was added to your sealed notes' device list, on " + W + ", " + at
             + ". It opens sealed notes sent to you once you choose It Was Me, or a day after. If you didn't do this, "
               "choose Not Mine: it and " + W + " come off your list (approve it again if you still have it). Then use "
               "Sign Out of All Devices and change your password."},
        {"this Mac and another removed", change({}, {mac, home}, {work}),
         "This Mac and " + H + " were removed from your sealed notes' device list, on " + W + ", " + at
             + ". If you didn't do this, choose Start a New List: whoever has " + W
             + " can change your list. Then use Sign Out of All Devices and change your password."},
        {"added and removed", change({home, blank}, {named(QStringLiteral("Old"), 'o')}, {work, home}),
         H + ", a device were added to your sealed notes' device list and \u201COld\u201D removed, on " + W + ", " + H
             + ", " + at + ". They open sealed notes sent to you once you choose It Was Me, or a day after. If you "
             "didn't do this, choose Not Mine: they and " + W + ", " + H + " come off your list (approve them again if "
             "you still have them). Then use Sign Out of All Devices and change your password."},
        {"nothing added or removed", change({}, {}, {}),
         "Your sealed notes' device list was changed, on a device, " + at
             + ". If you didn't do this, choose Not Mine: a device come off your list (approve them again if you still "
               "have them). Then use Sign Out of All Devices and change your password."},
    };
    // Passing mac.id is what turns the key named "This Mac" into the unquoted This Mac; the match
    // is by id, not by name.
    for (const auto &c : cases)
        EXPECT_EQ(Text::changedMessage(c.change, mac.id, QStringLiteral("Mac"), same), c.expected) << c.what;
    // Without a key id of its own, this Mac is one of the others.
    EXPECT_TRUE(Text::changedMessage(change({}, {mac}, {work}), std::nullopt, "Mac", same)
                    .startsWith("\u201CThis Mac\u201D was removed from your sealed notes' device list"));
}

TEST_F(SealingNoticeTextTest, RecipientAndSenderTexts)
{
    SealingDirectory::Recipient r;
    r.keys = {named(QStringLiteral("Work"), 'w'), named(QStringLiteral("Home"), 'h')};
    // Without held keys there is no line at all, so the result is tested for absence before it is
    // dereferenced below.
    EXPECT_FALSE(Text::heldLine(r, QStringLiteral("Ana"), same));
    r.held = {{r.keys[1].id, when}};
    EXPECT_EQ(*Text::heldLine(r, QStringLiteral("Ana"), same),
              "Not sent to \u201CHome\u201D yet: added to Ana's list in the last day, approved on another of their "
              "devices, and not yet confirmed by their others. Notes go to it from " + at + ", or sooner once confirmed.");
    // Now both keys are held and the sentence switches to its "all added" form. This hold ends a
    // minute before the other, at 10:12 PM, so finding `at` (10:13 PM) shows that the later end is
    // the one given.
    r.held[r.keys[0].id] = when.adding(-60);
    EXPECT_TRUE(Text::heldLine(r, QStringLiteral("Ana"), same)->startsWith("Ana's devices were all added"));
    EXPECT_TRUE(Text::heldLine(r, QStringLiteral("Ana"), same)->contains(at));

    EXPECT_EQ(Text::unvouchedWarning(QStringLiteral("Ana"), std::nullopt),
              "None of Ana's devices has confirmed this list lately. They may just not have opened TovraNotes; or the "
              "service may be holding back a change, such as a device they removed.");
    // With a known last confirmation, "lately" gives way to "since" and the date, without a time
    // of day.
    EXPECT_TRUE(Text::unvouchedWarning(QStringLiteral("Ana"), when).contains("this list since Nov 14, 2023. They"));
    EXPECT_TRUE(Text::heldBackWarning(QStringLiteral("Ana"), true).startsWith("TovraNotes' service showed an older version of Ana's"));
    EXPECT_TRUE(Text::heldBackWarning(QStringLiteral("Ana"), false).startsWith("One of Ana's devices vouched"));
    EXPECT_TRUE(Text::heldBackMessage("Mac").startsWith("TovraNotes' service showed this Mac an older version"));

    using Notice = SealingDirectory::SenderNotice;
    EXPECT_EQ(Text::senderNotice({Notice::Kind::unvouched, std::nullopt, {}, {}}, same),
              "None of their devices has confirmed their list lately: TovraNotes' service may be holding back a change.");
    // The missing device name again reads as "a device", and the last field supplies the "until"
    // time.
    EXPECT_EQ(Text::senderNotice({Notice::Kind::newDevice, std::nullopt, QString(), when}, same),
              "It was sent from a device, added to their list in the last day and not yet confirmed by their other "
              "devices (until " + at + "). Check with them before you trust it.");
    EXPECT_TRUE(Text::senderNotice({Notice::Kind::notRechecked, when, {}, {}}, same).contains("as it was on Nov 14, 2023. A device"));
    EXPECT_TRUE(Text::senderNotice({Notice::Kind::heldBack, std::nullopt, {}, {}}, same).startsWith("TovraNotes' service showed an older device list"));
}
