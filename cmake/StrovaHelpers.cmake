# Helpers shared by every component of the tree.
#
# strova_add_library(<target>
#     PACKAGE <CMake package name, e.g. StrovaMaildir>
#     EXPORT_NAME <name behind the Strova:: namespace, e.g. Maildir>
#     SOURCES <sources and private headers>
#     PUBLIC_HEADERS <headers below include/ that are installed>
#     [PUBLIC_LIBS <libs>] [PRIVATE_LIBS <libs>]
#     [DEPENDENCIES "<find_dependency arguments>" ...])
#
# Builds a shared library with the alias Strova::<EXPORT_NAME>, an export
# header <target>_export.h defining <TARGET>_EXPORT, the public include dir
# <component>/include, install rules and a package config so that an outside
# project can find_package(<PACKAGE>) after cmake --install.
function(strova_add_library target)
  cmake_parse_arguments(A "STATIC" "PACKAGE;EXPORT_NAME" "SOURCES;PUBLIC_HEADERS;PUBLIC_LIBS;PRIVATE_LIBS;DEPENDENCIES" ${ARGN})
  if(NOT A_PACKAGE OR NOT A_EXPORT_NAME)
    message(FATAL_ERROR "strova_add_library(${target}) needs PACKAGE and EXPORT_NAME")
  endif()
  add_library(${target} SHARED ${A_SOURCES} ${A_PUBLIC_HEADERS})
  add_library(Strova::${A_EXPORT_NAME} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${A_EXPORT_NAME}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  string(TOUPPER ${target} upper)
  generate_export_header(${target}
    BASE_NAME ${upper}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${target}_export.h)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${A_PACKAGE}>)
  target_link_libraries(${target} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})

  install(TARGETS ${target} EXPORT ${A_PACKAGE}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(headers)
  foreach(h IN LISTS A_PUBLIC_HEADERS)
    list(APPEND headers ${CMAKE_CURRENT_SOURCE_DIR}/${h})
  endforeach()
  install(FILES ${headers} ${CMAKE_CURRENT_BINARY_DIR}/include/${target}_export.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${A_PACKAGE})
  install(EXPORT ${A_PACKAGE}Targets NAMESPACE Strova::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${A_PACKAGE})

  set(STROVA_PACKAGE_DEPENDENCIES "")
  foreach(dep IN LISTS A_DEPENDENCIES)
    string(APPEND STROVA_PACKAGE_DEPENDENCIES "find_dependency(${dep})\n")
  endforeach()
  set(STROVA_PACKAGE_NAME ${A_PACKAGE})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${A_PACKAGE}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${A_PACKAGE})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${A_PACKAGE}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${A_PACKAGE}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${A_PACKAGE}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${A_PACKAGE})
endfunction()

# strova_add_test(<name> SOURCES <files> LIBS <libs> [ENVIRONMENT <VAR=value>...] [TIMEOUT <s>])
# One QTest executable registered with ctest. Tests run with the offscreen
# platform, so widgets work without a display.
function(strova_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT STROVA_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${A_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${A_ENVIRONMENT}")
endfunction()
