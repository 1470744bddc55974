# Test set-up: one Wine prefix in the build tree, created once before the tests run
# in parallel, and one persistent wineserver per ctest run.
enable_testing()
set(TGZ_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# Wine's own heap checks: a release of a pointer that is no live block (a double release,
# a foreign pointer) or of a block whose neighbour's header was overwritten prints a
# "warn:heap" line, and a test whose output holds one fails. They make programs that
# allocate much about ten times slower; programs that drive the core alone with millions
# of allocations opt out (NO_HEAP_CHECKS), the core's own tracker covers them.
option(TGZ_WINE_HEAP_CHECKS "Run the tests with Wine's heap checks (WINEDEBUG warn+heap)" ON)
set(TGZ_WINEDEBUG_QUIET "-all")
set(TGZ_WINEDEBUG "-all")
if(TGZ_WINE_HEAP_CHECKS)
  set(TGZ_WINEDEBUG "-all,err+heap,warn+heap")
endif()
set(TGZ_HEAP_REPORT ":(err|warn):heap:")
set(TGZ_WINE_ENV
    "WINEPREFIX=${TGZ_WINEPREFIX}" "WINEDEBUG=${TGZ_WINEDEBUG}" "WINEDLLOVERRIDES=mscoree,mshtml=" "WINEARCH=win32")

add_test(NAME wine_prefix_start COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh ${TGZ_WINEPREFIX} start)
set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_prefix_stop COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh ${TGZ_WINEPREFIX} stop)
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine)

# GoogleTest from the sources that Debian's googletest package installs, cross-built.
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# tgz_add_wine_test(NAME target [NO_HEAP_CHECKS] [ENV var=value ...] [ARGS ...])
# Registers one test executable (all its cases in one Wine process start).
function(tgz_add_wine_test name target)
  cmake_parse_arguments(T "NO_HEAP_CHECKS" "" "ENV;ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND ${target} ${T_ARGS}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(env ${TGZ_WINE_ENV})
  if(T_NO_HEAP_CHECKS)
    list(APPEND env "WINEDEBUG=${TGZ_WINEDEBUG_QUIET}")
  endif()
  set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "${env};${T_ENV}"
      FAIL_REGULAR_EXPRESSION "${TGZ_HEAP_REPORT}")
endfunction()

# tgz_add_host_test(NAME COMMAND ...): a Linux-side test (a script that drives Wine programs).
function(tgz_add_host_test name)
  add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "${TGZ_WINE_ENV};TGZ_BIN=${CMAKE_BINARY_DIR}/bin;TGZ_SOURCE=${CMAKE_SOURCE_DIR}"
      FAIL_REGULAR_EXPRESSION "${TGZ_HEAP_REPORT}")
endfunction()

# tgz_add_traced_wine_test(NAME target [options of tgz_add_wine_test]): the program once more
# with the module's trace on, written to NAME.log in the build tree (emptied before the run),
# so that every answer the program checks is checked with the trace on as well.
function(tgz_add_traced_wine_test name target)
  set(log ${CMAKE_BINARY_DIR}/${name}.log)
  tgz_add_wine_test(${name} ${target} ENV "TGZEXPORT_LOG=Z:${log}" ${ARGN})
  add_test(NAME ${name}_clear_log COMMAND ${CMAKE_COMMAND} -E rm -f ${log})
  set_tests_properties(${name}_clear_log PROPERTIES FIXTURES_SETUP ${name}_log)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED ${name}_log)
endfunction()

# The 1.0 release's DLL, built in the test run from the repository's history (commit
# 0b9203d) by scripts/build_old_release.sh into release-1.0/ of the build tree, for tests
# that run it beside the current DLL. A second run reuses it. A test that needs it calls
# tgz_requires_release_1_0(TEST): it then runs after the build and finds the DLL's full
# Windows path in TGZ_RELEASE_1_0_DLL (load it by that path: its file name is the current
# DLL's too).
set(TGZ_RELEASE_1_0_COMMIT 0b9203d)
set(TGZ_RELEASE_1_0_DIR ${CMAKE_BINARY_DIR}/release-1.0)
string(REPLACE "/" "\\" TGZ_RELEASE_1_0_DLL "Z:${TGZ_RELEASE_1_0_DIR}/bin/tgzexport.dll")
add_test(NAME release_1_0_build
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/build_old_release.sh ${CMAKE_SOURCE_DIR} ${TGZ_RELEASE_1_0_COMMIT}
                 ${TGZ_RELEASE_1_0_DIR})
set_tests_properties(release_1_0_build PROPERTIES FIXTURES_SETUP release_1_0 TIMEOUT 1200)

function(tgz_requires_release_1_0 name)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED release_1_0)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TGZ_RELEASE_1_0_DLL=${TGZ_RELEASE_1_0_DLL}")
endfunction()
