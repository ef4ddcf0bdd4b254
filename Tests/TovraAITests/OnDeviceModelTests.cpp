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

} // namespace
} // namespace tovra
