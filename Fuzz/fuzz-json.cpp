// JSON: whatever decodes encodes, and decodes again to the same value.
#include "FuzzSupport.h"

#include "TovraFoundation/JSONValue.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    JSONValue value;
    try {
        value = JSONValue::decode(fuzz::bytes(data, size));
    } catch (const JSONError &) {
        return 0;
    } catch (const TooDeeplyNested &) {
        return 0;
    }
    const QByteArray written = value.encoded();
    const JSONValue again = JSONValue::decode(written);
    FUZZ_CHECK(again.encoded() == written);
    return 0;
}
