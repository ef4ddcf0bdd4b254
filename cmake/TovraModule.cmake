# tovra_module(<name> [DEPS modules...] [LIBS libraries...] [QT components...] [AUTOMOC])
# A static library of every .cpp and .h under the module's folder. A module links
# only what it names here, so a stray include of another module fails to link.
function(tovra_module name)
  cmake_parse_arguments(M "AUTOMOC" "" "DEPS;LIBS;QT" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources)
  set(_qt Qt6::Core)
  foreach(_c IN LISTS M_QT)
    list(APPEND _qt Qt6::${_c})
  endforeach()
  target_link_libraries(${name} PUBLIC ${M_DEPS} ${_qt} ${M_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  if(M_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  target_precompile_headers(${name} PRIVATE
    <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
    <string> <vector> <optional> <variant> <map> <memory> <functional> <algorithm>)
endfunction()

# tovra_tests(<name> DEPS modules... [LIBS ...] [AUTOMOC] [GUI | WIDGETS])
# One GoogleTest executable per module; each test case becomes a CTest test. GUI and
# WIDGETS give the tests a QGuiApplication or QApplication on the offscreen platform.
function(tovra_tests name)
  cmake_parse_arguments(T "AUTOMOC;GUI;WIDGETS" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _srcs)
    return()
  endif()
  if(T_WIDGETS)
    add_executable(${name} ${_srcs} ${CMAKE_SOURCE_DIR}/Tests/Support/WidgetTestMain.cpp)
    target_link_libraries(${name} PRIVATE ${T_DEPS} ${T_LIBS} Qt6::Widgets GTest::gtest GTest::gmock)
  elseif(T_GUI)
    add_executable(${name} ${_srcs} ${CMAKE_SOURCE_DIR}/Tests/Support/GuiTestMain.cpp)
    target_link_libraries(${name} PRIVATE ${T_DEPS} ${T_LIBS} Qt6::Gui GTest::gtest GTest::gmock)
  else()
    add_executable(${name} ${_srcs})
    target_link_libraries(${name} PRIVATE ${T_DEPS} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_compile_definitions(${name} PRIVATE TOVRA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/Data")
  target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/Tests/Support/QtPrinters.h)
  if(T_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <QtCore/QString> <string> <vector>)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# tovra_benchmark(<area> DEPS modules...): build/bin/bench-<area>, never part of the tests.
function(tovra_benchmark area)
  cmake_parse_arguments(B "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(bench-${area} ${_srcs})
  target_link_libraries(bench-${area} PRIVATE ${B_DEPS} ${B_LIBS})
  target_include_directories(bench-${area} PRIVATE ${CMAKE_SOURCE_DIR}/Benchmarks/Common)
  target_compile_options(bench-${area} PRIVATE -Wall -Wextra)
endfunction()
