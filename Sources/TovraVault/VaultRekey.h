// Re-keying: the whole library sealed again under a new epoch's keys, built beside the vault
// in "vault.rekey", verified, and swapped in with two folder moves that launch recovery
// finishes or undoes. Static; blocks its caller (never the main thread nor the store's writer).
#pragma once

#include "TovraCrypto/VaultKeyManager.h"

#include <functional>

namespace tovra {

class NoteStore;
class VaultStore;

struct VaultRekey {
    // On success the store stays fenced and the old vault store retired: relaunch. On failure
    // the library is still under the old keys (and writable again after the fence).
    static void rekey(NoteStore &store, VaultStore &vault, const VaultKeyManager::Created &created,
                      const std::function<void(double)> &progress = {});
};

} // namespace tovra
