# sona_add_codec(<name> SOURCES ... [TESTS ...] [PACKET_TESTS ...] [BENCHES ...])
#
# Declares one codec module as an object library that goes into the Sona
# libraries. TESTS build into sona_test_<name>, which links the module
# alone (so a codec can be tested before it is wired into the packet
# layer); PACKET_TESTS and BENCHES link the whole static library.
function(sona_add_codec name)
  cmake_parse_arguments(ARG "" "" "SOURCES;TESTS;PACKET_TESTS;BENCHES" ${ARGN})
  add_library(sona_codec_${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(sona_codec_${name} PRIVATE sona_build)
  set_property(GLOBAL APPEND PROPERTY SONA_CODEC_TARGETS sona_codec_${name})

  if(SONA_TESTS AND ARG_TESTS)
    add_executable(sona_test_${name} ${ARG_TESTS} $<TARGET_OBJECTS:sona_codec_${name}>)
    target_link_libraries(sona_test_${name} PRIVATE sona_build sona_test_support GTest::gtest_main)
    gtest_discover_tests(sona_test_${name} DISCOVERY_TIMEOUT 60)
  endif()
  if(SONA_TESTS AND ARG_PACKET_TESTS)
    add_executable(sona_test_${name}_packets ${ARG_PACKET_TESTS})
    target_link_libraries(sona_test_${name}_packets PRIVATE sona_build sona_static
      sona_test_support GTest::gtest_main)
    gtest_discover_tests(sona_test_${name}_packets DISCOVERY_TIMEOUT 60)
  endif()
  if(SONA_BENCH AND ARG_BENCHES)
    add_executable(sona_bench_${name} ${ARG_BENCHES})
    target_link_libraries(sona_bench_${name} PRIVATE sona_build sona_static sona_bench_support
      benchmark::benchmark_main)
  endif()
endfunction()
