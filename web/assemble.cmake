# One HTML file from the page's template, style, script and module, and the script of
# the formats and cuts that the core's program CAPABILITIES writes (run by RUNNER, the
# build's runner of its programs).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${RUNNER} ${CAPABILITIES} js OUTPUT_VARIABLE formats RESULT_VARIABLE failed)
if(NOT failed STREQUAL "0")
  message(FATAL_ERROR "${CAPABILITIES} js failed: ${failed}")
endif()
file(READ ${TEMPLATE} html)
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
file(READ ${MODULE} module)
# A "</script" inside a script would end it early.
string(REPLACE "</script" "<\\/script" module "${module}")
string(REPLACE "{{STYLE}}" "${style}" html "${html}")
string(REPLACE "{{VERSION}}" "${VERSION}" html "${html}")
string(REPLACE "{{FORMATS}}" "${formats}" html "${html}")
string(REPLACE "{{MODULE}}" "${module}" html "${html}")
string(REPLACE "{{SCRIPT}}" "${script}" html "${html}")
file(WRITE ${OUTPUT} "${html}")
