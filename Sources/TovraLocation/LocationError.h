// Why no position could be had; each case has the one sentence the user is shown. Any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

namespace tovra {

class LocationError : public AppError {
public:
    enum class Kind {
        denied,      // the desktop refused this application its location
        restricted,  // no location service on this computer
        unavailable, // no usable position in time, or one no NoteLocation can hold
    };
    explicit LocationError(Kind kind);

    Kind kind() const { return m_kind; }
    QString message() const;
    QString userText() const override { return message(); }
    friend bool operator==(const LocationError &a, const LocationError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace tovra
