/*
 * Cleans a path in one left-to-right pass that copies elements into out and backs up over them for
 * "..". Joining concatenates the elements and then cleans the result.
 */
#include "internal/runtime/filepath.h"

namespace trelm::rt {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0, dotdot = 0;  // dotdot: where ".." may no longer back up
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      // Removes the last element and its separator, never going back past dotdot. For "a/../..",
      // the first ".." removes "a" and the second, with nothing left to remove, is kept.
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        if (out.size() > dotdot) out.pop_back();  // the separator before the removed element
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        // A kept ".." cannot be removed by a later one, so "../.." stays as it is.
        dotdot = out.size();
      }
    } else {
      // A separator goes before every element but the first; in a rooted path the leading "/"
      // already serves.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool started = false;
  for (auto e : elems) {
    // Only leading empty elements are skipped. Later ones join as "//", which CleanPath collapses:
    // {"", "a", "", "b"} gives "a/b".
    if (!started && e.empty()) continue;
    if (started) joined.push_back('/');
    joined.append(e);
    started = true;
  }
  return started ? CleanPath(joined) : std::string();
}

}  // namespace trelm::rt
