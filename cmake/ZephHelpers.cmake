# zeph_module_sources(<var> <dir>...): the .cpp files of a module's folders,
# leaving out their tests/ sub-folders.
function(zeph_module_sources var)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# zeph_add_tests(<name> DIR <tests dir> LIBS <libs...>): one GoogleTest
# program from every *_test.cpp of the folder, registered with ctest.
# Helper sources in the folder that are not tests (*.cpp without _test) are
# compiled in too.
function(zeph_add_tests name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  if(NOT ZEPH_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZEPH_TEST_DATA_DIR="${T_DIR}/data"
    ZEPH_OUTPUT_DIR="${ZEPH_OUTPUT_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# zeph_test_program_options(<target>): test programs need no full
# optimisation, and they are most of what a build compiles. In optimised
# builds they are compiled with -Og (the libraries keep their level). In the
# sanitizer build they are compiled with -O0 and without UndefinedBehavior-
# Sanitizer's dynamic type checks, which take most of the compile time of
# test code (a third less); the code under test keeps every check.
function(zeph_test_program_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  if(ZEPH_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0 -fno-sanitize=vptr>)
  endif()
endfunction()

# zeph_tune_test_programs(): every target named *_tests gets the test
# programs' options.
function(zeph_tune_test_programs dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    if(t MATCHES "_tests$")
      zeph_test_program_options(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zeph_tune_test_programs(${sub})
  endforeach()
endfunction()

# zeph_share_test_pch(): the test programs parse GoogleTest's and the
# standard library's headers once, in one precompiled header that every
# test program reuses (same compile flags in one build).
function(zeph_share_test_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(t MATCHES "_tests$" AND NOT t STREQUAL "zeph_pch_tests" AND type STREQUAL "EXECUTABLE")
      target_precompile_headers(${t} REUSE_FROM zeph_pch_tests)
      # Libraries found through pkg-config bring -pthread (_REENTRANT),
      # which a precompiled header must be made with as well.
      target_compile_options(${t} PRIVATE -pthread)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zeph_share_test_pch(${sub})
  endforeach()
endfunction()

# zeph_compile_alone(<sources...>): sources (relative to the current folder)
# left out of their target's unity batches and compiled alone: their
# file-local helpers or headers clash with those of the target's other files.
function(zeph_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
