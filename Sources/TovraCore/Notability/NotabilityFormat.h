// The Notability session format's shared pieces. For now its one error type, raised by the package
// container and the readers above it: a short lower-case reason without a full stop ("no
// Session.plist"), which the importer shows in parentheses after its own sentence. Any thread.
#pragma once

#include <QtCore/QString>

#include <exception>
#include <string>

namespace tovra::NotabilityFormat {

class Failure : public std::exception {
public:
    explicit Failure(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toStdString()) {}
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.c_str(); }
    friend bool operator==(const Failure &a, const Failure &b) { return a.m_reason == b.m_reason; }

private:
    QString m_reason;
    std::string m_what;
};

} // namespace tovra::NotabilityFormat
