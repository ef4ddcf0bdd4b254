// The fragment clipboard format: a fragment it reads writes back to one that reads the same
// (list identities are made afresh on reading, so lists compare by order of appearance).
#include "FuzzSupport.h"

#include "TovraText/FragmentCodec.h"

#include "../Tests/TovraCoreTests/BlocksTestSupport.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<FragmentCodec::Fragment> fragment = FragmentCodec::decode(fuzz::bytes(data, size));
    if (!fragment)
        return 0;
    const std::optional<QByteArray> written = FragmentCodec::encode(fragment->blocks, fragment->closedEnd);
    FUZZ_CHECK(written.has_value());
    const std::optional<FragmentCodec::Fragment> again = FragmentCodec::decode(*written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->closedEnd == fragment->closedEnd);
    FUZZ_CHECK(testing::withNamedLists(again->blocks) == testing::withNamedLists(fragment->blocks));
    return 0;
}
