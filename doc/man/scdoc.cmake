# Runs scdoc on one page: cmake -DSCDOC=... -DINPUT=page.scd -DOUTPUT=page -P scdoc.cmake
# (scdoc reads standard input and writes standard output). A page with a markup error fails
# the build with scdoc's message and leaves no output behind.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}
                ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${INPUT}: ${error}")
endif()
