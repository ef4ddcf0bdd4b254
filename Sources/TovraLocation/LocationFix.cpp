#include "TovraLocation/LocationFix.h"

#include "TovraFoundation/ISODate.h"

namespace tovra {

void PrintTo(const LocationFix &fix, std::ostream *os)
{
    *os << "LocationFix(" << fix.latitude << ", " << fix.longitude << ", acc " << fix.accuracy << ", "
        << ISODate::string(fix.timestamp).toStdString() << ")";
}

} // namespace tovra
