#pragma once

#include <QtCore/QByteArray>

namespace tovra::WaylandDecorations {

// Whether the Wayland compositor at `socket` (a WAYLAND_DISPLAY value; empty: the environment's)
// draws windows' title bars itself: it offers the decoration manager, with which a client asks for
// them. False where no compositor answers.
bool compositorDecorates(const QByteArray &socket = {});

// In a Wayland session whose compositor draws title bars, tells Qt's Wayland plugin not to look for
// client-side ones. Qt 6.4 decides whether it could draw them by setting EGL up as the first window
// shows, which maps the GL driver (without a GPU, llvmpipe and libLLVM: about 45 MiB) into a
// process that never draws with GL; the compositor's title bar is what the window gets either way.
// Call before the application object is made (no other thread reads the environment yet). Does
// nothing outside a Wayland session, where the environment already says, or where the compositor
// leaves title bars to its clients. The hint holds for every client of that compositor, so the
// programs started from here inherit it unharmed. Returns whether it gave the hint.
bool preferCompositorTitleBars();

} // namespace tovra::WaylandDecorations
