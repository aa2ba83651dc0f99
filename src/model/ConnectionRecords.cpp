/*
 * Maps two character-set captions to session values; repeating the call changes nothing, since
 * neither result matches a caption.
 */
#include "model/ConnectionRecords.h"

#include "platform/AsciiCase.h"

void CConnectionBlock::ResolveCharsetChoice() {
    if (AsciiEqualsNoCase(Charset, "Automatically detect"))
        Charset.clear();
    else if (AsciiEqualsNoCase(Charset, "Do not detect"))
        Charset = kCharsetDoNotDetect;
}
