// What Vim mode reports for the status line of an open note: the mode, the open command line,
// the message, the mode message ("-- INSERT --" and the like), the keys pending and the ruler.
// Published by the Vim controller after every key and outside change. A value; any thread.
#pragma once

#include "TovraVim/VimEngine.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <optional>

namespace tovra {

struct VimStatus {
    VimMode mode = VimMode::Normal;
    std::optional<QString> commandLine; // prompt and text; none while no line is open
    std::optional<VimMessage> message;
    std::optional<QString> modeMessage; // none in normal mode
    QString pending;
    QString ruler;
    friend bool operator==(const VimStatus &, const VimStatus &) = default;
};

} // namespace tovra

Q_DECLARE_METATYPE(tovra::VimStatus)
