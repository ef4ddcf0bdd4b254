// Internal to TovraCore: the byte-level JSON writer shared by JSONValue and DocNode,
// so documents are written straight to bytes without an intermediate value tree.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <string>

namespace tovra::json_internal {

void writeString(std::string &out, const QString &text);
// Throws JSONError for a number that is not finite.
void writeNumber(std::string &out, double value);
void writeValue(std::string &out, const JSONValue &value, bool pretty, int indent);

} // namespace tovra::json_internal
