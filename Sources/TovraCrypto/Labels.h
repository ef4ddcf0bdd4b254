// The domain-separation labels of the encrypted library: fixed ASCII strings, used
// without terminator or length prefix. Constants; usable from any thread.
// Vaults, slots and written-down recovery keys depend on these bytes: never change them.
#pragma once

#include <string_view>

namespace tovra::Labels {

// HKDF info of the key that wraps content keys.
inline constexpr std::string_view vaultWrap = "TovraNotes vault wrap v1";
// HKDF info of the key of keyed object names.
inline constexpr std::string_view vaultNames = "TovraNotes vault names v1";
// HKDF info of the key of the manifest's key check.
inline constexpr std::string_view vaultManifest = "TovraNotes vault manifest v1";
// HKDF info prefix of the key that wraps the root key in recovery and pairing slots.
inline constexpr std::string_view recoverySlot = "TovraNotes vault recovery slot v1";
// Hashed before the secret to make the recovery key's typing checksum.
inline constexpr std::string_view recoveryChecksum = "TovraNotes key checksum v1";

static_assert(vaultWrap.size() == 24);
static_assert(vaultNames.size() == 25);
static_assert(vaultManifest.size() == 28);
static_assert(recoverySlot.size() == 33);
static_assert(recoveryChecksum.size() == 26);

} // namespace tovra::Labels
