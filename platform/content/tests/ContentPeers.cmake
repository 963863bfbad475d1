# content_peer_test(<test target> <peer script>)
# Compiles into the test the Python interpreter and the peer script it runs,
# so that the test finds its peer however it is started. Debian's python3
# comes first: scripts/install-deps installs the peers' modules for it.
function(content_peer_test target script)
  if(NOT TARGET ${target})
    return()
  endif()
  find_program(CONTENT_PEER_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT CONTENT_PEER_PYTHON3)
    find_program(CONTENT_PEER_PYTHON3 NAMES python3)
  endif()
  if(NOT CONTENT_PEER_PYTHON3)
    message(WARNING "python3 not found: ${target} will fail its peer checks")
    set(CONTENT_PEER_PYTHON3 "")
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  target_compile_definitions(${target} PRIVATE
    PEER_PYTHON="${CONTENT_PEER_PYTHON3}"
    PEER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/${script}")
endfunction()
