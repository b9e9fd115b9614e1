# Every test carries a label, so that a group of tests runs alone
# (ctest -L unit) and none is left out of every group: unit, unless the
# test's own CMakeLists.txt names another (set_tests_properties with
# LABELS, or gtest_discover_tests with PROPERTIES LABELS).
function(add_test)
  _add_test(${ARGV})
  if(ARGV0 STREQUAL "NAME")
    set_tests_properties(${ARGV1} PROPERTIES LABELS unit)
  endif()
endfunction()

function(gtest_discover_tests target)
  set(arguments ${ARGN})
  if(NOT "LABELS" IN_LIST arguments)
    list(FIND arguments PROPERTIES at)
    if(at EQUAL -1)
      list(APPEND arguments PROPERTIES LABELS unit)
    else()
      math(EXPR at "${at} + 1")
      list(INSERT arguments ${at} LABELS unit)
    endif()
  endif()
  _gtest_discover_tests(${target} ${arguments})
endfunction()
