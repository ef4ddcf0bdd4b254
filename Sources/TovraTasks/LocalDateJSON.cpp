/*
 * Turns a date into its JSON string and back; decode throws typeMismatch when there is no string
 * and dataCorrupted when parse refuses the text.
 */
#include "TovraTasks/LocalDate.h"

namespace tovra {

JSONValue LocalDate::json() const
{
    return JSONValue(description());
}

LocalDate LocalDate::decode(const JSONValue &value)
{
    const auto text = value.stringValue();
    if (!text)
        throw TaskCodingError(TaskCodingError::Kind::typeMismatch, "Expected a string");
    const auto date = parse(*text);
    if (!date)
        throw TaskCodingError(TaskCodingError::Kind::dataCorrupted, "not a date");
    return *date;
}

} // namespace tovra
