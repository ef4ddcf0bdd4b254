#include "TovraLocation/LocationError.h"

namespace tovra {

namespace {
const char *name(LocationError::Kind kind)
{
    switch (kind) {
    case LocationError::Kind::denied:
        return "LocationError.denied";
    case LocationError::Kind::restricted:
        return "LocationError.restricted";
    case LocationError::Kind::unavailable:
        break;
    }
    return "LocationError.unavailable";
}
} // namespace

LocationError::LocationError(Kind kind) : AppError(name(kind)), m_kind(kind) {}

QString LocationError::message() const
{
    switch (m_kind) {
    case Kind::denied:
        return QStringLiteral("TovraNotes isn't allowed to use your location. You can allow it in your desktop's "
                              "privacy settings.");
    case Kind::restricted:
        return QStringLiteral("Location isn't available on this device.");
    case Kind::unavailable:
        break;
    }
    return QStringLiteral("Your location couldn't be found. Try again in a moment.");
}

} // namespace tovra
