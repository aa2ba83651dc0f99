/*
 * Searches, replaces, splits and escapes text held as byte strings. ReplaceFirst and SplitString
 * build on ReplaceFirstFrom and SplitHead, which finish their results in locals before they assign
 * them, so a caller may pass its input as the output. DecodeEscapes is a row of ReplaceAll passes
 * over one text. PrintableName and ShownRecordText share one escape writer, but the first judges
 * single bytes while the second steps by whole UTF-8 sequences.
 */
#include "model/TextHelpers.h"

#include <algorithm>
#include <climits>

#include "platform/AsciiCase.h"
#include "platform/HexDigits.h"
#include "platform/Utf8.h"

int FindText(std::string_view text, std::string_view what) {
    const size_t p = text.find(what);
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

int EqualsNoCaseA(std::string_view a, std::string_view b) {
    return AsciiEqualsNoCase(a, b) ? 1 : 0;
}

int EqualsNoCase(std::string_view a, std::string_view b) {
    return AsciiEqualsNoCase(a, b) ? 1 : 0;
}

std::string ToLower(std::string_view text) {
    return AsciiToLower(text);
}

int ReplaceFirstFrom(const std::string& text, std::string_view what, std::string_view with,
                     size_t start, std::string& out) {
    // A start equal to the size is still searched: an empty `what` matches there, and `with` is
    // then appended.
    const size_t p = start > text.size() ? std::string::npos : text.find(what, start);
    if (p == std::string::npos) {
        if (&out != &text)
            out = text;
        return -1;
    }
    // Edited in a copy, so `what` and `with` may even point into `out`: it is assigned only after
    // their last use.
    std::string copy = text;
    copy.replace(p, what.size(), with);
    out = std::move(copy);
    return 0;
}

int ReplaceFirst(const std::string& text, std::string_view what, std::string_view with,
                 std::string& out) {
    return ReplaceFirstFrom(text, what, with, 0, out);
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string out(text);
    if (what.empty())
        return out;
    size_t p = 0;
    while ((p = out.find(what, p)) != std::string::npos) {
        out.replace(p, what.size(), with);
        // Steps over the inserted text, so a replacement that holds `what` cannot loop: "a" to
        // "aa" in "aba" gives "aabaa".
        p += with.size();
    }
    return out;
}

int SplitHead(const std::string& text, std::string_view sep, std::string& head, std::string& rest) {
    // An empty separator counts as not found; find would report it at 0, and SplitString would
    // then never end.
    const size_t p = sep.empty() ? std::string::npos : text.find(sep);
    if (p == std::string::npos)
        return -1;
    // Both pieces are cut before either output changes, as SplitString passes `remaining` as the
    // text and as the rest.
    std::string h = text.substr(0, p);
    std::string r = text.substr(p + sep.size());
    head = std::move(h);
    rest = std::move(r);
    return 0;
}

int SplitString(const std::string& text, std::string_view sep, std::vector<std::string>& pieces) {
    pieces.clear();
    std::string remaining = text;
    std::string head;
    // "a,,b" split at "," pushes "a" and "" here and "b" after the loop, giving 3.
    while (SplitHead(remaining, sep, head, remaining) == 0)
        pieces.push_back(head);
    pieces.push_back(remaining);
    return static_cast<int>(pieces.size());
}

std::string DecodeEscapes(std::string_view text) {
    // Masking the double backslash first keeps its second half from joining the next letter:
    // backslash, backslash, n ends as backslash, n and not as a line feed.
    static const struct {
        std::string_view from;
        std::string_view to;
    } kPasses[] = {
        {"\\\\", "\r\r"}, {"\\a", "\a"},  {"\\b", "\b"}, {"\\f", "\f"},
        {"\\n", "\n"},    {"\\r", "\r"},  {"\\t", "\t"}, {"\\v", "\v"},
        {"\\'", "'"},     {"\\\"", "\""}, {"\\?", "?"},  {"\r\r", "\\"},
    };
    std::string out(text);
    for (const auto& pass : kPasses)
        out = ReplaceAll(out, pass.from, pass.to);
    return out;
}

std::string CutTail(std::string_view text, std::string_view tail) {
    const size_t textLength = CountCodePoints(text);
    const size_t tailLength = CountCodePoints(tail);
    if (textLength < tailLength)
        return {};
    // "/a/b.sql" with tail "b.sql" keeps 8 - 5 = 3 characters, "/a/".
    return TakeCodePoints(text, textLength - tailLength);
}

int LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Held at INT_MAX after each digit, so value * 10 cannot overflow however many digits follow;
    // "-99999999999" gives -2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

namespace {

void AppendEscapedByte(std::string& out, unsigned char b) {
    out += "\\x";
    AppendHexByte(out, b);
}

}  // namespace

std::string PrintableName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be escaped
        // without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F)
            out += c;
        else
            AppendEscapedByte(out, b);
    }
    return out;
}

std::string ShownRecordText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        const size_t at = pos;
        if (b < 0x80) {
            ++pos;
            if (b < 0x20 && b != '\t')
                AppendEscapedByte(out, b);
            else
                out += static_cast<char>(b);
        } else if (DecodeUtf8At(text, pos) == kReplacementChar && pos - at == 1) {
            // A single byte that did not decode. A U+FFFD really present in the text is three
            // bytes long, so the length test leaves it to the copy below.
            AppendEscapedByte(out, b);
        } else {
            out.append(text.substr(at, pos - at));
        }
    }
    return out;
}
