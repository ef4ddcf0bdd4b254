/*
 * Checks how a captured exception_ptr is sorted into an ErrorKind, what text it offers the user,
 * and how it is matched and named by type. A table runs errorKind and userText over the same
 * errors, and a second test probes one derived error through isError, ifError and errorTypeName.
 */
#include "TovraPlatform/AppError.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace tovra {
namespace {

// Supplies userText itself, so the table can set it against a plain AppError, which yields
// nullopt.
class WordedError : public AppError {
public:
    QString userText() const override { return QStringLiteral("Couldn't read the file."); }
};

TEST(AppError, ClassifiesEachKindOfFailure)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        ErrorKind kind;
        std::optional<QString> text;
    };
    // A null pointer is a kind of its own, and a thrown int, which has no exception base, still
    // lands in other.
    const Case cases[] = {
        {"none", nullptr, ErrorKind::none, std::nullopt},
        {"own, worded", std::make_exception_ptr(WordedError()), ErrorKind::own, QStringLiteral("Couldn't read the file.")},
        {"own, left to the caller", std::make_exception_ptr(AppError("damaged")), ErrorKind::own, std::nullopt},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), ErrorKind::outOfMemory, std::nullopt},
        {"programming", std::make_exception_ptr(std::out_of_range("index")), ErrorKind::programming, std::nullopt},
        {"other exception", std::make_exception_ptr(std::runtime_error("disk")), ErrorKind::other, std::nullopt},
        {"not an exception", std::make_exception_ptr(42), ErrorKind::other, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorKind(c.error), c.kind) << c.name;
        EXPECT_EQ(userText(c.error), c.text) << c.name;
    }
}

TEST(AppError, MatchesOnlyTheAskedType)
{
    const std::exception_ptr error = std::make_exception_ptr(WordedError());
    EXPECT_TRUE(isError<AppError>(error));
    EXPECT_FALSE(isError<std::bad_alloc>(error));
    // The callback's result comes back in an optional: the sentence has 23 characters. A type that
    // doesn't match gives nullopt without a result, as the next line expects.
    EXPECT_EQ(ifError<WordedError>(error, [](const WordedError &e) { return e.userText().size(); }), 23);
    EXPECT_EQ(ifError<std::logic_error>(error, [](const std::logic_error &) { return 1; }), std::nullopt);
    EXPECT_EQ(errorTypeName(error), QStringLiteral("tovra::(anonymous namespace)::WordedError"));
    EXPECT_EQ(errorTypeName(std::make_exception_ptr(7)), QStringLiteral("unknown"));
}

} // namespace
} // namespace tovra
