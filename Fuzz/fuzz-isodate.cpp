// ISO dates: an instant read from text is written as text that reads back the same instant.
#include "FuzzSupport.h"

#include "TovraFoundation/ISODate.h"

#include <QtCore/QString>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<Instant> instant = ISODate::parse(text);
    if (!instant)
        return 0;
    const QString written = ISODate::string(*instant);
    FUZZ_CHECK(ISODate::isCanonical(written));
    const std::optional<Instant> again = ISODate::parse(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(ISODate::string(*again) == written);
    return 0;
}
