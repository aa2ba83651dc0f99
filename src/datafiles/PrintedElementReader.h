#pragma once
// An encrypted data file read element by element without its tree: the file is decrypted a
// piece at a time as the reader asks for the next line, and only a file whose plain text is
// exactly as the printer lays it out (DataDocument.h: the standard declaration, one element a
// line with the indentation of its depth, ASCII tags with matching closing tags, every text as
// the printer escapes it, allowing the blanks that reading trims) is read so. Anything else
// makes the reader stop with kUnfit, and the caller takes the tree's reader, which reads every
// form it accepts; within a printed file both readers give each element the same tag and text.
// Memory is a piece of the file and the longest line.
// Thread safety: one thread per object; the caller holds the file's data-file lock.
#include <string>
#include <vector>

#include "datafiles/DataFileStream.h"
#include "datafiles/PrintedLineScan.h"

// One line of the file: an element that opens (its children and its closing line follow), a
// leaf (an element without children, "" its text when it has none), or an element's end.
struct CPrintedElement {
    enum Kind { kOpen, kLeaf, kClose } kind = kLeaf;
    std::string tag;
    std::string text;  // a leaf's text as the tree's reader gives it
    size_t depth = 0;  // 0 for the root
};

class CPrintedElementReader {
  public:
    CPrintedElementReader() = default;
    ~CPrintedElementReader();
    CPrintedElementReader(const CPrintedElementReader&) = delete;
    CPrintedElementReader& operator=(const CPrintedElementReader&) = delete;

    // Opens the file at `path` to be decrypted with `password`. False when it cannot be opened
    // or the cipher cannot be set up.
    bool Open(const std::string& path, const std::string& password);

    enum class Step { kElement, kEnd, kUnfit };
    // The next line. kEnd once the root has closed and the file has ended there; kUnfit for a
    // file that cannot be read or decrypted or is not laid out as printed (it stays so).
    Step Next(CPrintedElement& element);

  private:
    // Decrypts one more piece into the held text; at the file's end, the last block without its
    // padding. False when the file cannot be read or decrypted.
    bool Fill();
    // Takes the scanned line at pos_ into `element`. False when it breaks the printed form.
    bool Take(const CPrintedLine& line, std::string_view window, CPrintedElement& element);
    Step Unfit();

    int fd_ = -1;
    CDataFileDecryptStream decrypt_;
    std::string piece_;
    std::string held_;  // plain text not yet taken, from pos_ on
    size_t pos_ = 0;
    size_t searched_ = 0;    // how far the line at pos_ was searched for a leaf's end
    bool ended_ = false;     // the whole file is in held_, its padding off
    bool declared_ = false;  // the declaration was taken
    bool rooted_ = false;    // the root's line was taken
    bool unfit_ = false;
    std::vector<std::string> open_;  // the tags of the open elements, the root first
};
