#include "TovraPlatform/WaylandDecorations.h"

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cstring>

namespace tovra::WaylandDecorations {

namespace {

constexpr const char *decorationManager = "zxdg_decoration_manager_v1";
constexpr const char *hint = "QT_WAYLAND_DISABLE_WINDOWDECORATION";

void global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, decorationManager) == 0)
        *static_cast<bool *>(data) = true;
}

void globalRemoved(void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registryListener = {&global, &globalRemoved};

} // namespace

bool compositorDecorates(const QByteArray &socket)
{
    wl_display *display = wl_display_connect(socket.isEmpty() ? nullptr : socket.constData());
    if (!display)
        return false;
    bool offered = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &offered);
    // One round trip: the compositor sends every global before it answers the sync.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && offered;
}

bool preferCompositorTitleBars()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsSet(hint))
        return false;
    if (!compositorDecorates())
        return false;
    qputenv(hint, "1");
    return true;
}

} // namespace tovra::WaylandDecorations
