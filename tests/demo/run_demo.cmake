# The demonstration as a test (cmake -DDEMO=<treadbox-demo> -DRUN=<folder>
# -P run_demo.cmake): a fresh run folder in the build folder, the pictures
# left there to be looked at like the window suite's, the prefix removed
# after a run that got through and kept after one that did not.
file(REMOVE_RECURSE ${RUN})
file(MAKE_DIRECTORY ${RUN})
execute_process(COMMAND ${DEMO} ${RUN} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demonstration failed (${status}); its folder: ${RUN}")
endif()
file(REMOVE_RECURSE ${RUN}/support ${RUN}/bundle)
