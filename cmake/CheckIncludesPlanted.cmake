# cmake -D TARGETS=build/tovra-targets.cmake -D WORK=<folder> -P cmake/CheckIncludesPlanted.cmake
# The include check must fail on a stray include planted in a module: the foundation gets a file
# that includes a store header and, in the other spelling, a header of TovraCore; TovraCore gets
# one that includes a header of a subsystem module above it (TovraTasks).
include(${TARGETS})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/Planted.cpp "#include \"TovraStore/NoteStore.h\"\n#include <TovraCore/Blocks.h>\n#include \"TovraFoundation/ID.h\"\n")
file(WRITE ${WORK}/PlantedCore.cpp "#include \"TovraTasks/TaskRecord.h\"\n#include \"TovraCore/Blocks.h\"\n")
file(READ ${TARGETS} _targets)
file(WRITE ${WORK}/targets.cmake "${_targets}list(APPEND TOVRA_FILES_TovraFoundation ${WORK}/Planted.cpp)\n"
     "list(APPEND TOVRA_FILES_TovraCore ${WORK}/PlantedCore.cpp)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -D TARGETS=${WORK}/targets.cmake -P ${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake
                RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
set(_all "${_out}${_err}")
foreach(_expected
    "Planted.cpp includes TovraStore/NoteStore.h of TovraStore, which TovraFoundation does not name in DEPS"
    "Planted.cpp includes TovraCore/Blocks.h of TovraCore, which TovraFoundation does not name in DEPS"
    "PlantedCore.cpp includes TovraTasks/TaskRecord.h of TovraTasks, which TovraCore does not name in DEPS")
  string(FIND "${_all}" "${_expected}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "The check did not report: ${_expected}\nIt said:\n${_all}")
  endif()
endforeach()
foreach(_own "TovraFoundation/ID.h of" "TovraCore/Blocks.h of TovraCore, which TovraCore")
  string(FIND "${_all}" "${_own}" _at)
  if(NOT _at EQUAL -1)
    message(FATAL_ERROR "The check reported a module's own header:\n${_all}")
  endif()
endforeach()
if(_result EQUAL 0)
  message(FATAL_ERROR "The check passed a planted stray include:\n${_all}")
endif()
message(STATUS "The planted stray includes were reported")
