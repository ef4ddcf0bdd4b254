/*
 * Replaces every match of a regular expression in a UTF-16 string through ICU, with one retry if
 * the result outgrows its buffer.
 */
#include "IcuReplace.h"

#include <unicode/uregex.h>

#include <algorithm>

namespace tovra::bench {

bool icuReplaceAll(std::u16string &text, const std::u16string &pattern, const std::u16string &replacement)
{
    // ICU calls return at once on a failed status, so one check at the end covers them all.
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression *regex = uregex_open(pattern.data(), int32_t(pattern.size()), 0, nullptr, &status);
    uregex_setText(regex, text.data(), int32_t(text.size()), &status);
    std::u16string out(text.size() + 64, u'\0');
    int32_t length = uregex_replaceAll(regex, replacement.data(), int32_t(replacement.size()), out.data(),
                                       int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // length already holds the full size: 100 units growing to 200 overflow the 164 given,
        // then fit exactly.
        status = U_ZERO_ERROR;
        out.assign(std::size_t(length), u'\0');
        uregex_reset(regex, 0, &status);
        length = uregex_replaceAll(regex, replacement.data(), int32_t(replacement.size()), out.data(),
                                   int32_t(out.size()), &status);
    }
    uregex_close(regex);
    // An exact fit leaves no terminator, which is only a warning and passes.
    if (U_FAILURE(status))
        return false;
    out.resize(std::size_t(std::max(0, length)));
    text = std::move(out);
    return true;
}

} // namespace tovra::bench
