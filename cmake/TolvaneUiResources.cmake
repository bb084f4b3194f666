# SPDX-License-Identifier: AGPL-3.0-or-later
# The page's files as the embedded resource table TolvaneUi. Each file is staged under the name
# its resource name comes from (letters and digits of the file name, "_" for the extension dot):
# the framework's front-end module, copied from JUCE at configure time, the logo drawn from its
# SVG, and the manual with its fonts embedded as data addresses.

set(TOLVANE_UI_DIR "${PROJECT_SOURCE_DIR}/ui")
set(TOLVANE_UI_STAGE "${CMAKE_CURRENT_BINARY_DIR}/ui-resources")
set(juce_javascript_dir "${TOLVANE_JUCE_DIR}/modules/juce_gui_extra/native/javascript")

# The page imports the module as ./juce/index.js, in the plug-in and in the browser tests alike.
foreach(module_file index.js check_native_interop.js)
    configure_file("${juce_javascript_dir}/${module_file}" "${TOLVANE_UI_DIR}/juce/${module_file}" COPYONLY)
    configure_file("${juce_javascript_dir}/${module_file}" "${TOLVANE_UI_STAGE}/juce_${module_file}" COPYONLY)
endforeach()

find_program(TOLVANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TOLVANE_NODE node REQUIRED)

add_custom_command(OUTPUT "${TOLVANE_UI_STAGE}/kestrow-logo.png"
    COMMAND "${TOLVANE_RSVG_CONVERT}" -w 128 -h 128 -o "${TOLVANE_UI_STAGE}/kestrow-logo.png"
            "${TOLVANE_UI_DIR}/images/kestrow-logo.svg"
    DEPENDS "${TOLVANE_UI_DIR}/images/kestrow-logo.svg"
    COMMENT "Drawing the logo"
    VERBATIM)

set(tolvane_ui_fonts
    instrument-sans-latin.woff2
    instrument-sans-latin-ext.woff2
    ibm-plex-mono-400-latin.woff2
    ibm-plex-mono-400-latin-ext.woff2
    ibm-plex-mono-500-latin.woff2
    ibm-plex-mono-500-latin-ext.woff2)
list(TRANSFORM tolvane_ui_fonts PREPEND "${TOLVANE_UI_DIR}/fonts/" OUTPUT_VARIABLE tolvane_ui_font_paths)

foreach(font_path IN LISTS tolvane_ui_font_paths)
    if(NOT EXISTS "${font_path}")
        message(FATAL_ERROR "${font_path} is missing: run scripts/setup.sh (or scripts/fetch-ui-fonts.sh)")
    endif()
endforeach()

add_custom_command(OUTPUT "${TOLVANE_UI_STAGE}/manual.html"
    COMMAND "${TOLVANE_NODE}" "${PROJECT_SOURCE_DIR}/scripts/embed-manual-fonts.mjs"
            "${TOLVANE_UI_DIR}/manual.html" "${TOLVANE_UI_DIR}/fonts" "${TOLVANE_UI_STAGE}/manual.html"
    DEPENDS "${TOLVANE_UI_DIR}/manual.html" "${PROJECT_SOURCE_DIR}/scripts/embed-manual-fonts.mjs"
            ${tolvane_ui_font_paths}
    COMMENT "Embedding the fonts into the manual"
    VERBATIM)

# What the page's server answers: each address under the page's root, with the file behind it.
# This list is the only place a served file is named; the editor's table is generated from it.
set(tolvane_ui_served
    "index.html=${TOLVANE_UI_DIR}/index.html"
    "styles.css=${TOLVANE_UI_DIR}/styles.css"
    "main.js=${TOLVANE_UI_DIR}/main.js"
    "controls.js=${TOLVANE_UI_DIR}/controls.js"
    "displays.js=${TOLVANE_UI_DIR}/displays.js"
    "dom.js=${TOLVANE_UI_DIR}/dom.js"
    "export-panel.js=${TOLVANE_UI_DIR}/export-panel.js"
    "help.js=${TOLVANE_UI_DIR}/help.js"
    "hover-help.js=${TOLVANE_UI_DIR}/hover-help.js"
    "knob.js=${TOLVANE_UI_DIR}/knob.js"
    "layout.js=${TOLVANE_UI_DIR}/layout.js"
    "native.js=${TOLVANE_UI_DIR}/native.js"
    "player.js=${TOLVANE_UI_DIR}/player.js"
    "texts.js=${TOLVANE_UI_DIR}/texts.js"
    "protocol.js=${TOLVANE_DESCRIPTIONS_DIR}/protocol.js"
    "juce/index.js=${TOLVANE_UI_STAGE}/juce_index.js"
    "juce/check_native_interop.js=${TOLVANE_UI_STAGE}/juce_check_native_interop.js")
foreach(font IN LISTS tolvane_ui_fonts)
    list(APPEND tolvane_ui_served "fonts/${font}=${TOLVANE_UI_DIR}/fonts/${font}")
endforeach()
list(APPEND tolvane_ui_served "images/kestrow-logo.png=${TOLVANE_UI_STAGE}/kestrow-logo.png")

# The table of address and resource name (the file name as the framework names its resources:
# "." becomes "_", anything but letters, digits and "_" goes).
set(tolvane_ui_served_files "")
set(tolvane_ui_served_table "")
foreach(entry IN LISTS tolvane_ui_served)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} address)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${entry}" ${split} -1 file)
    get_filename_component(resource "${file}" NAME)
    string(REPLACE "." "_" resource "${resource}")
    string(REGEX REPLACE "[^A-Za-z0-9_]" "" resource "${resource}")
    list(APPEND tolvane_ui_served_files "${file}")
    string(APPEND tolvane_ui_served_table "    { \"${address}\", \"${resource}\" },\n")
endforeach()
list(LENGTH tolvane_ui_served tolvane_ui_served_count)
file(CONFIGURE OUTPUT "${TOLVANE_UI_STAGE}/TolvaneUiServed.h" CONTENT
"// Generated from tolvane_ui_served in cmake/TolvaneUiResources.cmake: the page's addresses and
// the embedded resources that answer them.
#pragma once

#include <array>
#include <utility>

namespace TolvaneUi
{
inline constexpr std::array<std::pair<const char*, const char*>, ${tolvane_ui_served_count}> served { {
${tolvane_ui_served_table}} };
}
")

juce_add_binary_data(TolvaneUiData
    HEADER_NAME TolvaneUi.h
    NAMESPACE TolvaneUi
    SOURCES
        ${tolvane_ui_served_files}
        "${TOLVANE_UI_STAGE}/manual.html")

set_target_properties(TolvaneUiData PROPERTIES POSITION_INDEPENDENT_CODE ON)
# protocol.js is written by tolvane-describe.
add_dependencies(TolvaneUiData tolvane_descriptions)
# The generated table of served files, for the editor's resource provider.
target_include_directories(TolvaneUiData INTERFACE "${TOLVANE_UI_STAGE}")
