// The browser host: bytes as a stream of frames, each answered into a scratch data folder
// without waking anything; every reply is a JSON object with a "type" within the reply limit.
#include "FuzzSupport.h"

#include "TovraClipper/NativeMessaging.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraNotes/Services/ClipHost.h"

#include <QtCore/QTemporaryDir>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    QByteArray input = fuzz::bytes(data, size);
    auto read = [&input](qsizetype n) {
        QByteArray piece = input.left(n);
        input.remove(0, piece.size());
        return piece;
    };
    try {
        while (std::optional<QByteArray> request = NativeMessaging::next(NativeMessaging::maxRequest, read)) {
            const QByteArray reply = ClipHost::encodedReply(ClipHost::handle(*request, folder.path(), {}));
            FUZZ_CHECK(reply.size() <= NativeMessaging::maxReply);
            FUZZ_CHECK(JSONValue::decode(reply).find(QStringLiteral("type")) != nullptr);
        }
    } catch (const NativeMessaging::Problem &) {
    }
    return 0;
}
