// How a controller tells the user that something failed: the error alert of the library's
// windows. Main thread only.
#pragma once

#include <QtCore/QString>

#include <exception>
#include <optional>

namespace tovra {

class Reporter {
public:
    virtual ~Reporter() = default;
    // Logs the title with the error's kind and shows the title in the error alert.
    virtual void report(const std::exception_ptr &error, const QString &title) = 0;
    // Shows a message of its own in the error alert; none clears it.
    virtual void setErrorMessage(const std::optional<QString> &message) = 0;
};

} // namespace tovra
