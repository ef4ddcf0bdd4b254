/*
 * Builds the errors of the mode through one factory per kind that carries details, and a general
 * one for the rest. The private constructor sets the kind and starts the text with its name, then
 * the factory stores its detail and appends it to the text. The text is therefore complete before
 * the throw, and what() only returns a pointer to it.
 */
#include "TovraSecurityMode/SecurityModeError.h"

#include <ostream>

namespace tovra {

namespace {

const char *name(SecurityModeError::Kind kind)
{
    using K = SecurityModeError::Kind;
    switch (kind) {
    case K::keychain: return "keychain";
    case K::credentialRefused: return "credentialRefused";
    case K::unavailable: return "unavailable";
    case K::secureEnclaveUnavailable: return "secureEnclaveUnavailable";
    case K::bindingMissing: return "bindingMissing";
    case K::alreadyProvisioned: return "alreadyProvisioned";
    case K::notProvisioned: return "notProvisioned";
    case K::verificationFailed: return "verificationFailed";
    case K::wrongCredential: return "wrongCredential";
    case K::deviceKeyUnavailable: return "deviceKeyUnavailable";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is left out.
    return "?";
}

} // namespace

SecurityModeError::SecurityModeError(Kind kind) : m_kind(kind), m_what(name(kind)) {}

// Leaves every detail field at its default, so kinds with details have their own factories.
SecurityModeError SecurityModeError::of(Kind kind) { return SecurityModeError(kind); }

SecurityModeError SecurityModeError::keychain(std::int32_t status)
{
    SecurityModeError e(Kind::keychain);
    e.m_status = status;
    // A status of -25300 reads "keychain(-25300)".
    e.m_what += "(" + std::to_string(status) + ")";
    return e;
}

SecurityModeError SecurityModeError::credentialRefused(const CredentialProblems &problems)
{
    SecurityModeError e(Kind::credentialRefused);
    e.m_problems = problems;
    e.m_what += "(";
    // The separator goes before each problem but the first; an empty list gives
    // "credentialRefused()".
    for (qsizetype i = 0; i < problems.size(); ++i)
        e.m_what += (i ? ", " : "") + rawText(problems[i]).toStdString();
    e.m_what += ")";
    return e;
}

SecurityModeError SecurityModeError::unavailable(std::optional<double> retryAfter)
{
    SecurityModeError e(Kind::unavailable);
    e.m_retryAfter = retryAfter;
    // With no known wait the text stays "unavailable". A wait of 30 is written with six decimals,
    // as 30.000000.
    if (retryAfter)
        e.m_what += "(retryAfter: " + std::to_string(*retryAfter) + ")";
    return e;
}

SecurityModeError SecurityModeError::deviceKeyUnavailable(DeviceKeyProblem problem)
{
    SecurityModeError e(Kind::deviceKeyUnavailable);
    e.m_deviceKey = problem;
    e.m_what += problem == DeviceKeyProblem::lockedOut ? "(lockedOut)"
                : problem == DeviceKeyProblem::busy    ? "(busy)"
                                                       : "(unreachable)";
    return e;
}

void PrintTo(const SecurityModeError &error, std::ostream *os) { *os << error.what(); }

} // namespace tovra
