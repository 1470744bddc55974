# Cross-build for 32-bit Windows: clang 16 and lld 16 for the i686-w64-mingw32 target, on the
# MinGW-w64 sysroot with the posix-thread GCC runtime (libstdc++, libgcc, winpthreads) that
# g++-mingw-w64-i686 installs. clang writes CodeView debug information and lld a PDB, which
# Visual Studio, WinDbg and winedbg read. clang finds neither the libstdc++ headers nor the
# GCC library folder of that package by itself, so both are named here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)

set(TGZ_LLVM_VERSION 16)
set(TGZ_MINGW_SYSROOT /usr/${TOOLCHAIN_PREFIX})
# The posix-thread GCC of the MinGW package (GoogleTest needs std::mutex).
file(GLOB TGZ_GCC_DIRS /usr/lib/gcc/${TOOLCHAIN_PREFIX}/*-posix)
list(SORT TGZ_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET TGZ_GCC_DIRS 0 TGZ_GCC_DIR)
if(NOT IS_DIRECTORY "${TGZ_GCC_DIR}/include/c++")
  message(FATAL_ERROR "no posix-thread MinGW GCC in /usr/lib/gcc/${TOOLCHAIN_PREFIX}: run scripts/setup.sh")
endif()

set(CMAKE_C_COMPILER   clang-${TGZ_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang++-${TGZ_LLVM_VERSION})
set(CMAKE_ASM_COMPILER clang-${TGZ_LLVM_VERSION})
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
endforeach()
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)

# As the sysroot and standard include folders (not as flags), so that CMAKE_CXX_FLAGS given on
# the command line keep them.
set(CMAKE_SYSROOT ${TGZ_MINGW_SYSROOT})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${TGZ_GCC_DIR}/include/c++ ${TGZ_GCC_DIR}/include/c++/${TOOLCHAIN_PREFIX} ${TGZ_GCC_DIR}/include/c++/backward)
# lld of the same release (plain ld.lld may be an older one), libgcc and libstdc++ from the
# GCC folder, winpthreads (-pthread) for the posix thread model.
set(TGZ_LINK_FLAGS "--ld-path=/usr/bin/ld.lld-${TGZ_LLVM_VERSION} -L${TGZ_GCC_DIR} -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${TGZ_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TGZ_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TGZ_LINK_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${TGZ_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every test executable runs under Wine through this launcher.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
