#pragma once
// A UTF-8 character locale for the calling thread only, for libraries that convert names
// through the current locale (libarchive). The process-wide locale is left alone, so the
// user interface may call setlocale while a worker holds one of these.
// Thread safety: each object belongs to the thread that built it; build and destroy it on
// that thread.
#include <locale.h>

class CScopedUtf8Locale {
  public:
    // Makes "C.UTF-8" the calling thread's locale until destruction. Where the system lacks
    // it, the thread keeps the locale it had (names in non-ASCII then fail to convert).
    CScopedUtf8Locale();
    ~CScopedUtf8Locale();
    CScopedUtf8Locale(const CScopedUtf8Locale&) = delete;
    CScopedUtf8Locale& operator=(const CScopedUtf8Locale&) = delete;

  private:
    locale_t utf8_ = nullptr;      // owned; nullptr when the locale could not be made
    locale_t previous_ = nullptr;  // the thread's locale before, put back at destruction
};
