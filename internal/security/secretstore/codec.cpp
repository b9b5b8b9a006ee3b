/*
 * Converts secret bytes to and from text. encodeBase64 writes standard Base64 with "=" fill,
 * decodeBase64 reverses it strictly and reports the offset of the first bad character, and
 * decodeHex reads pairs of digits. The per-character helpers return -1 outside their alphabet,
 * which is how each decoder rejects stray input.
 */
#include "internal/security/secretstore/codec.h"

namespace trelm::secretstore {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

rt::Error illegalBase64(size_t at) {
  return rt::Error::New("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

std::string encodeBase64(std::string_view data) {
  std::string out;
  // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                 static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = data.size() - i;
  // One leftover byte yields two characters and "==", and two leftover bytes yield three and "=";
  // for example "M" gives v = 0x4D0000 and then "TQ==".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

rt::Result<std::string> decodeBase64(std::string_view text) {
  // Positions in errors count from the start of `text`, line breaks included.
  std::string out;
  unsigned acc = 0;
  int have = 0;     // sextets in acc
  int fill = 0;     // "=" seen
  size_t lastPos = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    lastPos = i;
    if (c == '=') {
      // Fill may only complete a group that holds two or three sextets.
      if (have + fill < 2) return illegalBase64(i);
      ++fill;
      // A group never holds more than four sextets and fill together, so a third "=" fails here.
      if (have + fill > 4) return illegalBase64(i);
      continue;
    }
    int v = base64Value(c);
    // Once any "=" is seen, a further data character fails, so fill can only end the input.
    if (v < 0 || fill > 0) return illegalBase64(i);
    acc = acc << 6 | static_cast<unsigned>(v);
    if (++have == 4) {
      out += static_cast<char>(acc >> 16 & 255);
      out += static_cast<char>(acc >> 8 & 255);
      out += static_cast<char>(acc & 255);
      acc = 0;
      have = 0;
    }
  }
  // Three sextets (18 bits) are shifted by 6 to fill 24 bits and give two bytes. Two sextets (12
  // bits) are shifted by 12 and give one byte. The unused low bits are dropped without being
  // checked.
  if (have + fill == 4 && fill > 0) {
    if (have == 3) {
      acc <<= 6;
      out += static_cast<char>(acc >> 16 & 255);
      out += static_cast<char>(acc >> 8 & 255);
    } else {
      acc <<= 12;
      out += static_cast<char>(acc >> 16 & 255);
    }
    return out;
  }
  // An unfilled partial group fails at the last character that is not a line break. Empty input
  // returns an empty string.
  if (have != 0 || fill != 0) return illegalBase64(lastPos);
  return out;
}

rt::Result<std::string> decodeHex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexValue(text[i]);
    if (hi < 0) return rt::Error::New("invalid hex byte at input byte " + std::to_string(i));
    // The digit is checked before the length, so "abz" fails as invalid at byte 2, while "ab1"
    // fails as odd length.
    if (i + 1 == text.size()) return rt::Error::New("odd length hex string");
    int lo = hexValue(text[i + 1]);
    if (lo < 0) return rt::Error::New("invalid hex byte at input byte " + std::to_string(i + 1));
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace trelm::secretstore
