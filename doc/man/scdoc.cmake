# Runs scdoc on one page: cmake -DSCDOC=... -DINPUT=page.scd -DOUTPUT=page -P scdoc.cmake
# (scdoc reads standard input and writes standard output). A page with a markup error fails
# the build with scdoc's message and leaves no output behind.
#
# The pages are full of words typed as they are (options, alarm names, record keys): the man
# macros' .TH turns hyphenation back on after scdoc's .nh, so .nh comes again after it, and a
# word is never split with a hyphen the user would copy.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}
                ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${INPUT}: ${error}")
endif()
file(READ ${OUTPUT} page)
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
