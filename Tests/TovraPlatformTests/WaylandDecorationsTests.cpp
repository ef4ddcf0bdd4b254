#include "TovraPlatform/WaylandDecorations.h"

#include "../Support/ScopedEnvironment.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <wayland-server-core.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace tovra {
namespace {

const wl_interface decorationManager = {"zxdg_decoration_manager_v1", 1, 0, nullptr, 0, nullptr};
const wl_interface somethingElse = {"wp_viewporter", 1, 0, nullptr, 0, nullptr};

void bindNothing(wl_client *, void *, uint32_t, uint32_t)
{
}

// A compositor of the test's own on a socket in a private folder, offering one global.
class FakeCompositor {
public:
    FakeCompositor(const QString &folder, const wl_interface &offered)
        : m_path(QFile::encodeName(folder + QStringLiteral("/compositor")))
    {
        m_display = wl_display_create();
        wl_global_create(m_display, &offered, 1, nullptr, &bindNothing);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.constData(), sizeof address.sun_path - 1);
        const bool listening = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                               && ::listen(fd, 4) == 0;
        EXPECT_TRUE(listening);
        EXPECT_EQ(wl_display_add_socket_fd(m_display, fd), 0);
        // Its loop ends when the stop descriptor is written, whether or not it has begun.
        wl_event_loop *loop = wl_display_get_event_loop(m_display);
        m_stopSource = wl_event_loop_add_fd(loop, m_stop, WL_EVENT_READABLE, &FakeCompositor::stop, &m_stopped);
        m_loop = std::thread([this, loop] {
            while (!m_stopped.load()) {
                wl_display_flush_clients(m_display);
                wl_event_loop_dispatch(loop, -1);
            }
        });
    }
    ~FakeCompositor()
    {
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(m_stop, &one, sizeof one), ssize_t(sizeof one));
        m_loop.join();
        wl_event_source_remove(m_stopSource);
        wl_display_destroy(m_display);
        ::close(m_stop);
    }
    QByteArray socket() const { return m_path; }

private:
    static int stop(int, uint32_t, void *stopped)
    {
        static_cast<std::atomic<bool> *>(stopped)->store(true);
        return 0;
    }

    QByteArray m_path;
    wl_display *m_display = nullptr;
    int m_stop = ::eventfd(0, EFD_CLOEXEC);
    wl_event_source *m_stopSource = nullptr;
    std::atomic<bool> m_stopped{false};
    std::thread m_loop;
};

TEST(WaylandDecorations, ReadsWhetherTheCompositorDrawsTitleBars)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        FakeCompositor decorating(folder.path(), decorationManager);
        EXPECT_TRUE(WaylandDecorations::compositorDecorates(decorating.socket()));
    }
    QFile::remove(folder.filePath(QStringLiteral("compositor")));
    {
        FakeCompositor plain(folder.path(), somethingElse);
        EXPECT_FALSE(WaylandDecorations::compositorDecorates(plain.socket()));
    }
    QFile::remove(folder.filePath(QStringLiteral("compositor")));
    EXPECT_FALSE(WaylandDecorations::compositorDecorates(QFile::encodeName(folder.filePath(QStringLiteral("none")))));
}

TEST(WaylandDecorations, HintsQtOnlyWhereTheCompositorDrawsThemAndNobodyChose)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    constexpr const char *hint = "QT_WAYLAND_DISABLE_WINDOWDECORATION";
    struct Case {
        const char *name;
        bool decorating;
        QByteArray before; // null: unset
        bool hinted;
        QByteArray after;
    };
    const Case cases[] = {
        {"decorating compositor", true, {}, true, "1"},
        {"client-drawn title bars", false, {}, false, {}},
        {"the user's own choice", true, "0", false, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder.filePath(QStringLiteral("compositor")));
        FakeCompositor compositor(folder.path(), c.decorating ? decorationManager : somethingElse);
        test::ScopedEnvironment environment;
        environment.set("WAYLAND_DISPLAY", compositor.socket());
        environment.set(hint, c.before);
        EXPECT_EQ(WaylandDecorations::preferCompositorTitleBars(), c.hinted);
        EXPECT_EQ(qEnvironmentVariableIsSet(hint) ? qgetenv(hint) : QByteArray(), c.after);
    }
    // Outside a Wayland session nothing is asked.
    test::ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", QByteArray());
    environment.set(hint, QByteArray());
    EXPECT_FALSE(WaylandDecorations::preferCompositorTitleBars());
    EXPECT_FALSE(qEnvironmentVariableIsSet(hint));
}

} // namespace
} // namespace tovra
