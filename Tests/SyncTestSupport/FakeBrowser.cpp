// fake-browser URL: a stand-in for $BROWSER while trying sign-in against fake-services. Follows
// plain-http redirects on this computer only (127.0.0.1, ::1, localhost) and hands the
// tovranotes: address it ends at to the running copy, by starting the tovranotes next to it
// with that address as its one argument. Never installed, never part of the tests.
#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

bool loopback(const QUrl &url)
{
    const QString host = url.host().toLower();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost"));
}

// The Location of a redirect answer to a GET, or none.
std::optional<QByteArray> location(const QUrl &url)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = url.host().toUtf8();
    const QByteArray port = QByteArray::number(url.port(80));
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return std::nullopt;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        return std::nullopt;
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    const QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: " + host + ":" + port + "\r\n\r\n";
    if (write(fd, request.constData(), size_t(request.size())) != request.size()) {
        close(fd);
        return std::nullopt;
    }
    QByteArray answer;
    char buffer[4096];
    ssize_t n = 0;
    // The head is enough; a server that keeps the connection open is not waited for.
    while (answer.size() < 65536 && !answer.contains("\r\n\r\n") && (n = read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    close(fd);
    const qsizetype end = answer.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = answer.left(end < 0 ? answer.size() : end).split('\n');
    const QList<QByteArray> status = lines.value(0).split(' ');
    if (status.size() < 2 || !status[1].startsWith('3'))
        return std::nullopt;
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("location:"))
            return line.mid(9).trimmed();
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake-browser URL\n");
        return 2;
    }
    QUrl url = QUrl::fromEncoded(argv[1]);
    for (int hop = 0; hop < 10 && loopback(url); ++hop) {
        const auto next = location(url);
        if (!next) {
            std::fprintf(stderr, "fake-browser: no redirect from %s\n", url.toEncoded().constData());
            return 1;
        }
        url = url.resolved(QUrl::fromEncoded(*next));
    }
    if (url.scheme() != QLatin1String("tovranotes")) {
        std::fprintf(stderr, "fake-browser: only follows http on this computer to a tovranotes: address\n");
        return 1;
    }
    const QString tovranotes = QCoreApplication::applicationDirPath() + QStringLiteral("/tovranotes");
    return QProcess::execute(tovranotes, {url.toString(QUrl::FullyEncoded)});
}
