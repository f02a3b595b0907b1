# Shared build rules: warnings as errors everywhere.
set(KTR_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
# GCC 12 at -O3 (Release) reports the standard library's own inlined string and vector
# copies as overlapping or overflowing (known false positives); they stay warnings so
# that Release builds go through.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KTR_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=stringop-overread
       -Wno-error=array-bounds)
endif()

# ktr_library(NAME SOURCES... [DEPS ...]) makes the library ktr_NAME for one folder.
function(ktr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(ktr_${name} STATIC ${ARG_SOURCES})
    target_include_directories(ktr_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(ktr_${name} PRIVATE ${KTR_WARNINGS})
    target_link_libraries(ktr_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(ktr_${name} INTERFACE)
    target_include_directories(ktr_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(ktr_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ktr_executable(NAME SOURCES... DEPS ...)
function(ktr_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KTR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# ktr_test(NAME SOURCES... DEPS ... [LABELS ...]) registers a GoogleTest binary with CTest.
# Tests labelled "threaded" also run under ThreadSanitizer in CI.
function(ktr_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KTR_WARNINGS})
  target_compile_definitions(${name} PRIVATE
      KTR_TESTDATA_DEFAULT="${KTR_TESTDATA}"
      KTR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KTR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# ktr_bench(NAME SOURCES... DEPS ...)
function(ktr_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KTR_WARNINGS})
  target_compile_definitions(${name} PRIVATE KTR_TESTDATA_DEFAULT="${KTR_TESTDATA}"
      KTR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

include(GoogleTest OPTIONAL)

# ktr_stage_data(TARGET FILES... [SUBDIR DIR]) copies built files into the staged data
# directory (KTR_STAGE_DATA_DIR, or DIR under it) as part of the ALL target TARGET.
# Whatever is staged there is installed as <prefix>/share/kestrune (packaging/).
function(ktr_stage_data target)
  cmake_parse_arguments(ARG "" "SUBDIR" "FILES" ${ARGN})
  set(dest ${KTR_STAGE_DATA_DIR})
  if(ARG_SUBDIR)
    set(dest ${dest}/${ARG_SUBDIR})
  endif()
  set(staged)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${dest}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${dest}/${name}
        DEPENDS ${file} VERBATIM)
    list(APPEND staged ${dest}/${name})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${staged})
endfunction()
