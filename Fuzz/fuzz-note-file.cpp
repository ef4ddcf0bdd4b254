// The single-note JSON file: a note it reads writes back to a file that reads the same.
#include "FuzzSupport.h"

#include "TovraCore/NoteJSON.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    NoteJSON::Note note;
    try {
        note = NoteJSON::decode(fuzz::bytes(data, size));
    } catch (const NoteJSON::ImportError &) {
        return 0;
    }
    const QByteArray written = NoteJSON::encode(note);
    NoteJSON::Note again;
    try {
        again = NoteJSON::decode(written);
    } catch (const NoteJSON::ImportError &) {
        fuzz::failed("a written note file is refused", __FILE__, __LINE__);
    }
    FUZZ_CHECK(again == note);
    return 0;
}
