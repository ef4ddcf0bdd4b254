/*
 * Checks which link targets are admitted, which can be repaired, and which are refused outright.
 * The policy cases run each target through both the yes-or-no check and the repair, since the two
 * can disagree. Links to notes have a stricter form of their own, which the NoteLink test parses
 * and writes back. The last test finds links in running text and ties each target to its place in
 * that text.
 */
#include "TovraCore/LinkPolicy.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {
// The letters in these IDs must be lowercase: the refused cases are made from them with toUpper().
const QString kID = QStringLiteral("0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a60");
const QString kAnchor = QStringLiteral("0190a4b2-7c3d-7e8f-8a0b-1c2d3e4f5a61");
QString policyNote(const QString &rest) { return QStringLiteral("tovranotes://note/") + rest; }
} // namespace

TEST(LinkPolicy, AdmitsAndRepairs)
{
    const QString longWeb = QStringLiteral("https://e.com/") + QString(2048 - 14, u'a');
    // A target that is not allowed may still have a sanitized form: a space inside becomes %20,
    // blanks at the ends and a tab inside are dropped. An empty optional means there is no repair.
    // Web schemes may be in capitals and keep them, while note links must match exactly.
    struct Case {
        QString href;
        bool allowed;
        std::optional<QString> sanitized;
    } cases[] = {
        {QStringLiteral("HTTPS://Example.com/Path"), true, QStringLiteral("HTTPS://Example.com/Path")},
        {QStringLiteral("mailto:a@b.c"), true, QStringLiteral("mailto:a@b.c")},
        {QStringLiteral("https://e.com/a b"), false, QStringLiteral("https://e.com/a%20b")},
        {QStringLiteral("tel:+1 555 0100"), false, QStringLiteral("tel:+1%20555%200100")},
        {QStringLiteral("javascript:alert(1)"), false, std::nullopt},
        {QStringLiteral("file:///etc/passwd"), false, std::nullopt},
        {QStringLiteral("data:text/html,x"), false, std::nullopt},
        {QStringLiteral("ftp://host/x"), false, std::nullopt},
        {QStringLiteral("/relative/path"), false, std::nullopt},
        {QStringLiteral("#fragment"), false, std::nullopt},
        {longWeb, true, longWeb},
        {longWeb + u'a', false, std::nullopt},
        {QString(), false, std::nullopt},
        {QStringLiteral("  https://e.com/x\n"), false, QStringLiteral("https://e.com/x")},
        {QStringLiteral("https://e.com/\tx"), false, QStringLiteral("https://e.com/x")},
        {QStringLiteral("https://e.com/\u0001x"), false, std::nullopt},
        {QStringLiteral("https://e.com/caf\u00e9\u00a0"), true, QStringLiteral("https://e.com/caf\u00e9")},
        {policyNote(kID), true, policyNote(kID)},
        {policyNote(kID.toUpper()), false, std::nullopt},
        {policyNote(kID + u'#'), false, std::nullopt},
        {policyNote(kID + u'#' + kAnchor), true, policyNote(kID + u'#' + kAnchor)},
        {policyNote(kID + u'#' + kAnchor + QStringLiteral("#x")), false, std::nullopt},
        {QStringLiteral("TOVRANOTES://NOTE/") + kID, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.href.left(60).toStdString());
        EXPECT_EQ(LinkPolicy::isAllowed(c.href), c.allowed);
        EXPECT_EQ(LinkPolicy::sanitize(c.href), c.sanitized);
    }
}

// A note link is read strictly: a capital in the scheme or ID, or a "#" with no anchor after it,
// gives no link at all instead of a partial one.
TEST(NoteLink, ParsesAndWritesTheNoteURL)
{
    EXPECT_EQ(NoteLink::fromHref(policyNote(kID)), (NoteLink{kID, std::nullopt}));
    EXPECT_EQ(NoteLink::fromHref(policyNote(kID + u'#' + kAnchor)), (NoteLink{kID, kAnchor}));
    EXPECT_EQ(NoteLink::fromHref(policyNote(kID.toUpper())), std::nullopt);
    EXPECT_EQ(NoteLink::fromHref(policyNote(kID + u'#')), std::nullopt);
    EXPECT_EQ(NoteLink::fromHref(QStringLiteral("Tovranotes://note/") + kID), std::nullopt);
    const NoteLink link{kID, kAnchor};
    EXPECT_EQ(NoteLink::fromHref(link.href()), link);
    EXPECT_EQ(NoteLink{kID}.href(), policyNote(kID));
}

TEST(LinkPolicy, DetectsLinksInText)
{
    const QString text = QStringLiteral("See www.example.org/docs, write to ann@example.com or https://x.io/a?b=1.");
    const auto links = LinkPolicy::detectLinks(text);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].href, QStringLiteral("https://www.example.org/docs"));
    EXPECT_EQ(text.mid(links[0].location, links[0].length), QStringLiteral("www.example.org/docs"));
    EXPECT_EQ(links[1].href, QStringLiteral("mailto:ann@example.com"));
    EXPECT_EQ(text.mid(links[1].location, links[1].length), QStringLiteral("ann@example.com"));
    EXPECT_EQ(links[2].href, QStringLiteral("https://x.io/a?b=1"));

    EXPECT_TRUE(LinkPolicy::detectLinks(QStringLiteral("example.org and ftp://x.y")).empty());
    // The replacement is 16 characters for 16, so the size stays 200001, one over the limit, and
    // nothing is reported. Cut to 200000, the same text yields its link.
    QString huge(200001, u'a');
    huge.replace(0, 16, QStringLiteral("https://e.com/ x"));
    EXPECT_TRUE(LinkPolicy::detectLinks(huge).empty());
    EXPECT_EQ(LinkPolicy::detectLinks(huge.left(200000)).size(), 1u);
}
