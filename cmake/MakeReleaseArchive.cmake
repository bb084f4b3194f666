# SPDX-License-Identifier: AGPL-3.0-or-later
# Packs the built formats, the programs, the manual, the install note, the licence and the
# third-party notices into one versioned archive.
# Usage: cmake -DSTAGE=dir -DTOP=name -DARCHIVE=file.tar.gz -DVST3=... -DLV2=... -DSTANDALONE=... -DRENDER=...
#        -DNOTE=... -DMANUAL=... -DLICENSE=... -DNOTICES=... -P MakeReleaseArchive.cmake
file(REMOVE_RECURSE "${STAGE}")
set(root "${STAGE}/${TOP}")
file(MAKE_DIRECTORY "${root}/bin")
file(COPY "${VST3}" "${LV2}" DESTINATION "${root}")
file(COPY "${STANDALONE}" "${RENDER}" DESTINATION "${root}/bin")
file(COPY "${NOTE}" "${LICENSE}" "${NOTICES}" DESTINATION "${root}")
file(COPY_FILE "${MANUAL}" "${root}/Tolvane Manual.html")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${ARCHIVE}" "${TOP}" WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)

if(failed)
    message(FATAL_ERROR "could not write ${ARCHIVE}")
endif()
