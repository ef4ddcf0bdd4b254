// The fragment clipboard format: a fragment it reads writes back to one that reads the same
// (list identities are made afresh on reading, so lists compare by order of appearance), and
// so do the task records it carries.
#include "FuzzSupport.h"

#include "TovraTasks/TaskClipboardCodec.h"
#include "TovraText/FragmentCodec.h"

#include "../Tests/TovraCoreTests/BlocksTestSupport.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    JSONValue tasksJSON;
    const std::optional<FragmentCodec::Fragment> fragment = FragmentCodec::decode(fuzz::bytes(data, size), &tasksJSON);
    if (!fragment)
        return 0;
    const Instant at(1700000000);
    const auto tasks = TaskClipboardCodec::decode(&tasksJSON, at);
    FUZZ_CHECK(tasks.size() <= std::size_t(TaskClipboardCodec::maxRecords));
    const JSONValue tasksWritten = TaskClipboardCodec::encode(tasks);
    FUZZ_CHECK(TaskClipboardCodec::decode(&tasksWritten, at) == tasks);
    const std::optional<QByteArray> written = FragmentCodec::encode(fragment->blocks, fragment->closedEnd);
    FUZZ_CHECK(written.has_value());
    const std::optional<FragmentCodec::Fragment> again = FragmentCodec::decode(*written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->closedEnd == fragment->closedEnd);
    FUZZ_CHECK(blocks_testing::withNamedLists(again->blocks) == blocks_testing::withNamedLists(fragment->blocks));
    return 0;
}
