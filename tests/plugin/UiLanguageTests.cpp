// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScopedEnvironment.h"
#include "UiLanguage.h"

#include <gtest/gtest.h>

namespace
{
// The four locale variables, set for one test.
struct LocaleEnvironment : vr::test::ScopedEnvironment
{
    // Hands ScopedEnvironment the four variables this fixture changes.
    LocaleEnvironment() : ScopedEnvironment ({ "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {}

    // All four are written on every call, so no value is left over from the case before.
    void set (const char* language, const char* all, const char* messages, const char* lang)
    {
        ScopedEnvironment::set ("LANGUAGE", language);
        ScopedEnvironment::set ("LC_ALL", all);
        ScopedEnvironment::set ("LC_MESSAGES", messages);
        ScopedEnvironment::set ("LANG", lang);
    }
};
} // namespace

TEST (UiLanguage, TheFirstPreferredLanguageDecides)
{
    // Only the codes cs and es are recognised, taken from the part before any region, "-", "_" or
    // "."; case is ignored, and every other tag, including C, POSIX and empty, falls back to en.
    const std::pair<const char*, const char*> cases[] = {
        { "cs-CZ", "cs" },
        { "cs_CZ.UTF-8", "cs" },
        { "CS", "cs" },
        { "es-419", "es" },
        { "es_MX.UTF-8", "es" },
        { "de-DE", "en" },
        { "en-GB", "en" },
        { "pt-BR", "en" },
        { "C", "en" },
        { "POSIX", "en" },
        { "", "en" },
        { "c", "en" },
    };

    for (const auto& [preferred, expected] : cases)
        EXPECT_EQ (vr::uiLanguageFor (preferred), expected) << preferred;
}

TEST (UiLanguage, TheEnvironmentIsReadInGettextOrder)
{
    struct Case
    {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    // LANGUAGE is a colon list searched first, skipping empty entries; an empty or absent variable
    // passes on to LC_ALL, then LC_MESSAGES, then LANG. A C locale met first decides en even when
    // LANG names cs.
    const Case cases[] = {
        { "es:cs", "cs_CZ.UTF-8", nullptr, "en_US.UTF-8", "es" },
        { "", "cs_CZ.UTF-8", "es_ES.UTF-8", "en_US.UTF-8", "cs" },
        { nullptr, nullptr, "es_AR.UTF-8", "cs_CZ.UTF-8", "es" },
        { nullptr, nullptr, nullptr, "cs_CZ.UTF-8", "cs" },
        { nullptr, "C", nullptr, "cs_CZ.UTF-8", "en" },
        { ":cs", nullptr, nullptr, "es_ES.UTF-8", "cs" },
        { "::es:cs", "cs_CZ.UTF-8", nullptr, nullptr, "es" },
        { ":", nullptr, nullptr, "es_ES.UTF-8", "es" },
        { nullptr, nullptr, nullptr, nullptr, "en" },
    };

    LocaleEnvironment environment;

    for (const auto& c : cases)
    {
        environment.set (c.language, c.all, c.messages, c.lang);
        EXPECT_EQ (vr::uiLanguage(), c.expected) << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
    }
}
