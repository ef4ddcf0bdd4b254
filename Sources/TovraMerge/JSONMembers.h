// Internal to the note merge: reading and replacing members of JSON objects. Pure.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <optional>

namespace tovra::merge_internal {

// The member's value, or none when absent or `value` is not an object.
inline std::optional<JSONValue> member(const JSONValue &value, const QString &key)
{
    if (const JSONValue *found = value.find(key))
        return *found;
    return std::nullopt;
}

// The member as an array; an empty one when absent or not an array.
inline const JSONValue::Array &arrayOrEmpty(const JSONValue &node, const QString &key)
{
    static const JSONValue::Array empty;
    const JSONValue *value = node.find(key);
    const JSONValue::Array *array = value ? value->arrayValue() : nullptr;
    return array ? *array : empty;
}

// A copy of the object with the member set to `value`, or removed when it is none.
inline JSONValue withMember(const JSONValue &object, const QString &key, std::optional<JSONValue> value)
{
    JSONValue::Object copy = *object.objectValue();
    if (value)
        copy.insert_or_assign(key, std::move(*value));
    else
        copy.erase(key);
    return JSONValue(std::move(copy));
}

} // namespace tovra::merge_internal
