// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vr::test
{
// Lets one test set environment variables and puts their old values back afterwards.
class ScopedEnvironment
{
public:
    // Saves each listed name's value, or its absence. Only listed names are put back by the
    // destructor, so a test lists every variable it will set.
    explicit ScopedEnvironment (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
        {
            const char* value = std::getenv (name);
            saved.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
        }
    }

    // A variable that was absent before is unset again, not left set to an empty string.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
            apply (name.c_str(), value);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    // nullptr unsets the variable.
    static void set (const char* name, const char* value)
    {
        // set records nothing, so a name not given to the constructor keeps whatever is set here.
        apply (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
    }

private:
    static void apply (const char* name, const std::optional<std::string>& value)
    {
        // The final 1 tells setenv to overwrite an existing value.
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace vr::test
