# cmake -D TARGETS=build/tovra-targets.cmake -D WORK=<folder> -P cmake/CheckIncludesPlanted.cmake
# The include check must fail on what is planted here, and report each:
# - a stray include in a module: the foundation gets a file that includes a store header and, in
#   the other spelling, a header of TovraCore; TovraCore gets one that includes a header of a
#   subsystem module above it (TovraTasks);
# - a cycle among DEPS: the foundation names TovraTasks, which stands on it;
# - inside the application: a file of Support/ that includes a view, a file outside its
#   folders, and a known upward include that no longer occurs;
# - a module's file in another module's folder (TovraTasks in Sources/TovraFormulas/), and a
#   module listed as nested that has a folder of its own.
include(${TARGETS})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/Planted.cpp "#include \"TovraStore/NoteStore.h\"\n#include <TovraCore/Blocks.h>\n#include \"TovraFoundation/ID.h\"\n")
file(WRITE ${WORK}/PlantedCore.cpp "#include \"TovraTasks/TaskRecord.h\"\n#include \"TovraCore/Blocks.h\"\n")
file(WRITE ${WORK}/app/Support/PlantedUp.cpp
     "#include \"TovraNotes/Views/RootView.h\"\n#include \"TovraNotes/Support/Settings.h\"\n")
file(WRITE ${WORK}/app/Views/PlantedDown.cpp "#include \"TovraNotes/Library/AppModel.h\"\n")
file(WRITE ${WORK}/app/Loose.cpp "#include \"TovraNotes/Support/Settings.h\"\n")
file(READ ${TARGETS} _targets)
file(WRITE ${WORK}/targets.cmake "${_targets}list(APPEND TOVRA_FILES_TovraFoundation ${WORK}/Planted.cpp)\n"
     "list(APPEND TOVRA_FILES_TovraCore ${WORK}/PlantedCore.cpp)\n"
     "list(APPEND TOVRA_DEPS_TovraFoundation TovraTasks)\n"
     "list(APPEND TOVRA_LAYER_ROOT_TovraNotesLib ${WORK}/app)\n"
     "list(APPEND TOVRA_FILES_TovraNotesLib ${WORK}/app/Support/PlantedUp.cpp ${WORK}/app/Views/PlantedDown.cpp"
     " ${WORK}/app/Loose.cpp)\n"
     "list(APPEND TOVRA_KNOWN_TovraNotesLib Support/Gone.cpp:Views/RootView.h)\n"
     "list(APPEND TOVRA_FILES_TovraTasks \${TOVRA_SOURCE_DIR}/Sources/TovraFormulas/PlantedTask.cpp)\n"
     "set(TOVRA_NESTED_KNOWN TovraFoundation)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -D TARGETS=${WORK}/targets.cmake -P ${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake
                RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
set(_all "${_out}${_err}")
foreach(_expected
    "Planted.cpp includes TovraStore/NoteStore.h of TovraStore, which TovraFoundation does not name in DEPS"
    "Planted.cpp includes TovraCore/Blocks.h of TovraCore, which TovraFoundation does not name in DEPS"
    "PlantedCore.cpp includes TovraTasks/TaskRecord.h of TovraTasks, which TovraCore does not name in DEPS"
    "Support/PlantedUp.cpp includes TovraNotes/Views/RootView.h: Support comes before Views in TovraNotesLib"
    "Loose.cpp of TovraNotesLib lies in none of its folders"
    "Support/Gone.cpp:Views/RootView.h is listed as a known upward include of TovraNotesLib but no longer occurs"
    "Sources/TovraFormulas holds files of TovraFormulas, TovraTasks"
    "TovraFoundation is listed as nested in another module's folder but has its own")
  string(FIND "${_all}" "${_expected}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "The check did not report: ${_expected}\nIt said:\n${_all}")
  endif()
endforeach()
# Any rotation of the cycle holds the planted edge.
if(NOT _all MATCHES "The modules' DEPS form a cycle: [^\n]*TovraFoundation -> TovraTasks")
  message(FATAL_ERROR "The check did not report the planted cycle:\n${_all}")
endif()
foreach(_own "TovraFoundation/ID.h of" "TovraCore/Blocks.h of TovraCore, which TovraCore"
             "Settings.h: Support" "PlantedDown.cpp" "Session/EditorSession.cpp")
  string(FIND "${_all}" "${_own}" _at)
  if(NOT _at EQUAL -1)
    message(FATAL_ERROR "The check reported an allowed include (${_own}):\n${_all}")
  endif()
endforeach()
if(_result EQUAL 0)
  message(FATAL_ERROR "The check passed a planted stray include:\n${_all}")
endif()
message(STATUS "The planted stray includes, cycle and upward include were reported")
