// Deterministic two-level collation of 8-bit (UTF-8) text keys.
#include "foundation/StringCollation.h"

namespace {

// Orders keys in two passes: FirstLevel compares bytes with A to Z folded, then length, and
// CompareStringLocale breaks remaining ties by case. Bytes outside A to Z keep their unsigned
// value, so non-ASCII UTF-8 sorts after ASCII.
unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

int FirstLevel(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = FoldCase(static_cast<unsigned char>(a[i]));
    const unsigned char cb = FoldCase(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

int CompareTextLocale(std::string_view a, std::string_view b) { return FirstLevel(a, b); }

int CompareStringLocale(std::string_view a, std::string_view b) {
  if (int r = FirstLevel(a, b)) return r;
  // Same letters, same length: the first letter that differs in case decides.
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[i]);
    // Both bytes are the same letter here, so testing one suffices: "aB" against "Ab" gives -1 at
    // the first.
    if (ca != cb) return (ca >= 'a' && ca <= 'z') ? -1 : 1;
  }
  return 0;
}
