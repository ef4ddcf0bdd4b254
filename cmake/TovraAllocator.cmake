# The application's allocator: mimalloc (Debian's libmimalloc2.0) in place of glibc's malloc.
# glibc's arenas keep the free memory that large, short-lived buffers (a whole note pasted, a
# page of HTML) leave behind scattered among live blocks, so a session open for days got slower
# and larger than a fresh one; mimalloc's size-segregated pages don't (bench-session measures
# both). A sanitizer or fuzz build keeps glibc's: ASan replaces malloc itself.
# tovra_link_allocator(<executable>) links it where it is chosen; TOVRA_ALLOCATOR is "mimalloc"
# or "system".
set(TOVRA_ALLOCATOR "mimalloc" CACHE STRING "The application's malloc: mimalloc or system")
set_property(CACHE TOVRA_ALLOCATOR PROPERTY STRINGS mimalloc system)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _tovra_build_type)
set(_tovra_all_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS_${_tovra_build_type}}"
    " ${CMAKE_CXX_FLAGS_${_tovra_build_type}} ${CMAKE_EXE_LINKER_FLAGS}")
set(TOVRA_ALLOCATOR_IN_USE system)
if(TOVRA_ALLOCATOR STREQUAL "mimalloc")
  find_library(TOVRA_MIMALLOC_LIBRARY NAMES mimalloc)
  if(_tovra_all_flags MATCHES "-fsanitize" OR TOVRA_FUZZ)
    message(STATUS "Allocator: glibc's (a sanitizer build replaces malloc itself)")
  elseif(NOT TOVRA_MIMALLOC_LIBRARY)
    message(WARNING "libmimalloc-dev is missing (scripts/install-deps): the application uses glibc's malloc")
  else()
    set(TOVRA_ALLOCATOR_IN_USE mimalloc)
  endif()
endif()

function(tovra_link_allocator target)
  if(TOVRA_ALLOCATOR_IN_USE STREQUAL "mimalloc")
    # Kept even though nothing calls it by name: its malloc replaces glibc's by coming first
    # in the executable's libraries.
    target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${TOVRA_MIMALLOC_LIBRARY}
                          -Wl,--pop-state)
  endif()
endfunction()
