// SPDX-License-Identifier: AGPL-3.0-or-later
// tolvane-describe: prints the parameter table or the factory presets as JSON, or the page's
// protocol as the module the page imports, for the build, the tools and the tests that must agree
// with the plug-in without reading its sources.
#include "ParameterDescriptions.h"
#include "ProtocolModule.h"

#include <cstdio>
#include <string_view>

int main (int argc, char** argv)
{
    const std::string_view what = argc == 2 ? argv[1] : "";

    if (what != "parameters" && what != "presets" && what != "protocol")
    {
        std::fputs ("usage: tolvane-describe parameters|presets|protocol\n", stderr);
        return 2;
    }

    const auto text = what == "parameters" ? vr::parametersJson() : what == "presets" ? vr::presetsJson()
                                                                                      : vr::protocolModule();
    return std::fputs (text.c_str(), stdout) < 0 ? 1 : 0;
}
