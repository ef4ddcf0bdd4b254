// A model's guided reply: read as topic words and as an answer with its sources; what comes
// through is normalised within its limits, and nothing else escapes but a declined failure.
#include "FuzzSupport.h"

#include "TovraAI/OnDeviceModel.h"
#include "TovraAI/Questions.h"
#include "TovraAI/Topics.h"
#include "TovraPlatform/Unicode.h"

using namespace tovra;

namespace {

using P = OnDeviceModel::GuidedProperty;

void readAs(const QString &reply, const std::vector<P> &properties)
{
    JSONValue value;
    try {
        value = OnDeviceModel::readGuidedReply(reply, properties);
    } catch (const ModelFailure &failure) {
        FUZZ_CHECK(failure.kind() == ModelFailure::Kind::declined);
        return;
    }
    FUZZ_CHECK(value.isObject());
    std::vector<QString> all;
    for (const P &p : properties)
        for (const QString &text : OnDeviceModel::texts(value, p.name))
            all.push_back(text);
    const std::vector<QString> terms = TopicTerms::normalize(all);
    FUZZ_CHECK(terms.size() <= std::size_t(TopicTerms::maxTerms));
    for (const QString &term : terms) {
        FUZZ_CHECK(!term.isEmpty() && Unicode::graphemeCount(term) <= TopicTerms::maxLength);
        FUZZ_CHECK(term.count(QLatin1Char(' ')) <= 2);
        FUZZ_CHECK(TopicTerms::normalize({term}) == std::vector<QString>{term});
    }
    for (const QString &text : all)
        for (const QString &word : Passages::words(text))
            FUZZ_CHECK(!Passages::commonWords().contains(word));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString reply = QString::fromUtf8(fuzz::bytes(data, size));
    readAs(reply, {{QStringLiteral("concepts"), P::Type::texts, {}},
                   {QStringLiteral("subjects"), P::Type::texts, {}},
                   {QStringLiteral("translations"), P::Type::texts, {}}});
    readAs(reply, {{QStringLiteral("answer"), P::Type::text, {}}, {QStringLiteral("sources"), P::Type::integers, {}}});
    return 0;
}
