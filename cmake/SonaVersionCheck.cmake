# sona.h carries the version for hosts (SONA_VERSION_*); it must be the
# project's version.
file(READ ${PROJECT_SOURCE_DIR}/include/sona.h sona_header)
foreach(part IN ITEMS MAJOR MINOR PATCH)
  string(REGEX MATCH "#define SONA_VERSION_${part} ([0-9]+)" _ "${sona_header}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "include/sona.h: SONA_VERSION_${part} is '${CMAKE_MATCH_1}', "
                        "the project's version is ${PROJECT_VERSION}")
  endif()
endforeach()
if(NOT sona_header MATCHES "#define SONA_VERSION_STRING \"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/sona.h: SONA_VERSION_STRING is not \"${PROJECT_VERSION}\"")
endif()
