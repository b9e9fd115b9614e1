# sona_add_codec(<name> [ALWAYS] SOURCES ... DESCRIPTORS ... [LIBRARIES ...]
#                [PKG_CONFIG ...])
#
# Declares one codec module as an object library that goes into the Sona
# libraries and registers its DESCRIPTORS (the names of the CodecDescriptor
# objects its sources define) in the codec table. LIBRARIES are the
# imported targets of outside libraries the module codes with, PKG_CONFIG
# their pkg-config names (for sona.pc); the Sona libraries link them. A
# listed source that is missing is a configure error. The module's tests
# are registered from tests/ (sona_codec_tests), its benchmarks in bench/.
#
# SONA_CODECS selects the modules to build ("all", or a list of names);
# ALWAYS modules are built whatever it says. A module that cannot be built
# on this system (an outside library not found) calls
# sona_codec_left_out(<name> <why>) instead; the configure summary lists
# both.
set(SONA_CODECS "all" CACHE STRING "Codec modules to build: all, or a list of module names")

# sona_find_pkg_config(<prefix> <module>): an outside library found through
# pkg-config as the imported target PkgConfig::<prefix>, with <prefix>_FOUND
# set in the caller's scope (a macro, so pkg_check_modules' variables land there).
macro(sona_find_pkg_config prefix module)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
  endif()
endmacro()

function(sona_codec_left_out name why)
  set_property(GLOBAL APPEND PROPERTY SONA_CODECS_LEFT_OUT "${name} (${why})")
endfunction()

function(sona_add_codec name)
  cmake_parse_arguments(ARG "ALWAYS" "" "SOURCES;DESCRIPTORS;LIBRARIES;PKG_CONFIG" ${ARGN})
  if(NOT ARG_ALWAYS AND NOT SONA_CODECS STREQUAL "all" AND NOT name IN_LIST SONA_CODECS)
    sona_codec_left_out(${name} "not in SONA_CODECS")
    return()
  endif()
  foreach(f IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE ${f})
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "codec ${name}: its source ${f} is missing")
    endif()
  endforeach()

  add_library(sona_codec_${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(sona_codec_${name} PRIVATE sona_build ${ARG_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_LIBRARIES ${ARG_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_PKG_CONFIG ${ARG_PKG_CONFIG})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_TARGETS sona_codec_${name})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_DESCRIPTORS ${ARG_DESCRIPTORS})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_MODULES ${name})
  set_property(GLOBAL PROPERTY SONA_CODEC_${name}_LIBRARIES ${ARG_LIBRARIES})
endfunction()

# sona_codec_tests(<name> [TESTS ...] [PACKET_TESTS ...]), called from
# tests/: TESTS build into sona_test_<name>, which links the module alone;
# PACKET_TESTS link the whole static library. Nothing is registered for a
# module this build leaves out; a listed file that is missing is a
# configure error.
function(sona_codec_tests name)
  cmake_parse_arguments(ARG "" "" "TESTS;PACKET_TESTS" ${ARGN})
  foreach(f IN LISTS ARG_TESTS ARG_PACKET_TESTS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      message(FATAL_ERROR "codec ${name}: its test ${CMAKE_CURRENT_SOURCE_DIR}/${f} is missing")
    endif()
  endforeach()
  if(NOT TARGET sona_codec_${name})
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY SONA_CODEC_${name}_LIBRARIES)
  if(ARG_TESTS)
    add_executable(sona_test_${name} ${ARG_TESTS} $<TARGET_OBJECTS:sona_codec_${name}>)
    target_link_libraries(sona_test_${name} PRIVATE sona_build ${libraries} sona_test_support
      sona_test_pinned GTest::gtest_main)
    # Suites named *Pinned* check exact frames and samples of fixed input.
    gtest_discover_tests(sona_test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Pinned*"
      PROPERTIES LABELS unit)
    gtest_discover_tests(sona_test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Pinned*"
      PROPERTIES LABELS pinned)
  endif()
  if(ARG_PACKET_TESTS)
    add_executable(sona_test_${name}_packets ${ARG_PACKET_TESTS})
    target_link_libraries(sona_test_${name}_packets PRIVATE sona_build sona_static
      sona_test_support GTest::gtest_main)
    gtest_discover_tests(sona_test_${name}_packets DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
