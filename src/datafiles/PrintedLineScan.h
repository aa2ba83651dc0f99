#pragma once
// The lines of a data file's plain text as the printer writes them (DataDocument.h): one
// element a line, "<tag>" CR LF, "</tag>" CR LF, "<tag />" CR LF or "<tag>text</tag>" CR LF
// after the indentation of its depth. The streams that read or rewrite a large file without its
// tree take its text line by line with this scan; the text of a leaf is theirs to check.
// Thread safety: pure functions.
#include <cstddef>
#include <string>
#include <string_view>

// Elements deeper than this print with the indentation of this depth: a file holding one is no
// printed one.
constexpr size_t kMaxPrintedDepth = 49;

// The printer's first line, the declaration, with its line end.
const std::string& PrintedDeclaration();

// One line of a printed document (a leaf's line may hold line ends of its text).
struct CPrintedLine {
    enum Kind { kOpen, kClose, kEmpty, kLeaf } kind = kOpen;
    std::string_view tag;
    size_t textStart = 0;  // a leaf's text, from here to textEnd in the held text
    size_t textEnd = 0;
    size_t end = 0;  // where the line ends in the held text
};

enum class LineScan { kLine, kMore, kUnfit };

// Reads the line at `pos` of `held` after `indent` spaces, with an ASCII tag of at most a
// kilobyte. kMore while the line may still end beyond the held text. `searched` keeps how far
// a leaf's text has been searched for its end, so that a long text is not searched again with
// every piece; it starts at 0 for each line.
LineScan ScanPrintedLine(std::string_view held, size_t pos, size_t indent, size_t& searched,
                         CPrintedLine& line);

// The indentation the line at `pos` must have below `depth` open elements: one level less for a
// closing line. False while too little is held to tell.
bool PrintedLineIndent(std::string_view held, size_t pos, size_t depth, size_t& indent);
