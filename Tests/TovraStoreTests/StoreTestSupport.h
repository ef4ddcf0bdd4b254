// Shared by the store's tests: waiting on store futures, small documents, and a fixture
// that gives each test a fresh library in a temporary folder.
#pragma once

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>

namespace tovra::test {

template <typename T>
T get(QFuture<T> future)
{
    return resultOf(future);
}

inline void get(QFuture<void> future)
{
    future.waitForFinished();
}

// The error of type E that `f` throws; absent when it throws none.
template <typename E, typename F>
std::optional<E> refusal(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

// A document of one paragraph per text.
inline DocNode paragraphs(std::initializer_list<const char *> texts)
{
    std::vector<DocNode> content;
    for (const char *t : texts)
        content.emplace_back(QStringLiteral("paragraph"), std::nullopt,
                             std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                          std::nullopt, QString::fromUtf8(t))});
    return DocNode(QStringLiteral("doc"), std::nullopt, std::move(content));
}

// A fresh library per test, copied from one migrated once per suite (migrating is the slow
// part), with a clock that moves 1 ms per reading.
class LibraryFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_template = new QTemporaryDir();
        NoteStore::open(s_template->filePath(QStringLiteral("tovranotes.sqlite3")), [] { return Instant(1.7e9); });
    }
    static void TearDownTestSuite()
    {
        delete s_template;
        s_template = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(s_template->filePath(QStringLiteral("tovranotes.sqlite3")), path()));
        store = NoteStore::open(path(), [this] { return Instant(1.7e9 + double(++m_ticks) / 1000.0); });
    }

    QString path() const { return m_dir.filePath(QStringLiteral("tovranotes.sqlite3")); }

    // Runs `f` with the writer on the writer's queue.
    template <typename F>
    auto onWriter(F &&f)
    {
        return store->writerForTesting().queue().sync([&] { return f(store->writerForTesting()); });
    }
    // Runs `f` with the writer's connection on the writer's queue.
    template <typename F>
    auto onDB(F &&f)
    {
        return store->writerForTesting().queue().sync([&] { return f(store->writerForTesting().db()); });
    }

    static inline QTemporaryDir *s_template = nullptr;
    QTemporaryDir m_dir;
    std::atomic<int> m_ticks{0};
    std::unique_ptr<NoteStore> store;
};

} // namespace tovra::test
