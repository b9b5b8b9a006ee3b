// The shortest decimal text of a float that reads back to the same value at
// its width, written plain or in exponent form depending on its magnitude.
#pragma once

#include <string>

namespace trelm::rt {

struct FloatNotation {
  int minPlainExp;      // exponents below this are written in exponent form
  int maxPlainExp;      // exponents from this on are written in exponent form
  int exponentDigits;   // the exponent is zero-padded to this many digits
};

// JSON numbers: plain for 1e-6 <= |v| < 1e21, otherwise "1e-7", "1e+21".
inline constexpr FloatNotation kJSONNotation{-6, 21, 1};
// Go's %v: plain for 1e-4 <= |v| < 1e6, otherwise "1e-05", "1e+06".
inline constexpr FloatNotation kGoVNotation{-4, 6, 2};

// Appends v (finite) to out. Negative zero keeps its sign ("-0").
void AppendShortestFloat(std::string& out, double v, FloatNotation n);
void AppendShortestFloat(std::string& out, float v, FloatNotation n);

}  // namespace trelm::rt
