// For the model's own readers: JSON bytes checked in full and laid out as a flat list of
// entries that point into the bytes, with no allocation per value. Readers that turn
// a whole document into their own tree (document validation) walk it instead of a
// JSONValue tree, which they would only build to throw away. One thread at a time; another
// thread reads the same entries through a reader() of its own.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tovra::json_internal {

class JSONTape {
public:
    // A value. Containers are followed by their contents: an array by its elements, an
    // object by key/value pairs (the key a String entry). `next` skips the whole subtree.
    struct Entry {
        std::uint32_t next = 0;
        std::uint32_t count = 0; // elements or members
        union {
            struct {
                std::uint32_t offset; // first byte after the opening quote
                std::uint32_t length; // bytes up to the closing quote
            } text;
            double number;
        };
        JSONValue::Kind kind = JSONValue::Kind::Null;
        bool flag = false; // Bool: its value; String: holds escapes
        Entry() : number(0) {}
    };

    // The same acceptance as JSONValue::decode: throws TooDeeplyNested (before reading)
    // or JSONError. `bytes` must outlive the tape. Inputs of 4 GiB or more throw JSONError.
    static JSONTape parse(const QByteArray &bytes, int maxDepth);

    // The same entries, for another thread: the caches below are a reader's own.
    JSONTape reader() const
    {
        JSONTape other;
        other.m_data = m_data;
        other.m_owner = m_owner;
        other.m_entries = m_entries;
        return other;
    }

    const Entry &operator[](std::uint32_t i) const { return m_entries[i]; }
    // The raw bytes of a String entry (escapes not decoded).
    std::string_view raw(std::uint32_t i) const
    {
        return {m_data + m_entries[i].text.offset, m_entries[i].text.length};
    }
    // A String entry's decoded text.
    QString string(std::uint32_t i) const;
    // Whether a String entry's decoded text equals `ascii`.
    bool equals(std::uint32_t i, std::string_view ascii) const;
    // The subtree at i as a JSONValue.
    JSONValue value(std::uint32_t i) const;
    // The members of the Object entry at i.
    JSONValue::Object object(std::uint32_t i) const;

private:
    const char *m_data = nullptr;
    std::shared_ptr<const std::vector<Entry>> m_owner;
    const Entry *m_entries = nullptr;
    // Keys repeat ("type", "href" ...): each distinct one becomes a QString once.
    mutable std::vector<std::pair<std::string_view, QString>> m_keys;
    mutable std::vector<std::pair<std::string_view, QString>> m_values;
};

} // namespace tovra::json_internal
