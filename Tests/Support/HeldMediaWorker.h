// A media worker (a /bin/sh script) installed for one test that holds each answer until the test
// lets one through, and counts the requests it has taken: work that waits on it shows what it
// holds meanwhile. Every answer is the size of a 4032 x 3024 picture.
#pragma once

#include "TovraStore/MediaWorkerClient.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFuture>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace tovra::test {

class HeldMediaWorker {
public:
    HeldMediaWorker()
    {
        const QString gate = m_dir.filePath(QStringLiteral("gate"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        // Held open for writing, so the worker's read of the gate waits for a line, never for us.
        m_fd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        const QString script = QStringLiteral(
            "n=0\n"
            "while read -r line; do\n"
            "  n=$((n+1))\n"
            "  : > \"$2/asked-$n\"\n"
            "  read -r go < \"$1\"\n"
            "  printf '%s\\n' '{\"width\":\"4032\",\"height\":\"3024\",\"bits\":\"8\"}'\n"
            "done\n");
        MediaWorkerClient::install(std::make_shared<MediaWorkerClient>(
            QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"), gate, m_dir.path()},
            std::uint64_t(1) << 30, std::chrono::minutes(10)));
    }
    ~HeldMediaWorker()
    {
        for (int i = 0; i < 64; ++i)
            answerOne();
        MediaWorkerClient::install(nullptr);
        ::close(m_fd);
    }
    int asked() const
    {
        return int(QDir(m_dir.path()).entryList({QStringLiteral("asked-*")}, QDir::Files).size());
    }
    void answerOne() { EXPECT_EQ(::write(m_fd, "go\n", 3), 3); }

    // Lets the answers through one at a time while `done` runs: `waitUntil(condition)` waits for
    // the worker to take the next request or `done` to end, and `whileHeld(step)` checks what it
    // must while the worker holds answer `step`. The number of answers held.
    template <typename WaitUntil, typename WhileHeld>
    int holdEachAnswer(const QFuture<void> &done, WaitUntil &&waitUntil, WhileHeld &&whileHeld)
    {
        int step = 1;
        for (;; ++step) {
            waitUntil([&] { return asked() >= step || done.isFinished(); });
            if (asked() < step)
                break;
            whileHeld(step);
            answerOne();
        }
        return step - 1;
    }

    // The start of a HEIC file: its size is in boxes only libheif (in the media worker) reads.
    static QByteArray heicStart()
    {
        return QByteArrayLiteral("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic") + QByteArray(64, '\0');
    }

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
};

} // namespace tovra::test
