// The error of the whole high-risk mode. It carries no user text: the screens that catch it
// choose their own words. A plain value; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraSecurityMode/CredentialPolicy.h"

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>

namespace tovra {

// Why a device key can't be used now. None of them says anything about a credential, and a
// later try may work.
enum class DeviceKeyProblem {
    unreachable, // the hardware that holds it doesn't answer this run
    lockedOut,   // the TPM's dictionary-attack lockout refuses keys for now
    busy,        // the TPM asked to be asked again later
};

class SecurityModeError : public AppError {
public:
    enum class Kind {
        keychain,                 // the secret store answered with an error status
        credentialRefused,        // the credential rules refused a credential
        unavailable,              // a try is refused for now
        secureEnclaveUnavailable, // no device key store can be had here
        bindingMissing,           // a device binding key is not stored or no longer opens
        alreadyProvisioned,
        notProvisioned,
        verificationFailed,
        wrongCredential,
        deviceKeyUnavailable,     // a stored device key can't be used now (deviceKeyProblem() says why)
    };

    // The statuses the secret stores report.
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t noSecretService = -25291;

    static SecurityModeError keychain(std::int32_t status);
    static SecurityModeError credentialRefused(const CredentialProblems &problems);
    static SecurityModeError unavailable(std::optional<double> retryAfter);
    static SecurityModeError of(Kind kind);
    static SecurityModeError deviceKeyUnavailable(DeviceKeyProblem problem);

    Kind kind() const { return m_kind; }
    std::int32_t status() const { return m_status; }
    const CredentialProblems &problems() const { return m_problems; }
    std::optional<double> retryAfter() const { return m_retryAfter; }
    DeviceKeyProblem deviceKeyProblem() const { return m_deviceKey; }
    const char *what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const SecurityModeError &a, const SecurityModeError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_problems == b.m_problems
               && a.m_retryAfter == b.m_retryAfter && a.m_deviceKey == b.m_deviceKey;
    }

private:
    explicit SecurityModeError(Kind kind);

    Kind m_kind;
    std::int32_t m_status = 0;
    CredentialProblems m_problems;
    std::optional<double> m_retryAfter;
    DeviceKeyProblem m_deviceKey = DeviceKeyProblem::unreachable;
    std::string m_what;
};

void PrintTo(const SecurityModeError &error, std::ostream *os);

} // namespace tovra
