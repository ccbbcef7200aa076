# Writes the text of INPUT into OUTPUT as the C++ character array NAME in namespace NAMESPACE
# (run with cmake -P at build time, so an edit of INPUT rebuilds only what uses it).
file(READ ${INPUT} text)
set(delimiter "embedded_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string delimiter ${delimiter}")
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; edit that file instead.\n"
     "namespace ${NAMESPACE} {\n"
     "extern const char ${NAME}[] = R\"${delimiter}(${text})${delimiter}\";\n"
     "}\n")
