/*
 * Turns text in a named or numbered character encoding into UTF-16 and judges whether raw bytes
 * look like UTF-8. A declared name is lower-cased and searched in one sorted table, which yields a
 * code page number. That number then picks either a decoder written here or an iconv converter
 * whose name comes from a second table. Both steps have Windows-1252 as their last resort, so an
 * unknown name or number still leads to some text. The byte test stands apart from the tables and
 * suits text that declares nothing. The tables are constant and no state is kept between calls.
 */
#include "uikit/XmlEncodings.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/CodePages.h"

namespace {

// Rows must stay lower-case and in byte order, because the lookup lower-cases its key and searches
// by halving. In that order "-" comes before digits, digits before "_" and "_" before letters, so
// "ks_c_5601-1989" precedes "ks_c_5601_1987". A misplaced row can make itself or its neighbours
// impossible to find.
struct EncodingName {
    std::string_view name;
    // Many names may share one number. Where iconv does not call it "CP" plus the number,
    // kIconvNames needs a row for it too.
    int codePage;
};

// The registered character-set names and aliases of the code pages the reader knows, sorted
// by name. ("cp1256 " with its trailing blank is one of the registered spellings.)
constexpr EncodingName kEncodingNames[] = {
    {"_iso-2022-jp", 50221},
    {"_iso-2022-jp$sio", 50222},
    {"ansi_x3.4-1968", 20127},
    {"ansi_x3.4-1986", 20127},
    {"arabic", 28596},
    {"ascii", 20127},
    {"asmo-708", 708},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"ccsid00858", 858},
    {"chinese", 936},
    {"cn-big5", 950},
    {"cn-gb", 936},
    {"codepage437", 437},
    {"cp-gr", 869},
    {"cp-is", 861},
    {"cp00858", 858},
    {"cp1125", 1125},
    {"cp1133", 1133},
    {"cp1200", 1200},
    {"cp12000", 12000},
    {"cp12001", 12001},
    {"cp1201", 1201},
    {"cp1250", 1250},
    {"cp1251", 1251},
    {"cp1252", 1252},
    {"cp1253", 1253},
    {"cp1254", 1254},
    {"cp1255", 1255},
    {"cp1256", 1256},
    {"cp1256 ", 1256},
    {"cp1257", 1257},
    {"cp1258", 1258},
    {"cp1361", 1361},
    {"cp154", 154},
    {"cp367", 20127},
    {"cp437", 437},
    {"cp500", 775},
    {"cp50221", 50221},
    {"cp51932", 51932},
    {"cp65001", 65001},
    {"cp737", 737},
    {"cp775", 775},
    {"cp819", 28591},
    {"cp850", 850},
    {"cp852", 852},
    {"cp853", 853},
    {"cp855", 855},
    {"cp857", 857},
    {"cp858", 858},
    {"cp860", 860},
    {"cp861", 861},
    {"cp862", 862},
    {"cp863", 863},
    {"cp864", 864},
    {"cp865", 865},
    {"cp866", 866},
    {"cp869", 869},
    {"cp874", 874},
    {"cp932", 932},
    {"cp936", 936},
    {"cp949", 949},
    {"cp950", 950},
    {"csascii", 20127},
    {"csbig5", 950},
    {"cseuckr", 51949},
    {"cseucpkdfmtjapanese", 20932},
    {"csgb2312", 936},
    {"csgb231280", 936},
    {"csibm500", 775},
    {"csibm855", 855},
    {"csibm857", 857},
    {"csibm860", 860},
    {"csibm861", 861},
    {"csibm863", 863},
    {"csibm864", 864},
    {"csibm865", 865},
    {"csibm866", 866},
    {"csibm869", 869},
    {"csiso2022jp", 50221},
    {"csiso2022kr", 50225},
    {"csiso58gb231280", 936},
    {"csisolatin1", 28591},
    {"csisolatin2", 28592},
    {"csisolatin3", 28593},
    {"csisolatin4", 28594},
    {"csisolatin5", 28595},
    {"csisolatinarabic", 28596},
    {"csisolatincyrillic", 28595},
    {"csisolatingreek", 28597},
    {"csisolatinhebrew", 28598},
    {"cskoi8r", 20866},
    {"csksc56011987", 949},
    {"csmacintosh", 10000},
    {"cspc775baltic", 775},
    {"cspc8", 437},
    {"cspc850multilingual", 850},
    {"cspc862latinhebrew", 862},
    {"cspc8codepage437", 437},
    {"cspcp852", 852},
    {"csptcp154", 154},
    {"csshiftjis", 932},
    {"csunicode11utf7", 65000},
    {"cswindows31j", 932},
    {"cyrillic", 28595},
    {"cyrillic-asian", 154},
    {"dos-720", 720},
    {"dos-862", 862},
    {"dos-874", 874},
    {"ebcdic-cp-be", 775},
    {"ebcdic-cp-ch", 775},
    {"ecma-114", 28596},
    {"ecma-118", 28597},
    {"elot_928", 28597},
    {"euc-cn", 51936},
    {"euc-jp", 20932},
    {"euc-kr", 51949},
    {"extended_unix_code_packed_format_for_japanese", 20932},
    {"gb18030", 54936},
    {"gb2312", 936},
    {"gb2312-80", 936},
    {"gb231280", 936},
    {"gb_2312-80", 936},
    {"gbk", 936},
    {"greek", 28597},
    {"greek8", 28597},
    {"hebrew", 28598},
    {"hz-gb-2312", 52936},
    {"ibm-cp1133", 1133},
    {"ibm00858", 858},
    {"ibm367", 20127},
    {"ibm437", 437},
    {"ibm737", 737},
    {"ibm775", 775},
    {"ibm819", 28591},
    {"ibm850", 850},
    {"ibm852", 852},
    {"ibm855", 855},
    {"ibm857", 857},
    {"ibm860", 860},
    {"ibm861", 861},
    {"ibm862", 862},
    {"ibm863", 863},
    {"ibm864", 864},
    {"ibm865", 865},
    {"ibm866", 866},
    {"ibm869", 869},
    {"iso-2022-jp", 50220},
    {"iso-2022-jp-ms", 50221},
    {"iso-2022-kr", 50225},
    {"iso-4873:1986", 54936},
    {"iso-8859-1", 28591},
    {"iso-8859-11", 874},
    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},
    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},
    {"iso-8859-8-i", 38598},
    {"iso-8859-9", 28599},
    {"iso-ir-100", 28591},
    {"iso-ir-101", 28592},
    {"iso-ir-109", 28593},
    {"iso-ir-110", 28594},
    {"iso-ir-126", 28597},
    {"iso-ir-127", 28596},
    {"iso-ir-138", 28598},
    {"iso-ir-144", 28595},
    {"iso-ir-148", 28599},
    {"iso-ir-149", 949},
    {"iso-ir-58", 936},
    {"iso-ir-6", 20127},
    {"iso-ir-6us", 20127},
    {"iso2022-jp-ms", 50221},
    {"iso2022-kr", 50225},
    {"iso646-us", 20127},
    {"iso8859-1", 28591},
    {"iso8859-13", 28603},
    {"iso8859-15", 28605},
    {"iso8859-2", 28592},
    {"iso8859-3", 28593},
    {"iso8859-4", 28594},
    {"iso8859-5", 28595},
    {"iso8859-6", 28596},
    {"iso8859-7", 28597},
    {"iso8859-8", 28598},
    {"iso8859-8-i", 38598},
    {"iso8859-9", 28599},
    {"iso_646.irv:1991", 20127},
    {"iso_8859-1", 28591},
    {"iso_8859-15", 28605},
    {"iso_8859-1:1987", 28591},
    {"iso_8859-2", 28592},
    {"iso_8859-2:1987", 28592},
    {"iso_8859-3", 28593},
    {"iso_8859-3:1988", 28593},
    {"iso_8859-4", 28594},
    {"iso_8859-4:1988", 28594},
    {"iso_8859-5", 28595},
    {"iso_8859-5:1988", 28595},
    {"iso_8859-6", 28596},
    {"iso_8859-6:1987", 28596},
    {"iso_8859-7", 28597},
    {"iso_8859-7:1987", 28597},
    {"iso_8859-8", 28598},
    {"iso_8859-8:1988", 28598},
    {"iso_8859-9", 28599},
    {"iso_8859-9:1989", 28599},
    {"johab", 1361},
    {"koi", 20866},
    {"koi8", 20866},
    {"koi8-r", 20866},
    {"koi8-ru", 21866},
    {"koi8-u", 21866},
    {"koi8r", 20866},
    {"korean", 949},
    {"ks-c-5601", 949},
    {"ks-c5601", 949},
    {"ks_c_5601", 949},
    {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949},
    {"ks_c_5601_1987", 949},
    {"ksc5601", 949},
    {"ksc_5601", 949},
    {"l1", 28591},
    {"l2", 28592},
    {"l3", 28593},
    {"l4", 28594},
    {"l5", 28599},
    {"l9", 28605},
    {"latin-9", 28605},
    {"latin1", 28591},
    {"latin2", 28592},
    {"latin3", 28593},
    {"latin4", 28594},
    {"latin5", 28599},
    {"latin9", 28605},
    {"logical", 38598},
    {"mac", 10000},
    {"macintosh", 10000},
    {"ms-ansi", 1252},
    {"ms-arab", 1256},
    {"ms-cyrl", 1251},
    {"ms-ee", 1250},
    {"ms-greek", 1253},
    {"ms-hebr", 1255},
    {"ms-turk", 1254},
    {"ms50221", 50221},
    {"ms51932", 51932},
    {"ms932", 932},
    {"ms936", 936},
    {"ms_kanji", 932},
    {"pc-multilingual-850+euro", 858},
    {"pt154", 154},
    {"ptcp154", 154},
    {"shifft_jis", 932},
    {"shifft_jis-ms", 932},
    {"shift-jis", 932},
    {"shift_jis", 932},
    {"sjis", 932},
    {"sjis-ms", 932},
    {"sjis-open", 932},
    {"sjis-win", 932},
    {"tis-620", 874},
    {"ucs-2", 1200},
    {"ucs-2be", 1201},
    {"ucs-2le", 1200},
    {"uhc", 949},
    {"unicode", 1200},
    {"unicode-1-1-utf-7", 65000},
    {"unicode-1-1-utf-8", 65001},
    {"unicode-2-0-utf-8", 65001},
    {"unicodefffe", 1201},
    {"us", 20127},
    {"us-ascii", 20127},
    {"utf-16", 1200},
    {"utf-16be", 1201},
    {"utf-16le", 1200},
    {"utf-32", 12000},
    {"utf-32be", 12001},
    {"utf-32le", 12000},
    {"utf-7", 65000},
    {"utf-8", 65001},
    {"utf16", 1200},
    {"utf16be", 1201},
    {"utf16le", 1200},
    {"utf32", 12000},
    {"utf32be", 12001},
    {"utf32le", 12000},
    {"utf8", 65001},
    {"visual", 28598},
    {"winbaltrim", 1257},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"windows-31j", 932},
    {"windows-50221", 50221},
    {"windows-51932", 51932},
    {"windows-874", 874},
    {"windows-932", 932},
    {"windows-936", 936},
    {"x-ansi", 1252},
    {"x-chinese-cns", 20000},
    {"x-chinese-eten", 20002},
    {"x-chinese_cns", 20000},
    {"x-cp1250", 1250},
    {"x-cp1251", 1251},
    {"x-cp20001", 20001},
    {"x-cp20003", 20003},
    {"x-cp20004", 20004},
    {"x-cp20005", 20005},
    {"x-cp20261", 20261},
    {"x-cp20269", 20269},
    {"x-cp20936", 20936},
    {"x-cp20949", 20949},
    {"x-cp50227", 50227},
    {"x-euc", 51932},
    {"x-euc-cn", 51936},
    {"x-euc-jp", 51932},
    {"x-europa", 29001},
    {"x-ia5", 20105},
    {"x-ia5-german", 20106},
    {"x-ia5-norwegian", 20108},
    {"x-ia5-swedish", 20107},
    {"x-iscii-as", 57006},
    {"x-iscii-be", 57003},
    {"x-iscii-de", 57002},
    {"x-iscii-gu", 57010},
    {"x-iscii-ka", 57008},
    {"x-iscii-ma", 57009},
    {"x-iscii-or", 57007},
    {"x-iscii-pa", 57011},
    {"x-iscii-ta", 57004},
    {"x-iscii-te", 57005},
    {"x-mac-arabic", 10004},
    {"x-mac-ce", 10029},
    {"x-mac-chinesesimp", 10008},
    {"x-mac-chinesetrad", 10002},
    {"x-mac-croatian", 10082},
    {"x-mac-cyrillic", 10007},
    {"x-mac-greek", 10006},
    {"x-mac-hebrew", 10005},
    {"x-mac-icelandic", 10079},
    {"x-mac-japanese", 10001},
    {"x-mac-korean", 10003},
    {"x-mac-romanian", 10010},
    {"x-mac-thai", 10021},
    {"x-mac-turkish", 10081},
    {"x-mac-ukrainian", 10017},
    {"x-ms-cp932", 932},
    {"x-sjis", 932},
    {"x-unicode-2-0-utf-7", 65000},
    {"x-unicode-2-0-utf-8", 65001},
    {"x-x-big5", 950},
    {"x_chinese-eten", 20002},
};

// iconv's name for a code page where "CP" + number is not it.
struct IconvName {
    int codePage;
    const char* name;
};
// Several numbers may lead to one converter: 50220, 50221 and 50222 share "ISO-2022-JP". A name
// given here goes to iconv_open as it stands, so one that iconv does not accept sends the text to
// the Windows-1252 fallback. The scan is linear, so the rows need no special order.
constexpr IconvName kIconvNames[] = {
    {154, "PT154"},
    {708, "ASMO-708"},
    {1361, "JOHAB"},
    {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"},
    {10017, "MAC-UK"},
    {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},
    {20000, "EUC-TW"},
    {20127, "ASCII"},
    {20866, "KOI8-R"},
    {20932, "EUC-JP"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {51932, "EUC-JP"},
    {51936, "EUC-CN"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
};

std::string IconvNameOf(int codePage) {
    for (const IconvName& n : kIconvNames) {
        if (n.codePage == codePage)
            return n.name;
    }
    // 1251 becomes "CP1251". Whether such a converter exists is not checked here; iconv_open finds
    // that out.
    return "CP" + std::to_string(codePage);
}

QString DecodeUtf32(const QByteArray& bytes, bool bigEndian) {
    QString out;
    // One UTF-16 unit for each four bytes is the usual case. Code points above 0xFFFF take two,
    // and then the string grows past this reserve.
    out.reserve(bytes.size() / 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    // A tail of one to three bytes is dropped: ten bytes give two code points and the last two
    // bytes are ignored.
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        // 41 00 00 00 in little-endian order and 00 00 00 41 in big-endian order both give 0x41.
        // The casts come before the shifts so that a top byte of 0x80 or more is not shifted into
        // the sign bit of an int.
        const char32_t cp = bigEndian ? (char32_t(p[i]) << 24 | char32_t(p[i + 1]) << 16 |
                                         char32_t(p[i + 2]) << 8 | p[i + 3])
                                      : (char32_t(p[i + 3]) << 24 | char32_t(p[i + 2]) << 16 |
                                         char32_t(p[i + 1]) << 8 | p[i]);
        // Surrogates and values above 0x10FFFF are not characters. Such a unit gives one "?", and
        // the loop still moves on by four bytes, so the units after it stay aligned.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += QLatin1Char('?');
        } else {
            out += QString::fromUcs4(&cp, 1);
        }
    }
    return out;
}

QString DecodeAnsi(const QByteArray& bytes) {
    // The length is passed with the pointer, so a NUL byte inside the text does not end it.
    return QString::fromStdString(Cp1252ToUtf8(std::string_view(bytes.constData(), bytes.size())));
}

// iconv to UTF-8, then to UTF-16. Returns false when iconv does not know the code page.
bool DecodeWithIconv(const QByteArray& bytes, int codePage, QString& out) {
    const std::string from = IconvNameOf(codePage);
    // UTF-8 as the target has no byte order to agree on, unlike UTF-16.
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // The one way to get false, with `out` untouched and nothing to close. Damaged bytes further
    // down still give true, with replacement characters in the text.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string utf8;
    std::string buffer(4096, '\0');
    // iconv asks for a non-const pointer but only reads the input. It moves this local pointer and
    // count forward as it converts, which is how the loop knows where to resume.
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // iconv may have converted part of the input before it stopped with an error, so the
        // output is collected before the result is looked at.
        utf8.append(buffer.data(), buffer.size() - outLeft);
        if (rc != size_t(-1))
            break;
        // The buffer is full but the input is fine: `in` already stands at the first unconverted
        // byte, and the next round starts with the whole buffer free again.
        if (errno == E2BIG)
            continue;
        // An undecodable or cut-off sequence: one replacement character, then go on after it.
        utf8 += "\xEF\xBF\xBD";
        // EINVAL means that the input ends inside a sequence. Nothing follows that could be
        // decoded, so one replacement character stands for the whole tail.
        if (errno == EINVAL)
            break;
        // iconv leaves `in` at the start of the bad sequence, so without this step the loop would
        // meet the same byte forever. As ASCII, 41 FF 42 gives "A", then U+FFFD for FF, then "B".
        ++in;
        --inLeft;
        // Puts the converter back into its initial shift state, so that a shift made before the
        // bad byte does not carry over to the text after it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a shift state (ISO-2022 and the like).
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    // A converter may also hold back a character until it has seen the next one; with a null input
    // it writes out what it still holds. Leaving this out could lose the end of the text.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    utf8.append(buffer.data(), buffer.size() - outLeft);
    iconv_close(cd);
    out = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return true;
}

}  // namespace

int CodePageFromEncodingName(const QString& name) {
    // This looks at the name as spelt, before lower-casing. A lower-case "utf-32" therefore passes
    // on to the table and gets 12000.
    if (name.startsWith(QLatin1String("UTF-32")))
        return kCodePageUtf32Marker;
    const std::string lower = AsciiToLower(name.toStdString());
    const auto* end = std::end(kEncodingNames);
    // Finds the first row that is not less than the key, which need not be a match: "latin6" lands
    // on "latin9", and an empty name on the very first row. Hence the comparison below; both of
    // these end as Windows-1252.
    const auto* it = std::lower_bound(std::begin(kEncodingNames), end, lower,
                                      [](const EncodingName& e, const std::string& key) {
                                          return e.name < std::string_view(key);
                                      });
    if (it != end && it->name == lower)
        return it->codePage;
    return kCodePageAnsi;
}

// CodePageFromEncodingName answers 1252 both for "windows-1252" and for a name it does not know;
// this function tells the two apart. It compares every row in turn, so the order of the table does
// not matter here.
bool IsKnownEncodingName(const QString& name) {
    const std::string lower = AsciiToLower(name.toStdString());
    return std::any_of(std::begin(kEncodingNames), std::end(kEncodingNames),
                       [&](const EncodingName& e) { return e.name == lower; });
}

QString DecodeCodePage(const QByteArray& bytes, int codePage) {
    switch (codePage) {
        case kCodePageAnsi:
            return DecodeAnsi(bytes);
        // Text that reaches this point was read byte-wise: a declaration that names a 16-bit
        // or 32-bit form cannot be true of it (it was found by reading the bytes as UTF-8),
        // so the bytes are read as UTF-8 rather than paired into garbage.
        case kCodePageUtf8:
        case kCodePageUtf16LE:
        case kCodePageUtf16BE:
            return QString::fromUtf8(bytes);
        // The marker carries no byte order, so it is read as little-endian, the same as 12000.
        case kCodePageUtf32Marker:
        case kCodePageUtf32LE:
            return DecodeUtf32(bytes, false);
        case kCodePageUtf32BE:
            return DecodeUtf32(bytes, true);
        default:
            break;
    }
    QString out;
    // False means that no converter could be opened, so the bytes are read as Windows-1252 instead
    // of being lost.
    if (DecodeWithIconv(bytes, codePage, out))
        return out;
    return DecodeAnsi(bytes);
}

// Checks only the shape of the sequences, without building code points. C3 A9 passes with 1; E9
// 20, an accented letter and a blank in Windows-1252, fails with 0, because E9 asks for two more
// bytes and 20 is below 0x80. Empty input and plain ASCII give 1.
int TestUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        // The first clear bit, going down from 0x20, gives the number of further bytes: C3 has
        // 0x20 clear and takes one, E2 has 0x10 clear and takes two, F0 has 0x08 clear and takes
        // three.
        if (!(c & 0x20)) {
            more = 1;
        } else if (!(c & 0x10)) {
            more = 2;
        } else if (!(c & 0x08)) {
            more = 3;
        } else {
            return 0;
        }
        ++i;
        for (int k = 0; k < more; ++k, ++i) {
            // E2 82 at the very end gives 2, not 0, so a caller can tell data that stops inside a
            // character from data that breaks the pattern. An earlier fault has already returned 0
            // by then.
            if (i >= n)
                return 2;
            if (p[i] < 0x80)
                return 0;
        }
    }
    return 1;
}
