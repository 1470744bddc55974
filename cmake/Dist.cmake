# make dist: the release zips in build/dist, packed by scripts/make_dist.py from the
# shipped binaries. Those are built with CodeView debug information, which lld writes into a
# PDB beside each binary (bin/NAME.pdb); the binary's CodeView record names the PDB by its file
# name alone, so a debugger looks for it beside the binary or in its symbol path, never in a
# folder of the build machine. The packing strips the binaries and puts the PDBs into the
# debug zip. The compiler's command line, full of build paths, stays out of the records.
# Frame pointers stay in: a 32-bit stack walk without the PDB's frame data (a profiler, a
# debugger without symbols) follows EBP, and they cost nothing measurable on make bench.
foreach(target tgzcore_shipped tgzexport tgzhost)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-g -gcodeview -gno-codeview-command-line -fno-omit-frame-pointer>)
endforeach()
# Their PE image version is the product's (major.minor): lld's own -version, which wins over
# the --major-image-version 0.0 that CMake links for a target without a VERSION (a VERSION
# would rename the executable on this build machine).
foreach(target tgzexport tgzhost)
  target_link_options(${target} PRIVATE -Wl,--pdb= "-Wl,-Xlink=-pdbaltpath:%_PDB%"
                      -Wl,-Xlink=-version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
endforeach()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TGZ_CROSS ${TOOLCHAIN_PREFIX})
if(NOT TGZ_CROSS)
  set(TGZ_CROSS i686-w64-mingw32)
endif()
find_program(TGZ_OBJCOPY NAMES llvm-objcopy-16 llvm-objcopy)
find_program(TGZ_OBJDUMP ${TGZ_CROSS}-objdump)
find_program(TGZ_DLLTOOL ${TGZ_CROSS}-dlltool)
find_program(TGZ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
find_program(TGZ_LLVM_READOBJ NAMES llvm-readobj llvm-readobj-16 llvm-readobj-15 llvm-readobj-14)

set(TGZ_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(TGZ_DIST_TOOLS --objcopy ${TGZ_OBJCOPY} --objdump ${TGZ_OBJDUMP} --dlltool ${TGZ_DLLTOOL}
                   --llvm-dlltool ${TGZ_LLVM_DLLTOOL} --compiler ${TGZ_CROSS}-g++-posix)
add_custom_target(dist
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_dist.py
          --source ${PROJECT_SOURCE_DIR} --out ${TGZ_DIST_DIR} --version ${PROJECT_VERSION}
          --dll $<TARGET_FILE:tgzexport> --exe $<TARGET_FILE:tgzhost> --module-def ${TGZ_MODULE_DEF}
          ${TGZ_DIST_TOOLS}
  COMMENT "Packing the release zips into ${TGZ_DIST_DIR}"
  VERBATIM)
add_dependencies(dist tgzexport tgzhost)

add_subdirectory(tests/dist)
