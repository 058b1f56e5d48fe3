# Writes a C++ source that holds a file's bytes, so that the program serves
# them as the file holds them, without reading it at run time:
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cc -DNAME=Function -P web/embed.cmake
# OUTPUT defines std::string_view kelpie::web::asset_bytes::NAME(), declared
# in web/asset_bytes.h, returning the bytes of INPUT. The bytes are written
# as numbers, sixteen a line, so that no byte needs escaping.
foreach(setting INPUT OUTPUT NAME)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "embed.cmake: -D${setting}=... is wanted")
  endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," numbers "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n      " numbers "${numbers}")
get_filename_component(file_name "${INPUT}" NAME)
# The array ends in a 0 that is not one of the file's bytes, so that an
# empty file makes an array too.
file(WRITE "${OUTPUT}"
"// ${file_name}'s ${size} bytes, written by web/embed.cmake from web/assets/${file_name}.
#include \"web/asset_bytes.h\"

namespace kelpie::web::asset_bytes {

std::string_view ${NAME}() {
  static const unsigned char kBytes[] = {
      ${numbers}0};
  return {reinterpret_cast<const char*>(kBytes), ${size}};
}

}  // namespace kelpie::web::asset_bytes
")
