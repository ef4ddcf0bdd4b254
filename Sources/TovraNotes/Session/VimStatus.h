// The Vim status line of an open note: mode, open command line, message, mode message,
// keys pending and the ruler. A value; any thread.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace tovra {

struct VimStatus {
    enum class Mode { normal, insert, visual, visualLine };
    struct Message {
        QString text;
        bool isError = false;
        friend bool operator==(const Message &, const Message &) = default;
    };

    Mode mode = Mode::normal;
    std::optional<QString> commandLine; // prompt and text; none while no line is open
    std::optional<Message> message;
    std::optional<QString> modeMessage; // "-- INSERT --" and the like; none in normal mode
    QString pending;
    QString ruler;
    friend bool operator==(const VimStatus &, const VimStatus &) = default;
};

} // namespace tovra
