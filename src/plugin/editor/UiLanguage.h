// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace vr
{
// The interface language, "cs", "es" or "en", from the user's first preferred language.
// Evaluated afresh on every call, so a changed environment shows at the next use.
[[nodiscard]] juce::String uiLanguage();

// The language code for one preferred-language entry ("cs_CZ.UTF-8", "es-419", "C").
[[nodiscard]] juce::String uiLanguageFor (const juce::String& preferredLanguage);

// The first non-empty of LANGUAGE (its first non-empty colon-separated item), LC_ALL, LC_MESSAGES and LANG.
[[nodiscard]] juce::String preferredLanguageFromEnvironment();
} // namespace vr
