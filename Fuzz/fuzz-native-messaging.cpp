// The browser host's input: bytes as a stream of frames, each within the request limit, and each
// frame's body read as a clip. What the host answers is covered by its own tests.
#include "FuzzSupport.h"

#include "TovraClipper/NativeMessaging.h"
#include "TovraClipper/WebClip.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray input = fuzz::bytes(data, size);
    auto read = [&input](qsizetype n) {
        QByteArray piece = input.left(n);
        input.remove(0, piece.size());
        return piece;
    };
    try {
        while (std::optional<QByteArray> request = NativeMessaging::next(NativeMessaging::maxRequest, read)) {
            FUZZ_CHECK(request->size() <= qsizetype(NativeMessaging::maxRequest));
            (void)WebClip::read(*request);
        }
    } catch (const NativeMessaging::Problem &) {
    }
    return 0;
}
