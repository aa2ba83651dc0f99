/*
 * Swaps the calling thread's locale on construction and, on destruction, puts the old one back
 * before freeing the new one, which must not be in use then.
 */
#include "platform/ThreadLocale.h"

CScopedUtf8Locale::CScopedUtf8Locale() {
    utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8_ != nullptr)
        previous_ = ::uselocale(utf8_);
}

CScopedUtf8Locale::~CScopedUtf8Locale() {
    if (utf8_ == nullptr)
        return;
    ::uselocale(previous_);
    ::freelocale(utf8_);
}
