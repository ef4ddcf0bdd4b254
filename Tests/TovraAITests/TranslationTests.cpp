/*
 * Checks how a translation is offered and carried out: which target language to suggest, how much
 * of a note is sampled, and what happens when one of several texts fails. The choices are plain
 * functions tested with tables and built blocks. The translating goes through a
 * TranslationService, first a stub that can fail and then the real Apertium, so the last test
 * depends on what is installed on the computer.
 */
#include "TovraAI/Translation.h"

#include "TestBlocks.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovra {
namespace {

using testing::paragraph;

TEST(Translation, TheSuggestionFollowsTheTextAndThePreferredLanguages)
{
    using L = QLocale::Language;
    // The suggestion is the first preferred language that differs from the recognised one, with
    // regions ignored: en-GB and en are both English and leave nothing to suggest. Text that
    // wasn't recognised takes the first preference. If the preferences offer nothing else, the
    // fallback is English, except for text already in English.
    const struct {
        std::optional<L> recognized;
        QStringList preferred;
        std::optional<L> suggestion;
    } rows[] = {
        {QLocale::English, {QStringLiteral("en-US"), QStringLiteral("de-DE")}, QLocale::German},
        {QLocale::English, {QStringLiteral("en-GB"), QStringLiteral("en")}, std::nullopt},
        {std::nullopt, {QStringLiteral("nb-NO")}, QLocale::NorwegianBokmal},
        {QLocale::Spanish, {QStringLiteral("es-ES")}, QLocale::English},
        {QLocale::English, {}, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Translation::suggestion(row.recognized, row.preferred), row.suggestion);

    // The offer is alphabetical, whatever order the languages come in. The initial target is the
    // suggestion if it is on offer, else the first entry, here Catalan, and nothing if the offer
    // is empty.
    const std::vector<L> offered = Translation::sorted({QLocale::Spanish, QLocale::German, QLocale::Catalan});
    EXPECT_EQ(offered, (std::vector<L>{QLocale::Catalan, QLocale::German, QLocale::Spanish}));
    EXPECT_EQ(Translation::initialTarget(offered, QLocale::German), QLocale::German);
    EXPECT_EQ(Translation::initialTarget(offered, QLocale::English), QLocale::Catalan);
    EXPECT_EQ(Translation::initialTarget(offered, std::nullopt), QLocale::Catalan);
    EXPECT_EQ(Translation::initialTarget({}, QLocale::German), std::nullopt);
}

TEST(Translation, TheSampleReadsTheFirstFiftyBlocksUpToTwoThousandCharacters)
{
    std::vector<Block> blocks;
    for (int i = 0; i < 60; ++i)
        blocks.push_back(paragraph(QString::number(i)));
    // Blocks 0 to 49 are joined by line breaks, and the last ten of the sixty are left out, so the
    // sample ends in 49.
    const QString sample = Translation::sample(blocks);
    EXPECT_TRUE(sample.startsWith(QStringLiteral("0\n1\n2")));
    EXPECT_TRUE(sample.endsWith(QStringLiteral("\n49")));
    // The character limit cuts inside a block, so one long paragraph still gives a sample.
    EXPECT_EQ(Translation::sample({paragraph(QString(3000, QLatin1Char('x')))}).size(), 2000);
}

// Reports each pair as installed, so nothing but the text "bad" can make a translation fail. Upper
// case stands for translated text.
class OneFailing final : public TranslationService {
public:
    std::vector<QLocale::Language> supportedLanguages() override { return {}; }
    Status status(QLocale::Language, QLocale::Language) override { return Status::installed; }
    QString package(QLocale::Language, QLocale::Language) override { return {}; }
    std::optional<QLocale::Language> recognize(const QString &) override { return std::nullopt; }
    QString translate(const QString &text, QLocale::Language, QLocale::Language) override
    {
        if (text == QLatin1String("bad"))
            throw std::runtime_error("bad");
        return text.toUpper();
    }
};

TEST(Translation, OneFailingTextFailsThemAll)
{
    OneFailing service;
    // No texts give an empty list, which is a success and differs from the missing value that
    // reports a failure.
    EXPECT_EQ(Translation::translateInstalled(service, {}, QLocale::English, QLocale::Spanish),
              std::vector<QString>{});
    EXPECT_EQ(Translation::translateInstalled(service, {QStringLiteral("a"), QStringLiteral("b")}, QLocale::English,
                                              QLocale::Spanish),
              (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    // "a" translates before "bad" throws, yet its result is dropped: callers get a translation for
    // each text or none, and the exception doesn't reach them.
    EXPECT_EQ(Translation::translateInstalled(service, {QStringLiteral("a"), QStringLiteral("bad")}, QLocale::English,
                                              QLocale::Spanish),
              std::nullopt);
}

// The installed English to Spanish pair, run for real.
TEST(Translation, ThisComputersApertiumTranslatesEnglishToSpanish)
{
    ApertiumTranslation apertium;
    // The rest has no meaning without the installed pair, so the test stops here if it is missing.
    ASSERT_EQ(apertium.status(QLocale::English, QLocale::Spanish), TranslationService::Status::installed);
    // Supported means that a package can be named for the pair though it isn't installed. The
    // expectation therefore also describes the computer, which must have the Spanish pair and not
    // the Catalan one.
    EXPECT_EQ(apertium.status(QLocale::English, QLocale::Catalan), TranslationService::Status::supported);
    EXPECT_EQ(apertium.package(QLocale::English, QLocale::Catalan), QStringLiteral("apertium-eng-cat"));
    EXPECT_EQ(apertium.status(QLocale::English, QLocale::Japanese), TranslationService::Status::unsupported);
    const QString english = QStringLiteral("The house is very big and the garden is green.");
    EXPECT_EQ(apertium.recognize(english), QLocale::English);
    const auto spanish = Translation::translateInstalled(apertium, {english}, QLocale::English, QLocale::Spanish);
    ASSERT_TRUE(spanish);
    ASSERT_EQ(spanish->size(), 1u);
    // The exact wording depends on the installed language data, so the test asks only for a text
    // that isn't empty and isn't the English one.
    EXPECT_FALSE(spanish->front().trimmed().isEmpty());
    EXPECT_NE(spanish->front().trimmed(), english);
}

} // namespace
} // namespace tovra
