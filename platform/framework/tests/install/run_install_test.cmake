# cmake -DSTROVA_BUILD_DIR=... -DSTROVA_SOURCE_DIR=... -DWORK_DIR=... -P run_install_test.cmake
#
# 1. cmake --install <build> --prefix <work>/prefix
# 2. for every <source>/<component>/tests/consumer/CMakeLists.txt (a
#    component two or three folders deep: libs/maildir,
#    platform/content/mimeform): when a package it looks for is neither
#    installed in the prefix nor a system package, skip it if its component
#    was left out of the build (STROVA_ONLY) and fail if it was built;
#    otherwise configure and build it against the prefix and run each
#    program it built.
# Fails when an install, configure, build or run fails, when a built
# component's package is missing from the prefix, or when no consumer was
# built at all.
cmake_minimum_required(VERSION 3.25)

foreach(var STROVA_BUILD_DIR STROVA_SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${STROVA_BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()
message(STATUS "installed ${STROVA_BUILD_DIR} into ${prefix}")

# Packages that come from the system, not from this tree.
set(system_packages Qt6 Qt6Keychain PkgConfig Intl Threads LibIcal)

file(GLOB consumers LIST_DIRECTORIES false
  ${STROVA_SOURCE_DIR}/*/*/tests/consumer/CMakeLists.txt
  ${STROVA_SOURCE_DIR}/*/*/*/tests/consumer/CMakeLists.txt)
# Build folders inside the source tree hold no sources of their own.
list(FILTER consumers EXCLUDE REGEX "^${STROVA_SOURCE_DIR}/build[^/]*/")
list(SORT consumers)
set(built 0)
set(failures "")
foreach(consumer_cmake IN LISTS consumers)
  get_filename_component(consumer_dir ${consumer_cmake} DIRECTORY)
  file(RELATIVE_PATH rel ${STROVA_SOURCE_DIR} ${consumer_dir})
  string(REPLACE "/" "_" tag ${rel})

  # Which of our packages does it need, and are they installed?
  file(READ ${consumer_cmake} text)
  string(REGEX MATCHALL "find_package\\([ \t\r\n]*[A-Za-z0-9_]+" calls "${text}")
  set(missing "")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "find_package\\([ \t\r\n]*" "" pkg "${call}")
    if(pkg IN_LIST system_packages)
      continue()
    endif()
    string(TOLOWER ${pkg} lower)
    file(GLOB_RECURSE found ${prefix}/*/${pkg}Config.cmake ${prefix}/*/${lower}-config.cmake)
    if(NOT found)
      list(APPEND missing ${pkg})
    endif()
  endforeach()
  if(missing)
    string(REGEX REPLACE "/tests/consumer$" "" component ${rel})
    if(IS_DIRECTORY ${STROVA_BUILD_DIR}/${component})
      message(SEND_ERROR "FAIL ${rel}: ${component} was built but its package is not installed: ${missing}")
      list(APPEND failures ${rel})
    else()
      message(STATUS "SKIP ${rel}: ${component} is not part of this build")
    endif()
    continue()
  endif()

  set(build ${WORK_DIR}/build-${tag})
  set(args -S ${consumer_dir} -B ${build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
  if(CXX_COMPILER)
    list(APPEND args -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  endif()
  if(EXTRA_FLAGS)
    list(APPEND args "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "FAIL ${rel}: configure failed:\n${out}")
    list(APPEND failures ${rel})
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "FAIL ${rel}: build failed:\n${out}")
    list(APPEND failures ${rel})
    continue()
  endif()

  # Run what it built: the executables at the top of its build folder.
  file(GLOB candidates LIST_DIRECTORIES false ${build}/*)
  set(programs "")
  foreach(candidate IN LISTS candidates)
    get_filename_component(name ${candidate} NAME)
    if(name MATCHES "\\.")
      continue()
    endif()
    execute_process(COMMAND test -x ${candidate} RESULT_VARIABLE notexec)
    if(notexec EQUAL 0)
      list(APPEND programs ${candidate})
    endif()
  endforeach()
  if(NOT programs)
    message(SEND_ERROR "FAIL ${rel}: built no program to run")
    list(APPEND failures ${rel})
    continue()
  endif()
  set(ok TRUE)
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/lib:$ENV{LD_LIBRARY_PATH}" ${program}
      WORKING_DIRECTORY ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "FAIL ${rel}: ${program} exited with ${rc}:\n${out}")
      set(ok FALSE)
    endif()
  endforeach()
  if(ok)
    message(STATUS "PASS ${rel}")
    math(EXPR built "${built} + 1")
  else()
    list(APPEND failures ${rel})
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "consumers that failed: ${failures}")
endif()
if(built EQUAL 0)
  message(FATAL_ERROR "no consumer project was built (looked for ${STROVA_SOURCE_DIR}/<component>/tests/consumer/)")
endif()
message(STATUS "${built} consumer project(s) built and ran against ${prefix}")
