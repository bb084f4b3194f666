# SPDX-License-Identifier: AGPL-3.0-or-later
# Post-build step for the LV2 bundle: the framework describes every effect as a plain lv2:Plugin;
# hosts sort Tolvane among the dynamics processors when its description says so.
# Usage: cmake -DTTL=path/to/dsp.ttl -DURI=plugin-uri -P AddLv2DynamicsClass.cmake
file(READ "${TTL}" description)
string(REPLACE "<${URI}>\n\tui:ui <${URI}:UI> ;\n\ta lv2:Plugin ;"
               "<${URI}>\n\tui:ui <${URI}:UI> ;\n\ta lv2:Plugin , lv2:DynamicsPlugin ;"
               updated "${description}")

if(updated STREQUAL description AND NOT description MATCHES "lv2:DynamicsPlugin")
    message(FATAL_ERROR "Could not find the plug-in's class in ${TTL}")
endif()

file(WRITE "${TTL}" "${updated}")
