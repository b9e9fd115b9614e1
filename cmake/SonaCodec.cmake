# sona_add_codec(<name> [ALWAYS] SOURCES ... DESCRIPTORS ... [TESTS ...]
#                [PACKET_TESTS ...] [LIBRARIES ...] [PKG_CONFIG ...])
#
# Declares one codec module as an object library that goes into the Sona
# libraries, registers its DESCRIPTORS (the names of the CodecDescriptor
# objects its sources define) in the codec table, and defines
# SONA_WITH_<NAME> for the packet layer. TESTS build into sona_test_<name>,
# which links the module alone; PACKET_TESTS link the whole static
# library. The module's benchmarks are in bench/. LIBRARIES are the
# imported targets of outside libraries the module codes with, PKG_CONFIG
# their pkg-config names (for sona.pc); the Sona libraries link them.
#
# SONA_CODECS selects the modules to build ("all", or a list of names);
# ALWAYS modules are built whatever it says. A module whose listed sources
# are not all present is left out with a note.
set(SONA_CODECS "all" CACHE STRING "Codec modules to build: all, or a list of module names")

function(sona_add_codec name)
  cmake_parse_arguments(ARG "ALWAYS" ""
    "SOURCES;DESCRIPTORS;TESTS;PACKET_TESTS;LIBRARIES;PKG_CONFIG" ${ARGN})
  if(NOT ARG_ALWAYS AND NOT SONA_CODECS STREQUAL "all" AND NOT name IN_LIST SONA_CODECS)
    return()
  endif()
  foreach(f IN LISTS ARG_SOURCES ARG_TESTS ARG_PACKET_TESTS)
    if(NOT IS_ABSOLUTE ${f})
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    if(NOT EXISTS ${f})
      message(STATUS "codec ${name} left out: ${f} is missing")
      return()
    endif()
  endforeach()

  add_library(sona_codec_${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(sona_codec_${name} PRIVATE sona_build ${ARG_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_LIBRARIES ${ARG_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_PKG_CONFIG ${ARG_PKG_CONFIG})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_TARGETS sona_codec_${name})
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_DESCRIPTORS ${ARG_DESCRIPTORS})
  string(TOUPPER ${name} upper)
  target_compile_definitions(sona_core PRIVATE SONA_WITH_${upper}=1)

  if(SONA_TESTS AND ARG_TESTS)
    add_executable(sona_test_${name} ${ARG_TESTS} $<TARGET_OBJECTS:sona_codec_${name}>)
    target_link_libraries(sona_test_${name} PRIVATE sona_build ${ARG_LIBRARIES} sona_test_support
      sona_test_pinned
      GTest::gtest_main)
    # Suites named *Pinned* check exact frames and samples of fixed input.
    gtest_discover_tests(sona_test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Pinned*"
      PROPERTIES LABELS unit)
    gtest_discover_tests(sona_test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Pinned*"
      PROPERTIES LABELS pinned)
  endif()
  if(SONA_TESTS AND ARG_PACKET_TESTS)
    add_executable(sona_test_${name}_packets ${ARG_PACKET_TESTS})
    target_link_libraries(sona_test_${name}_packets PRIVATE sona_build sona_static
      sona_test_support GTest::gtest_main)
    gtest_discover_tests(sona_test_${name}_packets DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
