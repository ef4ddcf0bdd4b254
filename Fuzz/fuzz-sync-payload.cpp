// Sync payloads of tasks, reminders, series and local events come from other devices. A
// payload a reader accepts writes back to bytes that read and write to the same bytes again,
// so its content hash settles after one pass; refusals are the readers' own errors only.
#include "FuzzSupport.h"

#include "TovraSyncItems/SyncCodec.h"

#include <functional>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    JSONValue value;
    try {
        value = JSONValue::decode(fuzz::bytes(data, size));
    } catch (const std::exception &) {
        return 0;
    }
    const std::function<JSONValue(const JSONValue &)> recoders[] = {
        [](const JSONValue &p) {
            const JSONValue *with = p.find(QStringLiteral("deletedWith"));
            return SyncCodec::encodeSynced(SyncCodec::decodeTask(p), with ? with->stringValue() : std::nullopt);
        },
        [](const JSONValue &p) { return SyncCodec::encode(SyncCodec::decodeReminder(p)); },
        [](const JSONValue &p) { return SyncCodec::encode(SyncCodec::decodeSeries(p)); },
        [](const JSONValue &p) { return SyncCodec::encode(SyncCodec::decodeLocalEvent(p)); },
    };
    for (const auto &recode : recoders) {
        JSONValue once;
        try {
            once = recode(value);
        } catch (const LibraryArchive::ReadError &) {
            continue;
        }
        const JSONValue twice = recode(once);
        FUZZ_CHECK(twice.encoded(false) == once.encoded(false));
        FUZZ_CHECK(SyncCodec::hash(twice).size() == 64);
    }
    return 0;
}
