// A SQLite VFS over the default one that makes chosen reads, writes or syncs fail, cuts a file
// short under a reader, or stops everything from reaching the disk as a crash would. For tests of storage faults: it is
// registered (never as the default) only when install() is called, and a database uses
// it only when opened by its name. State is process-wide and guarded; any thread.
#pragma once

#include <string>

namespace tovra::faultvfs {

// The name to open a database with.
inline constexpr const char *name = "tovra-faults";

// Registers the VFS once; later calls do nothing. Returns the name.
const char *install();

enum class Operation { read, write, sync };

// After `skip` more matching calls pass, each further `operation` on a file whose name ends
// with `suffix` (any file when empty) fails with the SQLite result code `code` (SQLITE_FULL,
// SQLITE_IOERR_WRITE, ...): only the next one unless `sticky`. Replaces an earlier rule.
void failAfter(Operation operation, int skip, int code, const std::string &suffix = {}, bool sticky = false);

// The first read (or mapped page) at or past `size` bytes of a file whose name ends with
// `suffix` finds the file cut to `size` bytes by its path, as another program would cut it.
// Replaces an earlier cut not yet made.
void truncateOnRead(const std::string &suffix, long long size);

// From now on writes, syncs, truncations and deletions report success and change nothing:
// the files stay as a crash at this moment would leave them.
void crash();

// Forgets the rule, the cut and the crash; calls pass through again.
void reset();

// The calls that failed since the last reset.
int failures();

} // namespace tovra::faultvfs
