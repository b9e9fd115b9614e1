# cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<tree> -P CheckFormat.cmake
#
# Fails when a C or C++ file of the tree differs from the layout
# .clang-format describes; `clang-format -i <file>` mends it.
file(GLOB_RECURSE files LIST_DIRECTORIES false
  RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/include/*.[ch] ${SOURCE_DIR}/include/*.[ch]pp
  ${SOURCE_DIR}/src/*.[ch] ${SOURCE_DIR}/src/*.[ch]pp
  ${SOURCE_DIR}/tests/*.[ch] ${SOURCE_DIR}/tests/*.[ch]pp
  ${SOURCE_DIR}/bench/*.[ch] ${SOURCE_DIR}/bench/*.[ch]pp
  ${SOURCE_DIR}/tools/*.[ch] ${SOURCE_DIR}/tools/*.[ch]pp
  ${SOURCE_DIR}/python/src/*.[ch] ${SOURCE_DIR}/python/src/*.[ch]pp
  ${SOURCE_DIR}/host/*.[ch] ${SOURCE_DIR}/host/*.[ch]pp
  ${SOURCE_DIR}/fuzz/*.[ch] ${SOURCE_DIR}/fuzz/*.[ch]pp
  ${SOURCE_DIR}/examples/*.[ch] ${SOURCE_DIR}/examples/*.[ch]pp)
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "files above differ from .clang-format: run clang-format -i on them")
endif()
list(LENGTH files count)
message(STATUS "${count} files formatted as .clang-format says")
