/*
 * Feeds the Markdown and HTML readers inputs just past a limit and checks the sentence the user
 * would get from the error, then reads inputs that the entry points accept. Each input is one
 * character or one paragraph too long, so a limit that let in even one more would fail.
 */
#include "TovraMarkup/HTMLImport.h"
#include "TovraMarkup/MarkdownImport.h"
#include "TovraMarkup/MarkupImportError.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovra {
namespace {

TEST(MarkupLimits, AReaderOverItsLimitSaysWhichLimit)
{
    QString manyParagraphs;
    // The <= makes one paragraph more than maxBlocks.
    for (std::size_t n = 0; n <= HTMLImport::maxBlocks; ++n)
        manyParagraphs += QStringLiteral("<p>p</p>");
    const QString longHTML(HTMLImport::maxInputLength + 1, QLatin1Char('a'));
    struct Case {
        const char *name;
        std::function<std::vector<Block>()> read;
        QString expected;
    };
    const Case cases[] = {
        {"Markdown over its cap", [] { return MarkdownImport::read(QString(MarkdownImport::maxInputLength + 1, QLatin1Char('a'))); },
         QStringLiteral("Couldn't import notes.md: it is larger than 4.2 million characters.")},
        {"HTML over its cap", [&] { return HTMLImport::read(longHTML); },
         QStringLiteral("Couldn't import notes.md: it is larger than 16.8 million characters.")},
        {"HTML file over its cap", [&] { return HTMLImport::readFile(longHTML, {}, {}); },
         QStringLiteral("Couldn't import notes.md: it is larger than 16.8 million characters.")},
        {"pasted HTML with too many paragraphs", [&] { return HTMLImport::read(manyParagraphs); },
         QStringLiteral("Couldn't import notes.md: it is larger than 50,000 paragraphs.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // Reached only if nothing was thrown; the failure is recorded and the next case still
            // runs.
            ADD_FAILURE() << "read past the limit";
        } catch (const MarkupImportError &error) {
            EXPECT_EQ(error.userText(QStringLiteral("notes.md")), c.expected);
        }
    }
    // Within the limits the same entry points read.
    EXPECT_EQ(MarkdownImport::read(QStringLiteral("# a")).size(), 1u);
    // The limit on paragraphs holds for read but not for readFile, which returns all maxBlocks + 1
    // of them.
    EXPECT_EQ(HTMLImport::readFile(manyParagraphs, {}, {}).size(), HTMLImport::maxBlocks + 1);
}

} // namespace
} // namespace tovra
