/*
 * Turns a caught exception_ptr into text for logs and users. errorText rethrows it and reads
 * what() from a std::exception. errorKindName names the dynamic type, demangled through the C++
 * ABI when that succeeds. Both answer an empty string for a null pointer.
 */
#include "utils/error_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {
QString demangle(const char *name)
{
    int status = 0;
    // __cxa_demangle allocates the readable name, and the unique_ptr frees it with std::free.
    // Status 0 means success; any other status falls back to the raw mangled name.
    std::unique_ptr<char, void (*)(void *)> readable(
            abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}
} // namespace

QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString errorKindName(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return demangle(typeid(e).name());
    } catch (...) {
        // For a thrown value that is not a std::exception, the ABI still reports the type of the
        // exception being handled.
        const std::type_info *type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : QStringLiteral("unknown");
    }
}
