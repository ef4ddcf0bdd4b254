// The common base of the modules' own errors, and the one place that tells what kind of
// failure an exception is. Each module keeps its own error classes; deriving them from
// `AppError` lets a caller catch "a failure this code knows how to report" while out-of-memory
// and programming errors pass on. Any thread.
#pragma once

#include <QtCore/QString>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tovra {

class AppError : public std::exception {
public:
    AppError() = default;
    explicit AppError(std::string what) : m_what(std::move(what)) {}

    // A developer's description, for logs and test output.
    const char *what() const noexcept override { return m_what.empty() ? "tovra::AppError" : m_what.c_str(); }
    // One plain sentence for the person using the app; empty when the caller words it from its
    // own context (most errors: the same store failure means different things in different places).
    virtual QString userText() const { return {}; }

protected:
    void setWhat(std::string what) { m_what = std::move(what); }

private:
    std::string m_what;
};

enum class ErrorKind {
    none,        // no error
    own,         // an AppError: a failure the module reports by its own rules
    outOfMemory, // std::bad_alloc: never a damaged file, never a bad input
    programming, // std::logic_error: a fault in the code, never the user's data
    other,       // any other exception
};

ErrorKind errorKind(const std::exception_ptr &error) noexcept;

// Calls `f` with the held exception when it is an `E`; returns what `f` returns (or whether it ran).
template <class E, class F>
auto ifError(const std::exception_ptr &error, F &&f)
{
    using R = std::invoke_result_t<F, const E &>;
    if constexpr (std::is_void_v<R>) {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            f(e);
            return true;
        } catch (...) {
        }
        return false;
    } else {
        std::optional<R> result;
        if (!error)
            return result;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            result.emplace(f(e));
        } catch (...) {
        }
        return result;
    }
}

template <class E>
bool isError(const std::exception_ptr &error)
{
    return ifError<E>(error, [](const E &) {});
}

// The held AppError's user text, when it has one.
std::optional<QString> userText(const std::exception_ptr &error);
// For logs: the held exception's demangled type name, or "unknown".
QString errorTypeName(const std::exception_ptr &error);

} // namespace tovra
