# SPDX-License-Identifier: AGPL-3.0-or-later
# Options shared by the project's own targets. Applied per target, never directory-wide,
# so third-party code keeps its own flags.

# Same input, same output on every machine and build type: no fast-math, no fused multiply-adds.
function(tolvane_reproducible_float target)
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

function(tolvane_strict_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Wdouble-promotion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
        -Wnull-dereference -Werror=return-type)
endfunction()

# The test build fails on any warning in the project's own sources (the framework's modules and
# wrappers, compiled in targets of their own, keep theirs).
function(tolvane_warnings_as_errors target)
    if(TOLVANE_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

function(tolvane_sanitize target)
    if(TOLVANE_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${TOLVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
        target_link_options(${target} PRIVATE -fsanitize=${TOLVANE_SANITIZE})
    endif()
endfunction()
