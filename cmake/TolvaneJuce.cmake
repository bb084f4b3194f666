# SPDX-License-Identifier: AGPL-3.0-or-later
# JUCE 8 from Debian's source package, unpacked by scripts/setup.sh outside the repository. Its
# version is written once, in juce-version.txt, which set-up and the browser tests read too.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/juce-version.txt" TOLVANE_JUCE_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/juce-version.txt")

if(NOT TOLVANE_JUCE_DIR)
    if(DEFINED ENV{JUCE_DIR})
        set(TOLVANE_JUCE_DIR "$ENV{JUCE_DIR}")
    elseif(DEFINED ENV{TOLVANE_CACHE})
        set(TOLVANE_JUCE_DIR "$ENV{TOLVANE_CACHE}/juce-${TOLVANE_JUCE_VERSION}")
    else()
        set(TOLVANE_JUCE_DIR "$ENV{HOME}/.cache/tolvane/juce-${TOLVANE_JUCE_VERSION}")
    endif()
endif()

if(NOT EXISTS "${TOLVANE_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE ${TOLVANE_JUCE_VERSION} not found in ${TOLVANE_JUCE_DIR}: run scripts/setup.sh")
endif()

add_subdirectory("${TOLVANE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# Debian's JUCE drops the bundled codecs: the system's are linked instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOLVANE_SYSTEM_CODECS REQUIRED IMPORTED_TARGET flac zlib libpng libjpeg)
# Loudness measurement for tolvane-render (and its tests): Debian's libebur128.
pkg_check_modules(TOLVANE_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
# FFmpeg's libraries, through which tolvane-render reads compressed recordings.
pkg_check_modules(TOLVANE_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
