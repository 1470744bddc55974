# tgzexport for CMake: find_package(tgzexport 1.1 REQUIRED) with tgzexport_DIR set to this
# folder (or the unpacked release folder on CMAKE_FIND_ROOT_PATH or, where the toolchain file
# lets find_package look outside its root paths, on CMAKE_PREFIX_PATH) gives the imported target
# tgzexport::tgzexport. Linking it adds include/ and the import library; its location,
# $<TARGET_FILE:tgzexport::tgzexport>, is bin/tgzexport.dll, to copy beside a program.
# Everything is found from this file's place, so the folder works wherever it was unpacked.
get_filename_component(_tgzexport_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET tgzexport::tgzexport)
  add_library(tgzexport::tgzexport SHARED IMPORTED)
  # Microsoft's linker and those that read its libraries take tgzexport.lib, MinGW the other.
  if(CMAKE_IMPORT_LIBRARY_SUFFIX STREQUAL ".lib")
    set(_tgzexport_implib "${_tgzexport_prefix}/lib/tgzexport.lib")
  else()
    set(_tgzexport_implib "${_tgzexport_prefix}/lib/libtgzexport.dll.a")
  endif()
  set_target_properties(tgzexport::tgzexport PROPERTIES
    IMPORTED_LOCATION "${_tgzexport_prefix}/bin/tgzexport.dll"
    IMPORTED_IMPLIB "${_tgzexport_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_tgzexport_prefix}/include")
  unset(_tgzexport_implib)
endif()
unset(_tgzexport_prefix)
