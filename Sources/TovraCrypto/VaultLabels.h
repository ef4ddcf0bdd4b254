// The name labels of a local vault's objects: a snapshot's and a journal entry's object ID is
// the keyed name of prefix + generation (canonical UUID text) + separator + sequence number
// (decimal, no leading zeros); an attachment's is the keyed name of its prefix + the SHA-256
// (64 lower-case hex digits). Fixed ASCII strings: sealed files are bound to these bytes, so
// they can never change. Constants; any thread.
#pragma once

#include <string_view>

namespace tovra::VaultLabels {

inline constexpr std::string_view snapshotPrefix = "tovra-vault-snapshot:";
inline constexpr std::string_view journalPrefix = "tovra-vault-journal:";
inline constexpr std::string_view separator = "#";
inline constexpr std::string_view attachmentPrefix = "tovra-blob:";

static_assert(snapshotPrefix.size() == 21);
static_assert(journalPrefix.size() == 20);
static_assert(separator.size() == 1);
static_assert(attachmentPrefix.size() == 11);

} // namespace tovra::VaultLabels
