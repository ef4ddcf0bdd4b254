# Modules, their tests, benchmarks and the boundaries between them.
#
# Each target's include root is a folder of its own, build/include/<target>/, holding links to
# the headers the target owns under their usual names (`TovraCore/Blocks.h`). A target sees its
# own headers and those of the targets it links, so a header of any other module is not found.
# Every target is written to build/tovra-targets.cmake with its files and declared DEPS, and the
# test `include-boundaries` (cmake/CheckIncludes.cmake) fails when a file includes a header of a
# module its target does not name in DEPS. DEPS order the modules in floors (cmake/ModuleLayers.cmake):
# a cycle among them fails configure. Inside a module, tovra_layers() orders its folders.

include(${CMAKE_CURRENT_LIST_DIR}/ModuleLayers.cmake)

option(TOVRA_UNITY "Compile each target's sources in batches (unity files)" ON)
set(TOVRA_UNITY_BATCH 32 CACHE STRING "Sources per unity file of a module")
# One precompiled header for every module and one for every test executable, each built once
# (GCC only: clang refuses a header precompiled under other definitions than the user's).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_pch_default ON)
else()
  set(_pch_default OFF)
endif()
option(TOVRA_PCH "Share one precompiled header among the modules and one among the tests" ${_pch_default})
set(TOVRA_MODULE_PCH <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <string> <vector>
    <optional> <variant> <map> <memory> <functional> <algorithm>)
# The tests' header also holds GoogleMock and the Qt Core and standard headers most test files
# include: a test batch spends two fifths of its time parsing, and these take a fourteenth of a
# small batch's time (a batch of sixty-four widget tests, a thirtieth). Qt Core only, so it
# serves every test executable alike.
set(TOVRA_TEST_PCH ${CMAKE_SOURCE_DIR}/Tests/Support/QtPrinters.h <gtest/gtest.h> <gmock/gmock.h>
    <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QObject> <QtCore/QDir>
    <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QTemporaryDir> <QtCore/QSettings> <QtCore/QCoreApplication>
    <QtCore/QThread> <QtCore/QTimer> <QtCore/QBuffer> <QtCore/QProcess> <QtCore/QFuture> <QtCore/QMimeData>
    <string> <vector> <atomic> <functional> <mutex> <thread> <map> <set> <memory> <optional>
    <algorithm> <chrono>)
set(TOVRA_TEST_UNITY_BATCH 32 CACHE STRING "Sources per unity file of a test executable")
set(TOVRA_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

set_property(GLOBAL PROPERTY TOVRA_TARGETS "")
set_property(GLOBAL PROPERTY TOVRA_CLAIMED "")

# The files of the current folder, without those of subfolders that hold a CMakeLists.txt of
# their own (they are targets of their own) and those another target claimed first. The
# subfolders' lists are added here, so a new one needs no other edit.
function(_tovra_collect out patterns)
  set(_globs)
  foreach(_p IN LISTS patterns)
    list(APPEND _globs ${CMAKE_CURRENT_SOURCE_DIR}/${_p})
  endforeach()
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${_globs})
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(_subdirs)
  foreach(_l IN LISTS _lists)
    get_filename_component(_d ${_l} DIRECTORY)
    list(APPEND _subdirs ${_d})
  endforeach()
  get_property(_claimed GLOBAL PROPERTY TOVRA_CLAIMED)
  set(_kept)
  foreach(_f IN LISTS _files)
    set(_skip OFF)
    foreach(_d IN LISTS _subdirs)
      string(FIND "${_f}" "${_d}/" _at)
      if(_at EQUAL 0)
        set(_skip ON)
        break()
      endif()
    endforeach()
    if(NOT _skip AND NOT _f IN_LIST _claimed)
      list(APPEND _kept ${_f})
    endif()
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
  # Only the nearest lists: a deeper one is added by its parent folder's target.
  set(_nearest)
  foreach(_d IN LISTS _subdirs)
    set(_inner OFF)
    foreach(_o IN LISTS _subdirs)
      string(FIND "${_d}" "${_o}/" _at)
      if(_at EQUAL 0)
        set(_inner ON)
      endif()
    endforeach()
    if(NOT _inner)
      list(APPEND _nearest ${_d})
    endif()
  endforeach()
  set(${out}_subdirs ${_nearest} PARENT_SCOPE)
endfunction()

function(_tovra_claim files)
  set_property(GLOBAL APPEND PROPERTY TOVRA_CLAIMED ${files})
endfunction()

# Records a target for the include check: its kind, declared DEPS and files.
function(_tovra_record name kind deps files)
  set_property(GLOBAL APPEND PROPERTY TOVRA_TARGETS ${name})
  set_property(GLOBAL PROPERTY TOVRA_KIND_${name} ${kind})
  set_property(GLOBAL PROPERTY TOVRA_DEPS_${name} "${deps}")
  set_property(GLOBAL PROPERTY TOVRA_FILES_${name} "${files}")
endfunction()

# Links the target's headers into its include root under their path below Sources/.
function(_tovra_include_root name files)
  set(_root ${TOVRA_INCLUDE_ROOT}/${name})
  file(REMOVE_RECURSE ${_root})
  foreach(_f IN LISTS files)
    if(_f MATCHES "\\.h$")
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/Sources ${_f})
      get_filename_component(_dir ${_root}/${_rel} DIRECTORY)
      file(MAKE_DIRECTORY ${_dir})
      file(CREATE_LINK ${_f} ${_root}/${_rel} SYMBOLIC)
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${_root})
  target_include_directories(${name} PUBLIC ${_root})
endfunction()

# Unity batches: a file of `#include`s for every `batch` sources, written with paths relative to
# itself so that the compiler sees the same text in every clone (ccache hits). The sources stay in
# the target as headers; files named in NO_UNITY compile on their own. Sources that read the test
# data folder (`data`) get batches of their own, which alone carry that clone-specific path.
function(_tovra_unity name files no_unity pch batch)
  cmake_parse_arguments(U "" "DATA_DEFINITION" "DATA" ${ARGN})
  if(U_DATA)
    set_source_files_properties(${U_DATA} PROPERTIES COMPILE_DEFINITIONS "${U_DATA_DEFINITION}")
  endif()
  if(TOVRA_PCH)
    # The donor is compiled with the same optimisation and position-independence as its
    # users; CMake's -Winvalid-pch says so if one of them ever can't use it.
    target_precompile_headers(${name} REUSE_FROM ${pch})
  endif()
  if(NOT TOVRA_UNITY)
    return()
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity)
  set(_plain)
  set(_data)
  foreach(_f IN LISTS files)
    get_filename_component(_n ${_f} NAME)
    if(_f MATCHES "\\.cpp$" AND NOT _n IN_LIST no_unity)
      if(_f IN_LIST U_DATA)
        list(APPEND _data ${_f})
      else()
        list(APPEND _plain ${_f})
      endif()
    endif()
  endforeach()
  set(_units)
  foreach(_group IN ITEMS plain data)
    set(_all ${_${_group}})
    list(SORT _all)
    list(LENGTH _all _total)
    if(_total LESS 2)
      # One source is no batch: it compiles as itself.
      continue()
    endif()
    set(_prefix unity)
    if(_group STREQUAL "data")
      set(_prefix unity_data)
    endif()
    set(_group_units)
    set(_batch)
    set(_count 0)
    set(_index 0)
    set(_at 0)
    foreach(_f IN LISTS _all)
      file(RELATIVE_PATH _rel ${_dir} ${_f})
      string(APPEND _batch "#include \"${_rel}\"\n")
      math(EXPR _count "${_count} + 1")
      math(EXPR _at "${_at} + 1")
      if(_count EQUAL ${batch} OR _at EQUAL _total)
        file(CONFIGURE OUTPUT ${_dir}/${_prefix}_${_index}.cpp CONTENT "${_batch}" @ONLY)
        list(APPEND _group_units ${_dir}/${_prefix}_${_index}.cpp)
        math(EXPR _index "${_index} + 1")
        set(_batch)
        set(_count 0)
      endif()
    endforeach()
    set_source_files_properties(${_all} PROPERTIES HEADER_FILE_ONLY ON)
    if(_group STREQUAL "data")
      set_source_files_properties(${_group_units} PROPERTIES COMPILE_DEFINITIONS "${U_DATA_DEFINITION}")
    endif()
    list(APPEND _units ${_group_units})
  endforeach()
  if(NOT _units)
    return()
  endif()
  target_sources(${name} PRIVATE ${_units})
  # A batch includes its sources, so GCC takes each source's anonymous namespace for a
  # header's and warns of every class that uses it; compiled alone they draw no warning.
  set_source_files_properties(${_units} PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# The modules' precompiled header, compiled in a library of its own with the modules' flags.
function(_tovra_module_pch)
  if(NOT TOVRA_PCH OR TARGET tovra_module_pch)
    return()
  endif()
  set(_src ${CMAKE_BINARY_DIR}/tovra_module_pch.cpp)
  file(CONFIGURE OUTPUT ${_src} CONTENT "// The modules' precompiled header is built with this file.\n" @ONLY)
  add_library(tovra_module_pch STATIC ${_src})
  target_link_libraries(tovra_module_pch PUBLIC Qt6::Core)
  target_compile_options(tovra_module_pch PRIVATE -Wall -Wextra)
  target_precompile_headers(tovra_module_pch PRIVATE ${TOVRA_MODULE_PCH})
endfunction()

# tovra_module(<name> [DEPS modules...] [LIBS libraries...] [QT components...] [AUTOMOC]
#              [SOURCES files...] [ADOPT files...] [EXCLUDE files...] [NO_UNITY files...]
#              [BATCH sources])
# A static library of every .cpp and .h under the current folder, less subfolders that have a
# CMakeLists.txt of their own (those are added as targets of their own). SOURCES names the
# files instead of the folder; ADOPT adds files of a subfolder. DEPS are the modules it may
# include and links. NO_UNITY names sources (by file name) that must compile on their own.
# BATCH sets the sources per unity file (TOVRA_UNITY_BATCH unless told).
function(tovra_module name)
  cmake_parse_arguments(M "AUTOMOC" "BATCH" "DEPS;LIBS;QT;SOURCES;ADOPT;EXCLUDE;NO_UNITY" ${ARGN})
  if(NOT M_BATCH)
    set(M_BATCH ${TOVRA_UNITY_BATCH})
  endif()
  set(_subdirs)
  if(M_SOURCES)
    set(_srcs)
    foreach(_f IN LISTS M_SOURCES)
      list(APPEND _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_f})
    endforeach()
  else()
    _tovra_collect(_srcs "*.cpp;*.c;*.h")
    set(_subdirs ${_srcs_subdirs})
  endif()
  foreach(_f IN LISTS M_ADOPT)
    list(APPEND _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_f})
  endforeach()
  foreach(_f IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_f})
  endforeach()
  _tovra_claim("${_srcs}")
  add_library(${name} STATIC ${_srcs})
  _tovra_include_root(${name} "${_srcs}")
  set(_qt Qt6::Core)
  foreach(_c IN LISTS M_QT)
    list(APPEND _qt Qt6::${_c})
  endforeach()
  target_link_libraries(${name} PUBLIC ${M_DEPS} ${_qt} ${M_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  if(M_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  _tovra_module_pch()
  _tovra_unity(${name} "${_srcs}" "${M_NO_UNITY}" tovra_module_pch ${M_BATCH})
  _tovra_record(${name} module "${M_DEPS}" "${_srcs}")
  foreach(_d IN LISTS _subdirs)
    add_subdirectory(${_d})
  endforeach()
endfunction()

# The tests' precompiled header, which also brings Tests/Support/QtPrinters.h into every test
# source: made by tovra_test_files and reused by every other test target. Without it the
# printers are included by hand.
# Test code carries no debug info in the default build: a tenth of a test batch's compile goes to
# it, and a failing test names its file and line itself. A Debug build (`make sanitize`) keeps it
# for the sanitizers' reports.
set(TOVRA_TEST_DEBUG_INFO $<$<CONFIG:RelWithDebInfo>:-g0>)

function(_tovra_test_pch name)
  if(NOT TOVRA_PCH)
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/Tests/Support/QtPrinters.h)
  elseif(name STREQUAL "tovra_test_files")
    target_precompile_headers(${name} PRIVATE ${TOVRA_TEST_PCH})
  else()
    target_precompile_headers(${name} REUSE_FROM tovra_test_files)
  endif()
endfunction()

# The end of a test process (Tests/Support/PoolAtExit.h): the test mains' and the kill tests'
# children's.
function(tovra_test_exit_library)
  if(NOT TARGET tovra_test_exit)
    add_library(tovra_test_exit STATIC ${CMAKE_SOURCE_DIR}/Tests/Support/PoolAtExit.cpp)
    target_link_libraries(tovra_test_exit PRIVATE TovraPlatform Qt6::Core crypto)
    target_include_directories(tovra_test_exit PUBLIC ${CMAKE_SOURCE_DIR}/Tests/Support)
    target_compile_options(tovra_test_exit PRIVATE -Wall -Wextra -O0 ${TOVRA_TEST_DEBUG_INFO})
  endif()
endfunction()

# The test mains and the folder move that every test executable links, compiled once with the
# tests' flags. `kind` is "", Gui or Widget (Tests/Support/<kind>TestMain.cpp).
function(_tovra_test_main kind qt)
  set(_support ${CMAKE_SOURCE_DIR}/Tests/Support)
  tovra_test_exit_library()
  foreach(_t IN ITEMS "tovra_test_files;TestFiles.cpp;Qt6::Core crypto tovra_test_exit" "tovra_test_main${kind};${kind}TestMain.cpp;${qt} TovraPlatform")
    list(GET _t 0 _target)
    list(GET _t 1 _source)
    list(GET _t 2 _lib)
    if(NOT TARGET ${_target})
      add_library(${_target} OBJECT ${_support}/${_source})
      string(REPLACE " " ";" _lib "${_lib}")
      target_link_libraries(${_target} PRIVATE ${_lib} GTest::gtest)
      target_compile_options(${_target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -O0 ${TOVRA_TEST_DEBUG_INFO})
      _tovra_test_pch(${_target})
    endif()
  endforeach()
endfunction()

# tovra_tests(<name> DEPS modules... [LIBS ...] [AUTOMOC] [GUI | WIDGETS] [DATA folder]
#             [BATCH sources] [NO_UNITY files...])
# One GoogleTest executable of the folder's sources (a subfolder with a CMakeLists.txt of its
# own is an executable of its own); each test suite becomes a CTest test (cmake/TestSuites.cmake).
# TOVRA_TEST_DATA_DIR is DATA (relative to the folder; Data unless told otherwise).
# BATCH sets the sources per unity file (TOVRA_TEST_UNITY_BATCH unless told): larger for the
# executables of many batches, whose file-local names were checked against each other.
# GUI and WIDGETS give the tests a QGuiApplication or QApplication on the offscreen platform.
# Every test main first moves the process's home, XDG folders and QStandardPaths into a
# temporary folder (Tests/Support/TestFiles.h), so tests never touch the user's files.
# Tests compile at -O0 (a fifth quicker than -O1 for a test batch); the modules they test keep the build's level.
function(tovra_tests name)
  cmake_parse_arguments(T "AUTOMOC;GUI;WIDGETS" "DATA;BATCH" "DEPS;LIBS;NO_UNITY" ${ARGN})
  if(NOT T_DATA)
    set(T_DATA Data)
  endif()
  if(NOT T_BATCH)
    set(T_BATCH ${TOVRA_TEST_UNITY_BATCH})
  endif()
  get_filename_component(_data ${CMAKE_CURRENT_SOURCE_DIR}/${T_DATA} ABSOLUTE)
  _tovra_collect(_srcs "*.cpp;*.h")
  foreach(_d IN LISTS _srcs_subdirs)
    add_subdirectory(${_d})
  endforeach()
  if(NOT _srcs)
    return()
  endif()
  if(T_WIDGETS)
    set(_main Widget Qt6::Widgets)
  elseif(T_GUI)
    set(_main Gui Qt6::Gui)
  else()
    set(_main "" Qt6::Core)
  endif()
  list(GET _main 0 _kind)
  list(GET _main 1 _qt)
  _tovra_test_main("${_kind}" ${_qt})
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${T_DEPS} ${T_LIBS} ${_qt} GTest::gtest GTest::gmock
    tovra_test_main${_kind} tovra_test_files)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Tables of cases name the members a row needs and leave the rest at their defaults.
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -O0 ${TOVRA_TEST_DEBUG_INFO})
  # Only the files that read the data folder get its (clone-specific) path, so the others
  # stay cacheable across clones.
  set(_data_headers)
  set(_data_sources)
  foreach(_f IN LISTS _srcs)
    if(_f MATCHES "\\.h$")
      file(STRINGS ${_f} _uses REGEX "TOVRA_TEST_DATA_DIR" LIMIT_COUNT 1)
      if(_uses)
        get_filename_component(_n ${_f} NAME)
        list(APPEND _data_headers ${_n})
      endif()
    endif()
  endforeach()
  foreach(_f IN LISTS _srcs)
    if(NOT _f MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS ${_f} _uses REGEX "TOVRA_TEST_DATA_DIR" LIMIT_COUNT 1)
    foreach(_h IN LISTS _data_headers)
      file(STRINGS ${_f} _inc REGEX "#include \"([^\"]*/)?${_h}\"" LIMIT_COUNT 1)
      if(_inc)
        set(_uses ON)
      endif()
    endforeach()
    if(_uses)
      list(APPEND _data_sources ${_f})
    endif()
  endforeach()
  if(NOT TOVRA_PCH)
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/Tests/Support/QtPrinters.h)
  endif()
  if(T_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  _tovra_unity(${name} "${_srcs}" "${T_NO_UNITY}" tovra_test_files ${T_BATCH} DATA ${_data_sources} DATA_DEFINITION "TOVRA_TEST_DATA_DIR=\"${_data}\"")
  _tovra_record(${name} tests "${T_DEPS}" "${_srcs}")
  tovra_test_suites(${name})
endfunction()

# tovra_keyring_tests(<name> SOURCES files... DEPS modules... KEYRING suite NO_SERVICE suite)
# Tests of a real Secret Service: one executable run three times inside scripts/with-test-keyring,
# the KEYRING suite on a throw-away unlocked keyring and the NO_SERVICE suite with no session bus
# and with a bus on which no keyring can start. Never the user's own keyring; without gnome-keyring
# the keyring run fails rather than skips.
function(tovra_keyring_tests name)
  cmake_parse_arguments(K "" "KEYRING;NO_SERVICE" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PRIVATE ${K_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -O0 ${TOVRA_TEST_DEBUG_INFO})
  _tovra_test_main("" Qt6::Core)
  _tovra_test_pch(${name})
  list(TRANSFORM K_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _files)
  _tovra_record(${name} tests "${K_DEPS}" "${_files}")
  foreach(_run IN ITEMS "keyring;${K_KEYRING}" "no-bus;${K_NO_SERVICE}" "no-service;${K_NO_SERVICE}")
    list(GET _run 0 _mode)
    list(GET _run 1 _suite)
    add_test(NAME ${name}.${_mode}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-test-keyring ${_mode} $<TARGET_FILE:${name}> --gtest_filter=${_suite}.*)
    # The same run in an order of its own, for `make test-shuffled` (see tovra_test_suites).
    add_test(NAME ${name}.${_mode}.shuffled
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-test-keyring ${_mode} $<TARGET_FILE:${name}> --gtest_filter=${_suite}.* --gtest_shuffle)
    set_tests_properties(${name}.${_mode}.shuffled PROPERTIES LABELS shuffled)
  endforeach()
endfunction()

# tovra_benchmark(<area> DEPS modules...): build/bin/bench-<area>, never part of the tests.
function(tovra_benchmark area)
  cmake_parse_arguments(B "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # Built by `make bench` (the `benchmarks` target), not by `make test`: on a two-core machine
  # they are minutes of the clean build that no test needs.
  add_executable(bench-${area} EXCLUDE_FROM_ALL ${_srcs})
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks bench-${area})
  target_link_libraries(bench-${area} PRIVATE ${B_DEPS} ${B_LIBS})
  target_include_directories(bench-${area} PRIVATE ${CMAKE_SOURCE_DIR}/Benchmarks/Common)
  target_compile_options(bench-${area} PRIVATE -Wall -Wextra)
  _tovra_record(bench-${area} benchmark "${B_DEPS}" "${_srcs}")
endfunction()

# tovra_by_hand(<target>...): programs for trying things by hand that no test runs, left out of
# the default build like the benchmarks and built by `make tools` (the `tools` target).
function(tovra_by_hand)
  if(NOT TARGET tools)
    add_custom_target(tools)
  endif()
  foreach(_t IN LISTS ARGN)
    set_target_properties(${_t} PROPERTIES EXCLUDE_FROM_ALL ON)
    add_dependencies(tools ${_t})
  endforeach()
endfunction()

# tovra_layers(<target> <folder>... [KNOWN <file>:<header>...])
# The folders of the module in the current folder, lowest first: a file may include headers of
# its own folder and the folders before it, never of those after it, and every file lies in one
# of them. KNOWN lists includes that point up today (paths below the current folder), each to
# be removed, never added to; an entry that no longer occurs fails the check too.
function(tovra_layers name)
  cmake_parse_arguments(L "" "" "KNOWN" ${ARGN})
  set_property(GLOBAL PROPERTY TOVRA_LAYERS_${name} "${L_UNPARSED_ARGUMENTS}")
  set_property(GLOBAL PROPERTY TOVRA_LAYER_ROOT_${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY TOVRA_KNOWN_${name} "${L_KNOWN}")
endfunction()

# Writes every recorded target for cmake/CheckIncludes.cmake, refuses a cycle among the modules'
# DEPS and adds the check's tests.
function(tovra_boundaries)
  get_property(_targets GLOBAL PROPERTY TOVRA_TARGETS)
  set(_text "set(TOVRA_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")\nset(TOVRA_TARGETS \"${_targets}\")\n")
  set(_modules)
  foreach(_t IN LISTS _targets)
    get_property(_kind GLOBAL PROPERTY TOVRA_KIND_${_t})
    get_property(_deps GLOBAL PROPERTY TOVRA_DEPS_${_t})
    get_property(_files GLOBAL PROPERTY TOVRA_FILES_${_t})
    string(APPEND _text "set(TOVRA_KIND_${_t} \"${_kind}\")\n")
    string(APPEND _text "set(TOVRA_DEPS_${_t} \"${_deps}\")\n")
    string(APPEND _text "set(TOVRA_FILES_${_t} \"${_files}\")\n")
    get_property(_layers GLOBAL PROPERTY TOVRA_LAYERS_${_t})
    if(_layers)
      get_property(_root GLOBAL PROPERTY TOVRA_LAYER_ROOT_${_t})
      get_property(_known GLOBAL PROPERTY TOVRA_KNOWN_${_t})
      string(APPEND _text "set(TOVRA_LAYERS_${_t} \"${_layers}\")\n")
      string(APPEND _text "set(TOVRA_LAYER_ROOT_${_t} \"${_root}\")\n")
      string(APPEND _text "set(TOVRA_KNOWN_${_t} \"${_known}\")\n")
    endif()
    if(_kind STREQUAL "module")
      list(APPEND _modules ${_t})
      set(TOVRA_DEPS_${_t} ${_deps})
    endif()
  endforeach()
  tovra_module_floors("${_modules}" _floors _cycle)
  if(_cycle)
    message(FATAL_ERROR "The modules' DEPS form a cycle: ${_cycle}\n"
                        "A module names only modules below it; move what both need into a lower one.")
  endif()
  set(_shown "")
  set(_last "")
  foreach(_f IN LISTS _floors)
    string(REPLACE ":" ";" _f "${_f}")
    list(GET _f 0 _level)
    list(GET _f 1 _name)
    if(NOT _level STREQUAL _last)
      string(APPEND _shown "\n  ${_level}:")
      set(_last ${_level})
    endif()
    string(APPEND _shown " ${_name}")
  endforeach()
  message(STATUS "Module floors, lowest first:${_shown}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tovra-targets.cmake CONTENT "${_text}" @ONLY)
  add_test(NAME include-boundaries
           COMMAND ${CMAKE_COMMAND} -D TARGETS=${CMAKE_BINARY_DIR}/tovra-targets.cmake
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake)
  add_test(NAME include-boundaries-planted
           COMMAND ${CMAKE_COMMAND} -D TARGETS=${CMAKE_BINARY_DIR}/tovra-targets.cmake
                   -D WORK=${CMAKE_BINARY_DIR}/include-check-planted
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludesPlanted.cmake)
endfunction()
