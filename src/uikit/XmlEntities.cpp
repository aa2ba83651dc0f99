/*
 * Replaces character references in text, such as "&amp;" and "&#65;", by the characters they stand
 * for. The decoder walks the text once, cuts out the short piece between "&" and ";", and hands it
 * to the numeric reader when it begins with "#", else to the name table. Both answer 0 for "not a
 * reference", and the decoder then leaves the "&" in the text, so malformed input is kept and
 * never reported as an error. Replaced characters are not scanned again.
 */
#include "uikit/XmlEntities.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/AsciiCase.h"

namespace {

// Rows must stay in byte order, capitals before small letters ("AElig" before "Aacute"), for the
// binary search. Two names that differ only in case need twoCases set on both rows; otherwise the
// pass that ignores case could answer with the wrong one.
struct Entity {
    std::string_view name;
    char32_t codePoint;
    bool twoCases;  // HTML 4 also has this name in another case: match the exact spelling only
};

// The 252 character entities of HTML 4 and "apos", sorted by name (byte order).
constexpr Entity kEntities[] = {
    {"AElig", 198, true},    {"Aacute", 193, true},    {"Acirc", 194, true},
    {"Agrave", 192, true},   {"Alpha", 913, true},     {"Aring", 197, true},
    {"Atilde", 195, true},   {"Auml", 196, true},      {"Beta", 914, true},
    {"Ccedil", 199, true},   {"Chi", 935, true},       {"Dagger", 8225, true},
    {"Delta", 916, true},    {"ETH", 208, true},       {"Eacute", 201, true},
    {"Ecirc", 202, true},    {"Egrave", 200, true},    {"Epsilon", 917, true},
    {"Eta", 919, true},      {"Euml", 203, true},      {"Gamma", 915, true},
    {"Iacute", 205, true},   {"Icirc", 206, true},     {"Igrave", 204, true},
    {"Iota", 921, true},     {"Iuml", 207, true},      {"Kappa", 922, true},
    {"Lambda", 923, true},   {"Mu", 924, true},        {"Ntilde", 209, true},
    {"Nu", 925, true},       {"OElig", 338, true},     {"Oacute", 211, true},
    {"Ocirc", 212, true},    {"Ograve", 210, true},    {"Omega", 937, true},
    {"Omicron", 927, true},  {"Oslash", 216, true},    {"Otilde", 213, true},
    {"Ouml", 214, true},     {"Phi", 934, true},       {"Pi", 928, true},
    {"Prime", 8243, true},   {"Psi", 936, true},       {"Rho", 929, true},
    {"Scaron", 352, true},   {"Sigma", 931, true},     {"THORN", 222, true},
    {"Tau", 932, true},      {"Theta", 920, true},     {"Uacute", 218, true},
    {"Ucirc", 219, true},    {"Ugrave", 217, true},    {"Upsilon", 933, true},
    {"Uuml", 220, true},     {"Xi", 926, true},        {"Yacute", 221, true},
    {"Yuml", 376, true},     {"Zeta", 918, true},      {"aacute", 225, true},
    {"acirc", 226, true},    {"acute", 180, false},    {"aelig", 230, true},
    {"agrave", 224, true},   {"alefsym", 8501, false}, {"alpha", 945, true},
    {"amp", 38, false},      {"and", 8743, false},     {"ang", 8736, false},
    {"apos", 39, false},     {"aring", 229, true},     {"asymp", 8776, false},
    {"atilde", 227, true},   {"auml", 228, true},      {"bdquo", 8222, false},
    {"beta", 946, true},     {"brvbar", 166, false},   {"bull", 8226, false},
    {"cap", 8745, false},    {"ccedil", 231, true},    {"cedil", 184, false},
    {"cent", 162, false},    {"chi", 967, true},       {"circ", 710, false},
    {"clubs", 9827, false},  {"cong", 8773, false},    {"copy", 169, false},
    {"crarr", 8629, false},  {"cup", 8746, false},     {"curren", 164, false},
    {"dArr", 8659, true},    {"dagger", 8224, true},   {"darr", 8595, true},
    {"deg", 176, false},     {"delta", 948, true},     {"diams", 9830, false},
    {"divide", 247, false},  {"eacute", 233, true},    {"ecirc", 234, true},
    {"egrave", 232, true},   {"empty", 8709, false},   {"emsp", 8195, false},
    {"ensp", 8194, false},   {"epsilon", 949, true},   {"equiv", 8801, false},
    {"eta", 951, true},      {"eth", 240, true},       {"euml", 235, true},
    {"euro", 8364, false},   {"exist", 8707, false},   {"fnof", 402, false},
    {"forall", 8704, false}, {"frac12", 189, false},   {"frac14", 188, false},
    {"frac34", 190, false},  {"frasl", 8260, false},   {"gamma", 947, true},
    {"ge", 8805, false},     {"gt", 62, false},        {"hArr", 8660, true},
    {"harr", 8596, true},    {"hearts", 9829, false},  {"hellip", 8230, false},
    {"iacute", 237, true},   {"icirc", 238, true},     {"iexcl", 161, false},
    {"igrave", 236, true},   {"image", 8465, false},   {"infin", 8734, false},
    {"int", 8747, false},    {"iota", 953, true},      {"iquest", 191, false},
    {"isin", 8712, false},   {"iuml", 239, true},      {"kappa", 954, true},
    {"lArr", 8656, true},    {"lambda", 955, true},    {"lang", 9001, false},
    {"laquo", 171, false},   {"larr", 8592, true},     {"lceil", 8968, false},
    {"ldquo", 8220, false},  {"le", 8804, false},      {"lfloor", 8970, false},
    {"lowast", 8727, false}, {"loz", 9674, false},     {"lrm", 8206, false},
    {"lsaquo", 8249, false}, {"lsquo", 8216, false},   {"lt", 60, false},
    {"macr", 175, false},    {"mdash", 8212, false},   {"micro", 181, false},
    {"middot", 183, false},  {"minus", 8722, false},   {"mu", 956, true},
    {"nabla", 8711, false},  {"nbsp", 160, false},     {"ndash", 8211, false},
    {"ne", 8800, false},     {"ni", 8715, false},      {"not", 172, false},
    {"notin", 8713, false},  {"nsub", 8836, false},    {"ntilde", 241, true},
    {"nu", 957, true},       {"oacute", 243, true},    {"ocirc", 244, true},
    {"oelig", 339, true},    {"ograve", 242, true},    {"oline", 8254, false},
    {"omega", 969, true},    {"omicron", 959, true},   {"oplus", 8853, false},
    {"or", 8744, false},     {"ordf", 170, false},     {"ordm", 186, false},
    {"oslash", 248, true},   {"otilde", 245, true},    {"otimes", 8855, false},
    {"ouml", 246, true},     {"para", 182, false},     {"part", 8706, false},
    {"permil", 8240, false}, {"perp", 8869, false},    {"phi", 966, true},
    {"pi", 960, true},       {"piv", 982, false},      {"plusmn", 177, false},
    {"pound", 163, false},   {"prime", 8242, true},    {"prod", 8719, false},
    {"prop", 8733, false},   {"psi", 968, true},       {"quot", 34, false},
    {"rArr", 8658, true},    {"radic", 8730, false},   {"rang", 9002, false},
    {"raquo", 187, false},   {"rarr", 8594, true},     {"rceil", 8969, false},
    {"rdquo", 8221, false},  {"real", 8476, false},    {"reg", 174, false},
    {"rfloor", 8971, false}, {"rho", 961, true},       {"rlm", 8207, false},
    {"rsaquo", 8250, false}, {"rsquo", 8217, false},   {"sbquo", 8218, false},
    {"scaron", 353, true},   {"sdot", 8901, false},    {"sect", 167, false},
    {"shy", 173, false},     {"sigma", 963, true},     {"sigmaf", 962, false},
    {"sim", 8764, false},    {"spades", 9824, false},  {"sub", 8834, false},
    {"sube", 8838, false},   {"sum", 8721, false},     {"sup", 8835, false},
    {"sup1", 185, false},    {"sup2", 178, false},     {"sup3", 179, false},
    {"supe", 8839, false},   {"szlig", 223, false},    {"tau", 964, true},
    {"there4", 8756, false}, {"theta", 952, true},     {"thetasym", 977, false},
    {"thinsp", 8201, false}, {"thorn", 254, true},     {"tilde", 732, false},
    {"times", 215, false},   {"trade", 8482, false},   {"uArr", 8657, true},
    {"uacute", 250, true},   {"uarr", 8593, true},     {"ucirc", 251, true},
    {"ugrave", 249, true},   {"uml", 168, false},      {"upsih", 978, false},
    {"upsilon", 965, true},  {"uuml", 252, true},      {"weierp", 8472, false},
    {"xi", 958, true},       {"yacute", 253, true},    {"yen", 165, false},
    {"yuml", 255, true},     {"zeta", 950, true},      {"zwj", 8205, false},
    {"zwnj", 8204, false},
};

// Counts the characters between "&" and ";". The longest name in the table, "thetasym", has eight,
// as do "#x10FFFF" and "#1114111" for the highest code point. The limit also keeps the search
// after a stray "&" short. A number padded with zeros beyond nine characters stays as text.
constexpr int kMaxReferenceLength = 9;

}  // namespace

// Returns the code point, or 0 for no match; no row holds 0, so the two cannot be confused. It
// tries the exact spelling first and then ignores case for the names that allow it.
char32_t LookUpEntityName(QStringView name) {
    if (name.isEmpty() || name.size() > kMaxReferenceLength)
        return 0;
    std::string spelt;
    for (QChar c : name) {
        // The cast below keeps only the low byte, so without this test U+0161 would turn into "a"
        // and could complete a false match.
        if (c.unicode() >= 128)
            return 0;
        spelt += char(c.unicode());
    }
    const auto* end = std::end(kEntities);
    const auto* exact = std::lower_bound(
        std::begin(kEntities), end, spelt,
        [](const Entity& e, const std::string& key) { return e.name < std::string_view(key); });
    if (exact != end && exact->name == spelt)
        return exact->codePoint;
    // This finds "LT" or "Nbsp" through "lt" and "nbsp". "AUML" gives 0, since it could mean
    // "Auml" or "auml" and both rows are marked. The scan is linear because byte order is of no
    // use once case is ignored.
    for (const Entity& e : kEntities) {
        if (!e.twoCases && AsciiEqualsNoCase(e.name, spelt))
            return e.codePoint;
    }
    return 0;
}

namespace {

// Returns -1 for a character that is no digit in this base; letters count only in base 16, so "a"
// ends a decimal number.
int DigitValue(char16_t c, int base) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (base == 16 && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (base == 16 && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads the digits of a numeric reference as far as they go; 0 when there are none or the
// value leaves the Unicode range.
char32_t NumericReference(QStringView body) {
    int base = 10;
    qsizetype i = 1;  // past "#"
    // "#x20AC" and "#8364" both give 8364. With nothing after "#" or "#x" the value stays 0, which
    // the caller takes as no reference.
    if (i < body.size() && (body[i] == u'x' || body[i] == u'X')) {
        base = 16;
        ++i;
    }
    char32_t value = 0;
    for (; i < body.size(); ++i) {
        const int digit = DigitValue(body[i].unicode(), base);
        // What was read so far still counts: "#65z" gives 65, and the caller drops the "z" along
        // with the rest of the reference.
        if (digit < 0)
            break;
        value = value * base + char32_t(digit);
        // Testing after each digit also prevents overflow: the value is at most 0x10FFFF before
        // the next step, and sixteen times that plus 15 still fits in 32 bits.
        if (value > 0x10FFFF)
            return 0;
    }
    return value;
}

}  // namespace

QString DecodeXmlEntities(QStringView text) {
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    // Enough for the whole result, as a reference is always longer than the one or two UTF-16
    // units that replace it.
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // Find the ";" within the next nine characters, all of them ASCII.
        qsizetype semi = -1;
        // The limit leaves room for nine characters and then the ";" in tenth place. A character
        // outside ASCII ends the search early, since neither a name nor a number can contain one.
        for (qsizetype k = i + 1; k < text.size() && k <= i + 1 + kMaxReferenceLength; ++k) {
            if (text[k].unicode() >= 128)
                break;
            if (text[k] == u';') {
                semi = k;
                break;
            }
        }
        char32_t cp = 0;
        // Also false when no ";" was found, as semi is then -1. For "&;" it keeps the body from
        // being empty, which body[0] below relies on.
        if (semi > i + 1) {
            const QStringView body = text.mid(i + 1, semi - i - 1);
            cp = body[0] == u'#' ? NumericReference(body) : LookUpEntityName(body);
        }
        if (cp < 1 || cp > 0x10FFFF) {
            out += c;  // the "&" stays; decoding goes on after it
            // Moves past the "&" alone, not past the ";" that was found. In "& &lt;" the first
            // body is " &lt", which is no name; the second "&" is then met in its turn and becomes
            // "<".
            ++i;
            continue;
        }
        out += QString::fromUcs4(&cp, 1);
        // Goes on after the ";" in the source, so the output is not decoded twice: "&amp;lt;"
        // gives "&lt;" and not "<".
        i = semi + 1;
    }
    return out;
}
