# One version for everything that shows one: the VERSIONINFO resource, tgzhost --version,
# the release zips and their README. It is the version given to project().
set(TGZ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tgzexport_version.h.in ${TGZ_GENERATED_DIR}/tgzexport_version.h @ONLY)
include_directories(${TGZ_GENERATED_DIR})
