#include "TovraAI/OnDeviceModel.h"
#include "TovraAI/Questions.h"
#include "TovraStore/StoreError.h"

#include "../Support/ScriptedModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovra {
namespace {

using OnDeviceModel::GuidedProperty;

TEST(OnDeviceModel, EachAvailabilityHasItsSentence)
{
    const struct {
        OnDeviceAvailability state;
        bool available;
        const char *text;
    } rows[] = {
        {OnDeviceAvailability::available, true,
         "The on-device model is ready. Everything runs on this device; nothing is sent anywhere."},
        {OnDeviceAvailability::deviceNotEligible, false, "The assistant isn't available on this device."},
        {OnDeviceAvailability::notEnabled, false, "Turn on the on-device model to use these features."},
        {OnDeviceAvailability::notReady, false,
         "The on-device model is still getting ready. Try again in a little while."},
        {OnDeviceAvailability::unavailable, false, "The on-device model isn't available right now."},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(OnDeviceModel::isAvailable(row.state), row.available);
        EXPECT_EQ(OnDeviceModel::explanation(row.state), QString::fromUtf8(row.text));
    }
    NoLanguageModel none;
    EXPECT_EQ(none.availability(), OnDeviceAvailability::deviceNotEligible);
    EXPECT_THROW(none.respond(QStringLiteral("i"), QStringLiteral("p")), ModelFailure);
}

TEST(OnDeviceModel, AnyFailureBecomesAModelFailure)
{
    using K = ModelFailure::Kind;
    const auto from = [](auto error) { return OnDeviceModel::failureFrom(std::make_exception_ptr(error)).kind(); };
    EXPECT_EQ(from(ModelFailure(K::declined)), K::declined);
    EXPECT_EQ(from(ModelFailure(K::tooLong)), K::tooLong);
    EXPECT_EQ(from(ModelFailure(K::unavailable)), K::unavailable);
    EXPECT_EQ(from(StoreError(StoreError::Kind::notFound)), K::unavailable);
    EXPECT_EQ(from(std::runtime_error("cancelled")), K::unavailable);
    EXPECT_EQ(OnDeviceModel::failureFrom(nullptr).kind(), K::unavailable);
}

TEST(OnDeviceModel, GuidedRepliesAreReadStrictly)
{
    const std::vector<GuidedProperty> properties{
        {QStringLiteral("answer"), GuidedProperty::Type::text, QStringLiteral("The answer.")},
        {QStringLiteral("sources"), GuidedProperty::Type::integers, QStringLiteral("Numbers.")},
    };
    const JSONValue good = OnDeviceModel::readGuidedReply(
        QStringLiteral(R"({"answer": "In the drawer.", "sources": [2, 1], "extra": {}})"), properties);
    EXPECT_EQ(good.find(QStringLiteral("answer"))->stringValue(), QStringLiteral("In the drawer."));

    const char *declined[] = {
        "",
        "In the drawer.",
        "```json\n{\"answer\": \"x\", \"sources\": []}\n```",
        R"({"answer": "x"})",
        R"({"answer": 3, "sources": []})",
        R"({"answer": "x", "sources": [1.5]})",
        R"({"answer": "x", "sources": ["1"]})",
        R"(["answer", "sources"])",
        R"({"answer": "x", "sources": [[[[[[[[[[1]]]]]]]]]]})",
    };
    for (const char *reply : declined) {
        try {
            OnDeviceModel::readGuidedReply(QString::fromUtf8(reply), properties);
            ADD_FAILURE() << "read " << reply;
        } catch (const ModelFailure &failure) {
            EXPECT_EQ(failure.kind(), ModelFailure::Kind::declined) << reply;
        }
    }

    // The schema goes to the model with the prompt; its failure comes back as it is.
    testing::ScriptedModel model;
    model.fallback = QStringLiteral(R"({"answer": "Yes.", "sources": []})");
    OnDeviceModel::guidedReply(model, QStringLiteral("Rules."), QStringLiteral("Question"), properties);
    ASSERT_EQ(model.calls().size(), 1u);
    EXPECT_TRUE(model.calls()[0].schema.contains(QStringLiteral("\"description\":\"The answer.\"")));
    EXPECT_TRUE(model.calls()[0].schema.contains(QStringLiteral("\"required\":[\"answer\",\"sources\"]")));
    model.failures[QStringLiteral("Q")] = ModelFailure::Kind::tooLong;
    try {
        OnDeviceModel::guidedReply(model, QStringLiteral("Rules."), QStringLiteral("Question"), properties);
        ADD_FAILURE();
    } catch (const ModelFailure &failure) {
        EXPECT_EQ(failure.kind(), ModelFailure::Kind::tooLong);
    }
}

TEST(Passages, WordsLeaveOutShortAndCommonWords)
{
    EXPECT_EQ(Passages::words(QStringLiteral("Where did I put the Wi-Fi password?")),
              (QSet<QString>{QStringLiteral("put"), QStringLiteral("password")}));
    EXPECT_EQ(Passages::words(QStringLiteral("Q3 report 2024, e-mail ÅRSPLAN og når")),
              (QSet<QString>{QStringLiteral("report"), QStringLiteral("2024"), QStringLiteral("mail"),
                             QStringLiteral("årsplan")}));
    EXPECT_EQ(Passages::commonWords().size(), 136);
}

// Words are cut and counted by the characters a reader sees: the vowel signs and viramas of
// Indic scripts and Thai are marks that belong to their letter, never a break.
TEST(Passages, WordsKeepCombiningMarksWithTheirLetters)
{
    struct Case {
        const char *name;
        QString text;
        QSet<QString> words;
    };
    const Case cases[] = {
        // किताब is three characters (कि ता ब); कहाँ and रखी are two.
        {"Hindi", QStringLiteral("किताब कहाँ रखी है?"), {QStringLiteral("किताब")}},
        // புத்தகம் is four or five characters however a virama joins; எது is two.
        {"Tamil", QStringLiteral("புத்தகம் எது?"), {QStringLiteral("புத்தகம்")}},
        {"Thai, no spaces between words", QStringLiteral("หนังสืออยู่ที่ไหน"), {QStringLiteral("หนังสืออยู่ที่ไหน")}},
        {"a decomposed accent", QStringLiteral("Cafe\u0301 menu"), {QStringLiteral("cafe\u0301"), QStringLiteral("menu")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Passages::words(c.text), c.words);
    }
    // The question then finds the note that holds the word.
    const Passage shelf{QStringLiteral("n1"), QStringLiteral("घर"), std::nullopt, std::nullopt,
                        QStringLiteral("किताब अलमारी में है।"), {}};
    const Passage other{QStringLiteral("n2"), QStringLiteral("Garden"), std::nullopt, std::nullopt,
                        QStringLiteral("Water the roses."), {}};
    EXPECT_EQ(Passages::best({other, shelf}, Passages::words(QStringLiteral("किताब कहाँ रखी है?")), Passages::budget),
              std::vector<Passage>{shelf});
}

} // namespace
} // namespace tovra
