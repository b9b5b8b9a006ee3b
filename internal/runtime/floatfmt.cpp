#include "internal/runtime/floatfmt.h"

#include <charconv>
#include <cstdlib>

namespace trelm::rt {
namespace {

template <class F>
void appendShortest(std::string& out, F v, FloatNotation n) {
  // The shortest round-trip digits come from the scientific form
  // "-d.ddde+XX"; the digits are then placed by the notation's rule.
  char sci[64];
  const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[32];
  size_t nd = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exp);

  if (exp < n.minPlainExp || exp >= n.maxPlainExp) {
    out.push_back(digits[0]);
    if (nd > 1) {
      out.push_back('.');
      out.append(digits + 1, nd - 1);
    }
    out += exp < 0 ? "e-" : "e+";
    char e[8];
    char* ee = std::to_chars(e, e + sizeof e, std::abs(exp)).ptr;
    for (auto len = ee - e; len < n.exponentDigits; ++len) out.push_back('0');
    out.append(e, ee);
    return;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits, nd);
  } else if (static_cast<size_t>(exp) + 1 >= nd) {
    out.append(digits, nd);
    out.append(static_cast<size_t>(exp) + 1 - nd, '0');
  } else {
    out.append(digits, static_cast<size_t>(exp) + 1);
    out.push_back('.');
    out.append(digits + exp + 1, nd - static_cast<size_t>(exp) - 1);
  }
}

}  // namespace

void AppendShortestFloat(std::string& out, double v, FloatNotation n) { appendShortest(out, v, n); }
void AppendShortestFloat(std::string& out, float v, FloatNotation n) { appendShortest(out, v, n); }

}  // namespace trelm::rt
