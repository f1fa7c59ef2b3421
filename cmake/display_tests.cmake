# Tests that need a display and Qt's web engine (the preview of a book). Each
# runs as one process, as the engine takes a while to start, through
# run_with_display.cmake, which starts Xvfb when no display is set. The
# engine's sandbox refuses to run as root (as in a CI container); the tests
# show only books of their own making.
function(vdocx_add_display_test target)
  add_test(NAME ${target}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/cmake/run_with_display.cmake)
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1"
    TIMEOUT 900)
  if(VDOCX_SANITIZERS MATCHES "address")
    # The engine's library, built without the sanitizers, frees some of its own
    # objects with a sized delete of another size, and keeps memory to the end:
    # neither is ours to answer for.
    set_tests_properties(${target} PROPERTIES ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0;LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/web_engine.supp")
  endif()
endfunction()
