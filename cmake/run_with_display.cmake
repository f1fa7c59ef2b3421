# Runs PROGRAM with a display: the one the environment names, else (on Linux
# and the like) a virtual X server started by xvfb-run. Its 1280 × 1024 screen
# holds the smartphone page as it is and the tablet page zoomed out, as a
# laptop's screen would.
if(NOT PROGRAM)
  message(FATAL_ERROR "run_with_display.cmake: PROGRAM is not set")
endif()
set(command "${PROGRAM}")
if(CMAKE_HOST_UNIX AND NOT CMAKE_HOST_APPLE AND "$ENV{DISPLAY}" STREQUAL ""
   AND "$ENV{WAYLAND_DISPLAY}" STREQUAL "")
  find_program(XVFB_RUN xvfb-run)
  if(NOT XVFB_RUN)
    message(FATAL_ERROR "No display, and no xvfb-run to start one (Debian: xvfb xauth)")
  endif()
  set(command "${XVFB_RUN}" -a -s "-screen 0 1280x1024x24" "${PROGRAM}")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
