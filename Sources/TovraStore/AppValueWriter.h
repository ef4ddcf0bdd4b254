// Small values the application keeps inside the library (app_meta), on the writer.
#pragma once

#include "TovraStore/StoreWriter.h"

#include <optional>

namespace tovra {

class AppValueWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;
    // An absent value removes the key (a missing key is no error).
    void setAppValue(const QString &key, const std::optional<QString> &value);
};

} // namespace tovra
