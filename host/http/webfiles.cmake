# Turns the files under resources/web/ into a C++ table of (name, bytes) that calhost serves as
# the console's static files. Names are relative to the folder ("console.css", "img/x.gif").
# Arguments: -DDIR=<resources/web> -DOUT=<generated .cpp>
file(GLOB_RECURSE FILES RELATIVE ${DIR} ${DIR}/*)
list(SORT FILES)
set(BODY "")
set(TABLE "")
set(N 0)
foreach(NAME IN LISTS FILES)
  file(READ ${DIR}/${NAME} HEX HEX)
  string(LENGTH "${HEX}" HEXLEN)
  math(EXPR SIZE "${HEXLEN} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
  string(APPEND BODY "const unsigned char kFile${N}[] = {${BYTES} 0};\n")
  string(APPEND TABLE "    {\"${NAME}\", kFile${N}, ${SIZE}},\n")
  math(EXPR N "${N} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from resources/web/; do not edit.\n#include \"webfiles.h\"\n\nnamespace webconsole {\nnamespace {\n${BODY}\nconst EmbeddedWebFile kFiles[] = {\n${TABLE}    {nullptr, nullptr, 0},\n};\n}  // namespace\n\nconst EmbeddedWebFile* EmbeddedWebFiles() { return kFiles; }\n}  // namespace webconsole\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
