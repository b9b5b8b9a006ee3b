#include "internal/foundation/machinename/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <memory>

namespace trelm::foundation::machinename {

std::string toNFC(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  nfc->normalizeUTF8(0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                     nullptr, status);
  return U_SUCCESS(status) ? out : std::string(s);
}

std::vector<size_t> graphemeEnds(std::string_view s) {
  std::vector<size_t> ends;
  if (s.empty()) return ends;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  {
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) it->setText(text, status);
    if (U_SUCCESS(status)) {
      it->first();
      for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        ends.push_back(static_cast<size_t>(end));
      }
    }
  }
  utext_close(text);
  // Without ICU's data every code point would be lost: treat the whole text
  // as one cluster rather than as none.
  if (ends.empty()) ends.push_back(s.size());
  return ends;
}

}  // namespace trelm::foundation::machinename
