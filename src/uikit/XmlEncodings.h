#pragma once
// Encoding names and byte-to-UTF-16 conversion for the XML reader.
// Thread safety: pure functions, safe to call from any thread.
#include <QByteArray>
#include <QString>

// Code page numbers the reader gives special treatment.
constexpr int kCodePageAnsi = 1252;  // "the ANSI code page": Windows-1252 here
constexpr int kCodePageUtf16LE = 1200;
constexpr int kCodePageUtf16BE = 1201;
constexpr int kCodePageUtf32LE = 12000;
constexpr int kCodePageUtf32BE = 12001;
constexpr int kCodePageUtf8 = 65001;
// Our own marker for names that begin with "UTF-32" (as spelt, upper case).
constexpr int kCodePageUtf32Marker = -32;

// The code page of a character-set name: the name is lower-cased (ASCII) and looked up
// exactly in the table of registered names and aliases; a name beginning with "UTF-32" gives
// kCodePageUtf32Marker; an unknown or empty name gives kCodePageAnsi.
int CodePageFromEncodingName(const QString& name);

// True when the name is in the table (after lower-casing).
bool IsKnownEncodingName(const QString& name);

// Converts 8-bit (or multi-byte) text in the given code page to UTF-16. Windows-1252 uses our
// own table; UTF-8 and UTF-32 are decoded here; every other code page goes through iconv and
// falls back to Windows-1252 when iconv does not know it. A sequence the code page cannot
// decode becomes U+FFFD.
QString DecodeCodePage(const QByteArray& bytes, int codePage);

// The byte test that decides whether undeclared text is UTF-8: a byte of 0x80 or more starts
// a sequence whose length its bits 0x20, 0x10 and 0x08 give (all three set is invalid);
// further bytes must be 0x80 or more. Returns 1 when the bytes pass, 0 when they fail, and
// 2 when the only fault is a sequence cut off by the end of the data.
int TestUtf8(const QByteArray& bytes);
