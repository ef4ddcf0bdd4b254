// Inside a catch-all handler: returns when the error in flight is one this module turns into a
// result (its own, the cryptography's, the curve's, the TPM's), rethrows anything else, so that running out
// of memory or a broken invariant is never mistaken for a wrong credential.
#pragma once

#include "TovraSecurityMode/SecurityModeError.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraPlatform/Tpm.h"

#include <optional>

namespace tovra {

inline void rethrowUnlessModeFailure()
{
    try {
        throw;
    } catch (const SecurityModeError &) {
    } catch (const VaultCryptoError &) {
    } catch (const P256HashToCurve::Failure &) {
    } catch (const P256Point::Failure &) {
    } catch (const TpmError &) {
    }
}

// Inside a catch-all handler: what the error in flight says about the device key when it says
// it can't be used now (the TPM doesn't answer, is locked out or busy), else nothing.
inline std::optional<DeviceKeyProblem> deviceKeyProblem()
{
    try {
        throw;
    } catch (const SecurityModeError &e) {
        if (e.kind() == SecurityModeError::Kind::deviceKeyUnavailable)
            return e.deviceKeyProblem();
    } catch (const TpmError &e) {
        switch (e.kind()) {
        case TpmError::Kind::unavailable: return DeviceKeyProblem::unreachable;
        case TpmError::Kind::lockedOut: return DeviceKeyProblem::lockedOut;
        case TpmError::Kind::busy: return DeviceKeyProblem::busy;
        default: break;
        }
    } catch (...) {
    }
    return std::nullopt;
}

// Runs a step whose failure changes nothing for the caller (clean-up, best-effort writes);
// false when a module failure stopped it.
template <typename Step>
bool quietly(Step &&step)
{
    try {
        step();
        return true;
    } catch (...) {
        rethrowUnlessModeFailure();
        return false;
    }
}

} // namespace tovra
