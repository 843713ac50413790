# One HTML file from the page's template, style, script and module.
cmake_minimum_required(VERSION 3.25)
file(READ ${TEMPLATE} html)
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
file(READ ${MODULE} module)
# A "</script" inside a script would end it early.
string(REPLACE "</script" "<\\/script" module "${module}")
string(REPLACE "{{STYLE}}" "${style}" html "${html}")
string(REPLACE "{{VERSION}}" "${VERSION}" html "${html}")
string(REPLACE "{{MODULE}}" "${module}" html "${html}")
string(REPLACE "{{SCRIPT}}" "${script}" html "${html}")
file(WRITE ${OUTPUT} "${html}")
