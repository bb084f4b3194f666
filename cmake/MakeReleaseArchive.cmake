# SPDX-License-Identifier: AGPL-3.0-or-later
# Packs the built formats, the programs, the manual, the install note, the licence, the
# third-party notices and the source the programs were built from (the committed tree, as the
# licence asks of whoever passes the programs on) into one versioned archive.
# Usage: cmake -DSTAGE=dir -DTOP=name -DARCHIVE=file.tar.gz -DVST3=... -DLV2=... -DSTANDALONE=... -DRENDER=...
#        -DCATALOGUE=... -DCATALOGUE_SUMMARY=... -DNOTE=... -DMANUAL=... -DLICENSE=... -DNOTICES=...
#        -DSOURCE=repository -P MakeReleaseArchive.cmake
file(REMOVE_RECURSE "${STAGE}")
set(root "${STAGE}/${TOP}")
file(MAKE_DIRECTORY "${root}/bin")
file(COPY "${VST3}" "${LV2}" DESTINATION "${root}")
file(COPY "${STANDALONE}" "${RENDER}" "${CATALOGUE}" "${CATALOGUE_SUMMARY}" DESTINATION "${root}/bin")
file(COPY "${NOTE}" "${LICENSE}" "${NOTICES}" DESTINATION "${root}")
file(COPY_FILE "${MANUAL}" "${root}/Tolvane Manual.html")
execute_process(COMMAND git -C "${SOURCE}" archive --format=tar.gz "--prefix=${TOP}-source/" -o "${root}/source.tar.gz" HEAD
                RESULT_VARIABLE no_source)

if(no_source)
    message(FATAL_ERROR "could not pack the source from ${SOURCE} (a git checkout is needed)")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${ARCHIVE}" "${TOP}" WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)

if(failed)
    message(FATAL_ERROR "could not write ${ARCHIVE}")
endif()
