// The task records a copied fragment carries, as the fragment's "tasks" object: title, status,
// flag and due of each record by task id. Reading drops what it can't read, record by record,
// and looks at no more than `maxRecords` members. Any thread.
#pragma once

#include "TovraTasks/TaskRecord.h"

#include <map>

namespace tovra::TaskClipboardCodec {

inline constexpr int maxRecords = 10000;

JSONValue encode(const std::map<QString, TaskRecord> &tasks);
// Records carry only what the object holds, made at `now`; never fails.
std::map<QString, TaskRecord> decode(const JSONValue *tasks, Instant now);

} // namespace tovra::TaskClipboardCodec
