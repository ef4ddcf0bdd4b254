// The browser host's work: one native-messaging request answered, and the serving loop over
// standard input and output. It reads the inbox folder's files and writes clips into it; it
// never opens the library database. Any thread (the host process has one).
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace tovra {

struct ClipHost {
    // Hands a URL to the application ("tovranotes://clip", "tovranotes://note/<id>").
    using Wake = std::function<void(const QString &url)>;

    // The reply to one request for the data folder `directory`.
    static JSONValue handle(const QByteArray &request, const QString &directory, const Wake &wake);
    // The reply's bytes: compact with sorted keys; {"type":"error"} when it can't be written or
    // is over the reply limit (a cut reply could not be parsed).
    static QByteArray encodedReply(const JSONValue &reply);
    // Answers frames from `input` on `output` until the input ends: 0 then, 1 on a framing
    // fault or read error (no reply). `directory` is asked anew for every request.
    // A caller off the allow list: logged, status 1, nothing read.
    static int refuse();
    static int serve(int input, int output, const std::function<QString()> &directory, const Wake &wake);
};

} // namespace tovra
