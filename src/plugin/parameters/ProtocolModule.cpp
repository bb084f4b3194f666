// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProtocolModule.h"

#include "PageProtocol.h"

namespace vr
{

// Builds the module in one string: a header comment, then one exported block per entry of
// page::groups, in the table's order.
std::string protocolModule()
{
    std::string text = "// The words the page and the plug-in exchange, made by tolvane-describe from the\n"
                       "// plug-in's table (PageProtocol.h), which says what each one means.\n";

    for (const auto& group : page::groups)
    {
        // Each group becomes one frozen object under its own name, pasted as it stands, so that
        // name must be a valid JavaScript identifier.
        text += "\nexport const " + std::string (group.name) + " = Object.freeze({\n";

        for (std::size_t i = 0; i < group.size; ++i)
        {
            const auto& word = group.words[i];
            // A word becomes a line such as `  name: 'key', // meaning`. The key goes inside
            // single quotes as written, and the meaning runs to the end of the line.
            text += "  " + std::string (word.name) + ": '" + word.key + "', // " + word.meaning + "\n";
        }

        text += "});\n";
    }

    return text;
}

} // namespace vr
