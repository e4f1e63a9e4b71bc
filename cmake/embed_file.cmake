# Script mode: writes OUTPUT, a C++ file holding the bytes of INPUT as NAME.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the initialiser into lines of 32 bytes to keep the file readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.
#include <span>

namespace vesprin::assets {
namespace {
alignas(16) const unsigned char data[${size} + 1] = {
${bytes}0x00};
}  // namespace
extern const std::span<const unsigned char> ${NAME}{data, ${size}};
}  // namespace vesprin::assets
")
