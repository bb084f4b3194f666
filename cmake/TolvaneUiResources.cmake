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

juce_add_binary_data(TolvaneUiData
    HEADER_NAME TolvaneUi.h
    NAMESPACE TolvaneUi
    SOURCES
        "${TOLVANE_UI_DIR}/index.html"
        "${TOLVANE_UI_DIR}/styles.css"
        "${TOLVANE_UI_DIR}/main.js"
        "${TOLVANE_UI_DIR}/help.js"
        "${TOLVANE_UI_STAGE}/juce_index.js"
        "${TOLVANE_UI_STAGE}/juce_check_native_interop.js"
        ${tolvane_ui_font_paths}
        "${TOLVANE_UI_STAGE}/kestrow-logo.png"
        "${TOLVANE_UI_STAGE}/manual.html")

set_target_properties(TolvaneUiData PROPERTIES POSITION_INDEPENDENT_CODE ON)
