// The on-device language model as the assistant sees it: its availability, a complete text
// reply and a guided reply (the schema written into the prompt, the answer's raw text handed
// back for the caller to read as strict JSON). Every failure is a ModelFailure. Each call is
// its own session with fixed instructions; nothing is streamed and nothing carries over.
// This computer has no model: `NoLanguageModel` is the product's backend. Calls block; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>

namespace tovra {

enum class OnDeviceAvailability : std::uint8_t { available, deviceNotEligible, notEnabled, notReady, unavailable };

// The one error of every model call.
class ModelFailure : public AppError {
public:
    enum class Kind : std::uint8_t {
        declined,    // refused, or its output was unusable
        tooLong,     // the input did not fit the model's context
        unavailable, // everything else
    };
    explicit ModelFailure(Kind kind);
    Kind kind() const { return m_kind; }
    friend bool operator==(const ModelFailure &a, const ModelFailure &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    // Asked afresh on every read.
    virtual OnDeviceAvailability availability() const = 0;
    // The identifier stored with what the model made ("name/version").
    virtual QString name() const = 0;
    // The whole reply to `prompt` under `instructions`.
    virtual QString respond(const QString &instructions, const QString &prompt) = 0;
    // The same with `schema` (a JSON schema) written into the prompt; the reply should be one
    // JSON object following it.
    virtual QString respondGuided(const QString &instructions, const QString &prompt, const QString &schema) = 0;
};

// No model on this computer: deviceNotEligible, and every call fails as unavailable.
class NoLanguageModel final : public LanguageModel {
public:
    OnDeviceAvailability availability() const override { return OnDeviceAvailability::deviceNotEligible; }
    QString name() const override { return QStringLiteral("none"); }
    QString respond(const QString &, const QString &) override;
    QString respondGuided(const QString &, const QString &, const QString &) override;
};

} // namespace tovra
