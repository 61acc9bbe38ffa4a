# Turns a file into a C++ source holding its bytes, so the page ships inside the program.
# Inputs: IN (file), OUT (source), NAME (symbol base name).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}.tmp"
  "#include <cstddef>\nnamespace orvel {\n"
  "extern const char ${NAME}[];\nextern const std::size_t ${NAME}Size;\n"
  "const char ${NAME}[] = {${bytes} 0};\n"
  "const std::size_t ${NAME}Size = ${size};\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
