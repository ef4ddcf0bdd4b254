// Reverse-geocoding answers: any bytes name nothing or name a place with no blank ends.
#include "FuzzSupport.h"

#include "TovraLocation/PlaceNameReply.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<QString> name = PlaceNameReply::read(fuzz::bytes(data, size));
    if (!name)
        return 0;
    FUZZ_CHECK(!name->isEmpty());
    FUZZ_CHECK(*name == name->trimmed());
    FUZZ_CHECK(name->size() <= PlaceNameReply::maxBytes);
    return 0;
}
