# Runs a table's generator into the build tree and fails when its output
# differs from the committed table, so that table and generator cannot drift
# apart (nor the reference they came from). GENERATOR_ARGS, if given, follow
# the output path on the generator's command line.
# Usage: cmake -DPYTHON=... -DGENERATOR=... -DCOMMITTED=... -DOUTPUT=...
#              [-DGENERATOR_ARGS=...] -P this
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${OUTPUT} ${GENERATOR_ARGS}
                RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed: ${generated}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${OUTPUT}
                RESULT_VARIABLE differs)
if(differs)
    execute_process(COMMAND diff -u ${COMMITTED} ${OUTPUT} OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} generates; regenerate it:\n"
                        "${difference}")
endif()
