#pragma once
// A data file's plain text printed an element at a time, without its tree, exactly as the tree
// prints it (DataDocument.h): the counterpart of CPrintedElementReader for a stream that
// rewrites a large file. An element opened and closed with nothing between prints as the tree
// prints an element without children or text, "<tag />". The text goes to `spill` whenever a
// piece of it is ready, so memory is a piece and the longest line.
// Thread safety: one thread per object.
#include <functional>
#include <string>
#include <string_view>

class CPrintedElementWriter {
  public:
    // `spill` takes each piece of text in order; once it returns false nothing more is
    // printed and Finish fails.
    explicit CPrintedElementWriter(std::function<bool(std::string_view)> spill);

    // The text before the root: the declaration.
    void Raw(std::string_view text);
    // An element with children, `depth` levels below the root, and its end.
    void Open(std::string_view tag, int depth);
    void Close(std::string_view tag, int depth);
    // An element without children; "" for one without text.
    void Leaf(std::string_view tag, std::string_view text, int depth);
    // Spills what is left. False when a spill failed.
    bool Finish();

  private:
    // Prints the opening line held back: the element has a child.
    void TakePending();
    void SpillReady();

    std::function<bool(std::string_view)> spill_;
    std::string out_;
    std::string pendingTag_;  // an element opened and not yet given a child
    int pendingDepth_ = -1;   // -1: none
    bool ok_ = true;
};
