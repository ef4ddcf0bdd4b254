/*
 * Tells what an exception_ptr holds by rethrowing it and letting the catch clauses match its type.
 * Null is answered first, because rethrowing a null pointer is undefined.
 */
#include "AppError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace tovra {

ErrorKind errorKind(const std::exception_ptr &error) noexcept
{
    if (!error)
        return ErrorKind::none;
    try {
        std::rethrow_exception(error);
    } catch (const AppError &) {
        return ErrorKind::own;
    } catch (const std::bad_alloc &) {
        return ErrorKind::outOfMemory;
    } catch (const std::logic_error &) {
        return ErrorKind::programming;
    } catch (...) {
        return ErrorKind::other;
    }
}

std::optional<QString> userText(const std::exception_ptr &error)
{
    std::optional<QString> text = ifError<AppError>(error, [](const AppError &e) { return e.userText(); });
    // An AppError without a sentence of its own gives empty text; as nullopt, callers have one
    // case to handle.
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

QString errorTypeName(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("none");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        int status = 0;
        char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        const QString text = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
        // The demangler allocates with malloc, so free releases the name, after fromLatin1 has
        // copied it. A failed demangling leaves null, which free accepts.
        std::free(name);
        return text;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace tovra
