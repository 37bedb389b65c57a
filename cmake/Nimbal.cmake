# Helpers shared by every directory's build file.

# While several people work in one tree, a build file may name a source that
# is not written yet; such a target is skipped with a warning, so the rest
# still configures. In CI (CI=true) a missing source is an error.
function(nimbal_sources_present out)
  set(ok TRUE)
  foreach(src IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "missing source ${src}")
      endif()
      message(WARNING "skipping a target: missing source ${src}")
      set(ok FALSE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# nimbal_test(NAME name SOURCES a.cc ... LIBS lib ... [LABELS label ...])
# A GoogleTest program whose cases are registered with ctest one by one.
function(nimbal_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  nimbal_sources_present(present ${T_SOURCES})
  if(NOT present OR NOT T_SOURCES)
    return()
  endif()
  if(NIMBAL_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    NIMBAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NIMBAL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
endfunction()

# nimbal_fuzz(NAME name SOURCES a.cc ... LIBS lib ...)
# A libFuzzer target; built only when NIMBAL_FUZZ is on (clang).
# Every fuzz target is listed in fuzz_targets.txt of the build directory,
# which the CI run reads to run each one for a bounded time.
function(nimbal_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  nimbal_sources_present(present ${F_SOURCES})
  if(NOT present OR NOT F_SOURCES)
    return()
  endif()
  if(NOT NIMBAL_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY NIMBAL_FUZZ_TARGETS ${F_NAME})
  get_property(all GLOBAL PROPERTY NIMBAL_FUZZ_TARGETS)
  list(JOIN all "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${text}\n")
endfunction()

# nimbal_bench(NAME bench_name SOURCES a.cc ... LIBS lib ...)
# A Google Benchmark program; ./nimbal bench runs every bench_* program.
function(nimbal_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  nimbal_sources_present(present ${B_SOURCES})
  if(NOT present OR NOT B_SOURCES)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${B_NAME} PRIVATE
    NIMBAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NIMBAL_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
