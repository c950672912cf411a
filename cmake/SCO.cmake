# sco_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...]
#             [LONG_TESTS <gtest patterns>... LONG_TIMEOUT <seconds>])
# Builds LibX/Source/**.cpp into a static library (an interface library when
# there are no sources) and LibX/Test/*.cpp into the test executable <name>Test.
# Its tests time out after 120 s; those matching LONG_TESTS after LONG_TIMEOUT,
# sized so that a run on a loaded machine takes at most a third of it. Each test
# finds its limit in SCO_TEST_TIMEOUT (seconds), to size its long waits from.
function(sco_library name)
  cmake_parse_arguments(ARG "" "LONG_TIMEOUT" "DEPS;TEST_DEPS;LONG_TESTS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Boost::boost Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Boost::boost Threads::Threads)
  endif()

  if(SCO_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Test/*.cpp)
    if(tests)
      add_executable(${name}Test ${tests})
      target_link_libraries(${name}Test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      if(ARG_LONG_TESTS)
        string(JOIN ":" long ${ARG_LONG_TESTS})
        gtest_discover_tests(${name}Test
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
          DISCOVERY_TIMEOUT 60
          TEST_FILTER "-${long}"
          PROPERTIES TIMEOUT 120 ENVIRONMENT SCO_TEST_TIMEOUT=120)
        gtest_discover_tests(${name}Test
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
          DISCOVERY_TIMEOUT 60
          TEST_FILTER "${long}"
          PROPERTIES TIMEOUT ${ARG_LONG_TIMEOUT} ENVIRONMENT SCO_TEST_TIMEOUT=${ARG_LONG_TIMEOUT})
      else()
        gtest_discover_tests(${name}Test
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
          DISCOVERY_TIMEOUT 60
          PROPERTIES TIMEOUT 120 ENVIRONMENT SCO_TEST_TIMEOUT=120)
      endif()
    endif()
  endif()
endfunction()

# sco_fuzz_target(<name> <source> CORPUS <folder> [LIBS <targets>...]
#                 [OPTIONS <libFuzzer flags>...])
# With -DSCO_FUZZ=ON: with clang a libFuzzer target (the libraries are
# instrumented by the top CMakeLists.txt), otherwise a program that replays the
# files named on its command line. <folder> holds the seed corpus, which the
# suite's corpus tests replay too. scripts/fuzz.sh passes OPTIONS after its
# own flags, so they win (a lower -malloc_limit_mb, a longer -max_len).
function(sco_fuzz_target name source)
  cmake_parse_arguments(ARG "" "CORPUS" "LIBS;OPTIONS" ${ARGN})
  string(JOIN " " options ${ARG_OPTIONS})
  if(NOT SCO_FUZZ)
    return()
  endif()
  if(NOT IS_DIRECTORY ${ARG_CORPUS})
    message(FATAL_ERROR "${name}: no seed corpus in ${ARG_CORPUS}")
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${source})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${source} ${CMAKE_SOURCE_DIR}/cmake/FuzzReplayMain.cpp)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(line "${name} $<TARGET_FILE:${name}> ${ARG_CORPUS}")
  if(options)
    # No trailing blank: xargs -L would join the next line to this one.
    string(APPEND line " ${options}")
  endif()
  set_property(GLOBAL APPEND PROPERTY SCO_FUZZ_LINES "${line}")
endfunction()
