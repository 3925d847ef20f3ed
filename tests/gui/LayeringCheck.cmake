# cmake -DBUILD_DIR=... -DPROBES=target:header;... -P LayeringCheck.cmake
# Builds each probe target; every build must fail because its header is not found.
foreach(probe IN LISTS PROBES)
  string(REPLACE ":" ";" parts ${probe})
  list(GET parts 0 target)
  list(GET parts 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${header}: No such file or directory" found)
  if(result EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "${target} reached ${header}, which its layer does not link:\n${output}")
  endif()
  message(STATUS "${target}: ${header} is out of reach")
endforeach()
