# Writes a C++ source holding one text file as a character array.
# Inputs: OUT (the .cpp file), IN (the text file), NAME (the array's name),
# HEADER (the header that declares it).
file(READ "${IN}" text)
file(SIZE "${IN}" size)
set(body "// Written by the build from ${IN}: do not edit.\n#include \"${HEADER}\"\n\n")
string(APPEND body "const char ${NAME}[] = R\"zdtext(${text})zdtext\";\n")
string(APPEND body "const unsigned long ${NAME}Size = ${size};\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
