/*
 * Hashes and prints a setting entry from both its value and its stamp, the two fields that
 * equality compares.
 */
#include "TovraSettings/SettingEntry.h"

namespace tovra {

std::size_t SettingEntry::hash() const
{
    std::size_t h = value.hash();
    return h ^ (std::hash<std::int64_t>{}(updated) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

void PrintTo(const SettingEntry &entry, std::ostream *os)
{
    *os << "{";
    PrintTo(entry.value, os);
    *os << " @" << entry.updated << "}";
}

} // namespace tovra
