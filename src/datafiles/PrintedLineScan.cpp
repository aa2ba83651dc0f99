/*
 * Recognises printed text one line at a time in a buffer that may end anywhere. PrintedLineIndent
 * works out the indentation that ScanPrintedLine then demands, and the characters around the tag
 * decide the kind of line. Neither keeps state: when too little is held, the same line is scanned
 * again from its start with more text, and only `searched` carries progress over.
 */
#include "datafiles/PrintedLineScan.h"

#include <algorithm>
#include <string>

#include "datafiles/DataDocument.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// A longer tag is no tag of this program's files.
constexpr size_t kMaxTag = 1024;

bool IsAsciiNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

bool IsTagStart(char c) {
    return IsAsciiNameChar(c) && c != '-' && c != '.';
}

}  // namespace

LineScan ScanPrintedLine(std::string_view held, size_t pos, size_t indent, size_t& searched,
                         CPrintedLine& line) {
    // Room for '<' and the character after it, which tells a closing tag. The spaces are checked
    // first, so a wrong indentation is refused even on a short piece.
    const size_t need = pos + indent + 2;
    for (size_t i = pos; i < std::min(held.size(), pos + indent); ++i) {
        if (held[i] != ' ')
            return LineScan::kUnfit;
    }
    if (held.size() < need)
        return LineScan::kMore;
    size_t i = pos + indent;
    if (held[i] != '<')
        return LineScan::kUnfit;
    const bool closing = held[i + 1] == '/';
    const size_t tagStart = i + (closing ? 2 : 1);
    size_t t = tagStart;
    while (t < held.size() && IsAsciiNameChar(held[t]) && t - tagStart <= kMaxTag)
        ++t;
    // Tested before the end of `held`, so an endless name is refused at 1025 characters instead of
    // asking for more text.
    if (t - tagStart > kMaxTag)
        return LineScan::kUnfit;
    if (t == held.size())
        return LineScan::kMore;
    if (t == tagStart || !IsTagStart(held[tagStart]))
        return LineScan::kUnfit;
    line.tag = held.substr(tagStart, t - tagStart);
    // Compares only what is held: where CR LF is due, a final CR gives kMore, but CR and another
    // character give kUnfit.
    const auto expect = [&](size_t at, std::string_view text) {
        const std::string_view have = held.substr(at, text.size());
        if (text.compare(0, have.size(), have) != 0)
            return LineScan::kUnfit;
        return have.size() < text.size() ? LineScan::kMore : LineScan::kLine;
    };
    if (closing) {
        line.kind = CPrintedLine::kClose;
        line.end = t + 3;
        return expect(t, ">\r\n");
    }
    if (held[t] == ' ') {
        line.kind = CPrintedLine::kEmpty;
        line.end = t + 5;
        return expect(t, " />\r\n");
    }
    if (held[t] != '>')
        return LineScan::kUnfit;
    if (t + 1 == held.size())
        return LineScan::kMore;
    if (held[t + 1] == '\r') {
        line.kind = CPrintedLine::kOpen;
        line.end = t + 3;
        return expect(t + 1, kLineEnd);
    }
    line.kind = CPrintedLine::kLeaf;
    const size_t textStart = t + 1;
    const size_t lt = held.find('<', std::max(searched, textStart));
    if (lt == std::string_view::npos) {
        searched = held.size();
        return LineScan::kMore;
    }
    // Stays on the '<', so a closing tag cut off by the end of `held` is found again by the next
    // call.
    searched = lt;
    const std::string closeTag = "</" + std::string(line.tag) + ">\r\n";
    const LineScan scan = expect(lt, closeTag);
    if (scan != LineScan::kLine)
        return scan;
    line.textStart = textStart;
    line.textEnd = lt;
    line.end = lt + closeTag.size();
    return LineScan::kLine;
}

bool PrintedLineIndent(std::string_view held, size_t pos, size_t depth, size_t& indent) {
    // The shortest closing line, a one-letter tag indented one level less, is exactly this long: 6
    // bytes at depth 1. Waiting for this much therefore never stalls on a last line.
    if (held.size() < pos + depth * 4 + 2)
        return false;
    const size_t less = depth > 0 ? pos + (depth - 1) * 4 : 0;
    const bool closing = depth > 0 && held[less] == '<' && held[less + 1] == '/';
    indent = (closing ? depth - 1 : depth) * 4;
    return true;
}

const std::string& PrintedDeclaration() {
    static const std::string declaration = [] {
        CDataDocument doc;
        doc.NewDocument("d");
        std::string xml;
        doc.GetXml(xml);
        return xml.substr(0, xml.find(kLineEnd) + kLineEnd.size());
    }();
    return declaration;
}
