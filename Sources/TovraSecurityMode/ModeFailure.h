// Inside a catch-all handler: returns when the error in flight is one this module turns into a
// result (its own, the cryptography's, the curve's, the TPM's), rethrows anything else, so that running out
// of memory or a broken invariant is never mistaken for a wrong credential.
#pragma once

#include "TovraSecurityMode/SecurityModeError.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraPlatform/Tpm.h"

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
