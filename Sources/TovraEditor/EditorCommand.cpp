/*
 * Translates commands to selector texts and back through one array, expanded from the same macro
 * list as the enum, so a command's numeric value is its index there.
 */
#include "TovraEditor/EditorCommand.h"

#include <array>

namespace tovra {

namespace {

constexpr std::array selectors{
#define TOVRA_COMMAND_SELECTOR(name, selector) selector,
    TOVRA_EDITOR_COMMANDS(TOVRA_COMMAND_SELECTOR)
#undef TOVRA_COMMAND_SELECTOR
};

} // namespace

QString selectorName(EditorCommand command)
{
    return QString::fromLatin1(selectors[std::size_t(command)]);
}

std::optional<EditorCommand> editorCommandNamed(QStringView selector)
{
    // The match is exact and case-sensitive: "copy" without its colon finds nothing.
    for (std::size_t i = 0; i < selectors.size(); ++i)
        if (selector == QLatin1String(selectors[i]))
            return EditorCommand(i);
    return std::nullopt;
}

} // namespace tovra
