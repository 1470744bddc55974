# Test set-up: one Wine prefix in the build tree, created once before the tests run
# in parallel, and one persistent wineserver per ctest run.
enable_testing()
set(TGZ_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TGZ_WINE_ENV
    "WINEPREFIX=${TGZ_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=" "WINEARCH=win32")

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

# tgz_add_wine_test(NAME target [ENV var=value ...] [ARGS ...])
# Registers one test executable (all its cases in one Wine process start).
function(tgz_add_wine_test name target)
  cmake_parse_arguments(T "" "" "ENV;ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND ${target} ${T_ARGS}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "${TGZ_WINE_ENV};${T_ENV}")
endfunction()

# tgz_add_host_test(NAME COMMAND ...): a Linux-side test (a script that drives Wine programs).
function(tgz_add_host_test name)
  add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "${TGZ_WINE_ENV};TGZ_BIN=${CMAKE_BINARY_DIR}/bin;TGZ_SOURCE=${CMAKE_SOURCE_DIR}")
endfunction()

# tgz_add_traced_wine_test(NAME target): the program once more with the module's trace on,
# written to NAME.log in the build tree (emptied before the run), so that every answer the
# program checks is checked with the trace on as well.
function(tgz_add_traced_wine_test name target)
  set(log ${CMAKE_BINARY_DIR}/${name}.log)
  tgz_add_wine_test(${name} ${target} ENV "TGZEXPORT_LOG=Z:${log}")
  add_test(NAME ${name}_clear_log COMMAND ${CMAKE_COMMAND} -E rm -f ${log})
  set_tests_properties(${name}_clear_log PROPERTIES FIXTURES_SETUP ${name}_log)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED ${name}_log)
endfunction()
