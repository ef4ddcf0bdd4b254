// Readable GoogleTest output for Qt strings in the store's tests.
#pragma once

#include <QtCore/QString>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
