#pragma once
// printf-style text from a format and a list of Values, so that every message
// and log line of the system can be written with its format verbatim.
//
// Directives: "%" [n$] [flags -+ #0'] [width | *] [.precision | .*]
// [length hh h l ll q z j t L] conversion, where the conversion is one of
//   @        the value's description ("(null)" for nil)
//   d i      signed integer: 32 bits without a length, 64 bits with l, ll, q, z, j, t
//   u o x X  unsigned integer, same widths
//   f F e E g G a A   floating point; g and G take the value in single precision
//   c        one byte;  s  the value's text ("(null)" for nil)
//   %        a literal percent sign.
// Positional directives ("%1$d", "%2$@") pick the n-th value, counting from 1.
//
// Rules a caller may rely on:
// - A missing value reads as nil: "(null)" for %@ and %s, 0 for numbers. Extra
//   values are ignored. Nothing here reads past the list or crashes.
// - Numbers always use "." as the decimal separator, whatever the C locale.
// - A directive that is not understood ("%y", "%n", a lone "%" at the end) is
//   copied to the output as written.
// - Width and precision are capped at 4096 so a hostile "*" value cannot make
//   a huge allocation. Width and precision do not apply to %@.
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

std::string formatPrintf(std::string_view format, const Array& values = {});

}  // namespace fnd
