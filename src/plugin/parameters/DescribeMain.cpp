// tolvane-describe: prints the parameter table or the factory presets as JSON, for tools and
// tests that must agree with the plug-in without reading its sources.
#include "ParameterDescriptions.h"

#include <cstdio>
#include <string_view>

int main (int argc, char** argv)
{
    const std::string_view what = argc == 2 ? argv[1] : "";

    if (what != "parameters" && what != "presets")
    {
        std::fputs ("usage: tolvane-describe parameters|presets\n", stderr);
        return 2;
    }

    const auto text = what == "parameters" ? vr::parametersJson() : vr::presetsJson();
    return std::fputs (text.c_str(), stdout) < 0 ? 1 : 0;
}
