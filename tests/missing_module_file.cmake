# cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<dir> -P missing_module_file.cmake
#
# Configures copies of the tree with one file of a codec module taken away,
# a source and then a test, and fails unless each configure fails naming it.
foreach(missing IN ITEMS src/codecs/gsm/gsm_rpe.cpp tests/lpc10_frame_test.cpp)
  set(tree ${WORK_DIR}/tree)
  file(REMOVE_RECURSE ${WORK_DIR})
  foreach(part IN ITEMS CMakeLists.txt cmake include src host tests docs)
    file(COPY ${SOURCE_DIR}/${part} DESTINATION ${tree})
  endforeach()
  file(REMOVE ${tree}/${missing})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${WORK_DIR}/build -DSONA_BENCH=OFF -DSONA_TOOL=OFF
      -DSONA_PYTHON=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  get_filename_component(name ${missing} NAME)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")  # messages wrap long lines
  if(status EQUAL 0 OR NOT flat MATCHES "${name} is missing")
    message(FATAL_ERROR "configure without ${missing} did not fail naming it:\n${out}\n${err}")
  endif()
  message(STATUS "configure without ${missing} fails: ${name} is missing")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
