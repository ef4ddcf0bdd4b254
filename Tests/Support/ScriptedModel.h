// A deterministic language model for tests: replies by prompt (first matching prefix),
// every call recorded, a failure of any kind on demand.
#pragma once

#include "TovraPlatform/LanguageModel.h"

#include <QtCore/QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra::testing {

class ScriptedModel final : public LanguageModel {
public:
    struct Call {
        QString instructions;
        QString prompt;
        QString schema; // empty for a text reply
    };

    OnDeviceAvailability state = OnDeviceAvailability::available;
    // Replies by prompt prefix; the reply of the longest matching prefix wins.
    std::map<QString, QString> replies;
    // Failures by prompt prefix, before any reply.
    std::map<QString, ModelFailure::Kind> failures;
    QString fallback;
    // Called before each reply, on the model's caller: a test holds replies there until it has
    // looked at what shows meanwhile. Set before the first call.
    std::function<void()> beforeReply;

    OnDeviceAvailability availability() const override { return state; }
    QString name() const override { return QStringLiteral("scripted/1"); }
    QString respond(const QString &instructions, const QString &prompt) override
    {
        return answer({instructions, prompt, {}});
    }
    QString respondGuided(const QString &instructions, const QString &prompt, const QString &schema) override
    {
        return answer({instructions, prompt, schema});
    }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    QString answer(Call call)
    {
        if (beforeReply)
            beforeReply();
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        if (state != OnDeviceAvailability::available)
            throw ModelFailure(ModelFailure::Kind::unavailable);
        const auto best = [&](const auto &map) {
            std::optional<typename std::decay_t<decltype(map)>::mapped_type> found;
            qsizetype length = -1;
            for (const auto &[prefix, value] : map)
                if (call.prompt.startsWith(prefix) && prefix.size() > length) {
                    found = value;
                    length = prefix.size();
                }
            return found;
        };
        if (const auto failure = best(failures))
            throw ModelFailure(*failure);
        return best(replies).value_or(fallback);
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace tovra::testing
