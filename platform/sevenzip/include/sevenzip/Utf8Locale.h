// The archive library turns names into and out of the 7z header's UTF-16
// through the C runtime's character functions. While one of these lives, the
// calling thread reads them as UTF-8, whatever the process locale is.
#pragma once

#include <locale.h>

namespace SevenZip {

class CUtf8ThreadLocale {
 public:
  CUtf8ThreadLocale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (utf8_) previous_ = uselocale(utf8_);
  }
  ~CUtf8ThreadLocale() {
    if (!utf8_) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  CUtf8ThreadLocale(const CUtf8ThreadLocale&) = delete;
  CUtf8ThreadLocale& operator=(const CUtf8ThreadLocale&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace SevenZip
