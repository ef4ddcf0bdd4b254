// Taking a repository away from a storage place, and giving up the place's grant. Adopted by
// the places that can hold a repository (not the local placeholder nor the encrypting wrapper),
// so callers test a provider for it. Blocking; call from executor threads.
#pragma once

namespace tovra {

class RepositoryRemoval {
public:
    virtual ~RepositoryRemoval() = default;
    // Deletes the repository at the provider's root. Only a repository is deleted: without
    // "tovra.json" at the root nothing is touched and the call succeeds (found nothing). A
    // failure leaves what was already deleted deleted. Throws StorageError.
    virtual void removeRepository() = 0;
    // Whether the service itself revoked the grant; false when nothing was sent, leaving any
    // revocation to the caller.
    virtual bool revokeAccess() = 0;
};

} // namespace tovra
