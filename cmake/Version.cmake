# One version for everything that shows one: the VERSIONINFO resources, tgzhost --version,
# the release zips and their README. It is the version given to project(). The resources'
# LegalCopyright is LICENSE's copyright line.
set(TGZ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE TGZ_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT TGZ_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line that starts with \"Copyright \"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tgzexport_version.h.in ${TGZ_GENERATED_DIR}/tgzexport_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/versioninfo.rc.in ${TGZ_GENERATED_DIR}/tgz_versioninfo.rc @ONLY)
include_directories(${TGZ_GENERATED_DIR})
