/*
 * Maps operators to their keys and builds typed counts digit by digit.
 */
#include "TovraVim/VimCommand.h"

#include <algorithm>

namespace tovra {

QChar vimOperatorKey(VimOperator op)
{
    switch (op) {
    case VimOperator::Delete: return u'd';
    case VimOperator::Change: return u'c';
    case VimOperator::Yank: return u'y';
    case VimOperator::ShiftRight: return u'>';
    case VimOperator::ShiftLeft: return u'<';
    case VimOperator::ToggleCase: return u'~';
    }
    return {};
}

bool PendingInput::addDigit(int digit)
{
    std::optional<int> &target = op ? count2 : count1;
    if (digit == 0 && !target)
        return false;
    // After 12 the digit 3 gives 123; 9999 stays 9999, so capping at each digit keeps the
    // multiplication from overflowing.
    target = std::min(target.value_or(0) * 10 + digit, vimMaxCount);
    return true;
}

} // namespace tovra
