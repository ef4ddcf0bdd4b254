// fake-services [--port N]: the fake account service on 127.0.0.1 for trying sign-in by hand.
// Prints its base URL, then serves until interrupted. Never installed, never part of the tests.
#include "FakeAccountService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                std::fprintf(stderr, "fake-services: --port takes a number from 0 to 65535\n");
                return 2;
            }
            port = int(value);
        } else {
            std::fprintf(stderr, "usage: fake-services [--port N]\n");
            return 2;
        }
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr); // before the server's thread starts
    try {
        tovra::FakeAccountService service(port);
        std::printf("%s\n", service.base().toString().toUtf8().constData());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stops, &received);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fake-services: couldn't listen on 127.0.0.1:%d (%s)\n", port, e.what());
        return 1;
    }
    return 0;
}
