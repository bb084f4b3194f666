#include "UiLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
// Sets the four locale variables for one test and puts the old values back afterwards.
class LocaleEnvironment
{
public:
    LocaleEnvironment()
    {
        for (std::size_t i = 0; i < std::size (names); ++i)
            if (const char* value = std::getenv (names[i]))
                saved[i] = value;
    }

    ~LocaleEnvironment()
    {
        for (std::size_t i = 0; i < std::size (names); ++i)
            apply (names[i], saved[i]);
    }

    void set (const char* language, const char* all, const char* messages, const char* lang)
    {
        apply ("LANGUAGE", language);
        apply ("LC_ALL", all);
        apply ("LC_MESSAGES", messages);
        apply ("LANG", lang);
    }

private:
    static void apply (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    static void apply (const char* name, const char* value)
    {
        apply (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
    }

    static constexpr const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::optional<std::string> saved[4];
};
} // namespace

TEST (UiLanguage, TheFirstPreferredLanguageDecides)
{
    const std::pair<const char*, const char*> cases[] = {
        { "cs-CZ", "cs" }, { "cs_CZ.UTF-8", "cs" }, { "CS", "cs" },      { "es-419", "es" }, { "es_MX.UTF-8", "es" },
        { "de-DE", "en" }, { "en-GB", "en" },       { "pt-BR", "en" },   { "C", "en" },      { "POSIX", "en" },
        { "", "en" },      { "c", "en" },
    };

    for (const auto& [preferred, expected] : cases)
        EXPECT_EQ (vr::uiLanguageFor (preferred), expected) << preferred;
}

TEST (UiLanguage, TheEnvironmentIsReadInGettextOrder)
{
    struct Case { const char* language; const char* all; const char* messages; const char* lang; const char* expected; };
    const Case cases[] = {
        { "es:cs", "cs_CZ.UTF-8", nullptr, "en_US.UTF-8", "es" },
        { "", "cs_CZ.UTF-8", "es_ES.UTF-8", "en_US.UTF-8", "cs" },
        { nullptr, nullptr, "es_AR.UTF-8", "cs_CZ.UTF-8", "es" },
        { nullptr, nullptr, nullptr, "cs_CZ.UTF-8", "cs" },
        { nullptr, "C", nullptr, "cs_CZ.UTF-8", "en" },
        { ":cs", nullptr, nullptr, "es_ES.UTF-8", "es" },
        { nullptr, nullptr, nullptr, nullptr, "en" },
    };

    LocaleEnvironment environment;

    for (const auto& c : cases)
    {
        environment.set (c.language, c.all, c.messages, c.lang);
        EXPECT_EQ (vr::uiLanguage(), c.expected) << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
    }
}
