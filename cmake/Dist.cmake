# make dist: the release zips in build/dist, packed by scripts/make_dist.py from the
# shipped binaries. Those carry debug information, which the packing moves into .debug files.
foreach(target tgzcore_shipped tgzexport tgzhost)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-g>)
endforeach()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TGZ_CROSS ${TOOLCHAIN_PREFIX})
if(NOT TGZ_CROSS)
  set(TGZ_CROSS i686-w64-mingw32)
endif()
find_program(TGZ_OBJCOPY ${TGZ_CROSS}-objcopy)
find_program(TGZ_OBJDUMP ${TGZ_CROSS}-objdump)
find_program(TGZ_DLLTOOL ${TGZ_CROSS}-dlltool)
find_program(TGZ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
find_program(TGZ_LLVM_READOBJ NAMES llvm-readobj llvm-readobj-16 llvm-readobj-15 llvm-readobj-14)

set(TGZ_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(TGZ_DIST_TOOLS --objcopy ${TGZ_OBJCOPY} --objdump ${TGZ_OBJDUMP} --dlltool ${TGZ_DLLTOOL}
                   --llvm-dlltool ${TGZ_LLVM_DLLTOOL} --compiler ${CMAKE_CXX_COMPILER})
add_custom_target(dist
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_dist.py
          --source ${PROJECT_SOURCE_DIR} --out ${TGZ_DIST_DIR} --version ${PROJECT_VERSION}
          --dll $<TARGET_FILE:tgzexport> --exe $<TARGET_FILE:tgzhost> --module-def ${TGZ_MODULE_DEF}
          ${TGZ_DIST_TOOLS}
  COMMENT "Packing the release zips into ${TGZ_DIST_DIR}"
  VERBATIM)
add_dependencies(dist tgzexport tgzhost)

add_subdirectory(tests/dist)
