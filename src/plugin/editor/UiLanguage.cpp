// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UiLanguage.h"

#include <cstdlib>

namespace vr
{
namespace
{
juce::String environmentValue (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}
} // namespace

juce::String preferredLanguageFromEnvironment()
{
    // gettext's LANGUAGE is a priority list whose empty entries it skips; the first real entry is
    // the user's first choice.
    for (const auto& entry : juce::StringArray::fromTokens (environmentValue ("LANGUAGE"), ":", {}))
        if (entry.isNotEmpty())
            return entry;

    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (auto value = environmentValue (name); value.isNotEmpty())
            return value;

    return {};
}

juce::String uiLanguageFor (const juce::String& preferredLanguage)
{
    if (preferredLanguage.startsWithIgnoreCase ("cs"))
        return "cs";

    if (preferredLanguage.startsWithIgnoreCase ("es"))
        return "es";

    return "en";
}

juce::String uiLanguage()
{
    return uiLanguageFor (preferredLanguageFromEnvironment());
}
} // namespace vr
