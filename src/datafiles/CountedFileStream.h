#pragma once
// The counted data files whose elements all have one tag (the run-log index, the backup
// history, the error reports) read and changed as streams, without their tree.
//
// These files grow by an element with every run (or every error) for as long as the data folder
// lives. Loading the tree to read the newest element, or to add one, made a run's memory follow
// the file's size. The file is one encrypted document whose "Count"/"Total" stands before the
// elements, so a change cannot leave the bytes before it as they are (the cipher chains each
// block to the one before): a change rewrites the file, but as a stream. The plain text is read
// a piece at a time; the elements are found by their printed lines, one at a time; the new file
// takes the old text unparsed, with the new Total, the new elements before the root's closing
// line, and, for a replacement, without the last old element. It replaces the old file
// atomically (the old one stands until the new one is whole, its owner and mode kept). Memory is
// a piece of the file and one element.
//
// Only a file exactly as this program prints it is streamed: the printed declaration and root,
// "Count" first with a canonical Total, then elements of the one tag, each printed with
// children, and text the printer writes (valid UTF-8, no control byte but tab, CR and LF). The
// bytes written are then those the loading writer would save. Anything else gives kNotStreamed,
// and the caller takes the loading reader or writer, which reads every form it can and never
// writes over a file it cannot read.
//
// Thread safety: safe to call from any thread; the file's data-file lock is held throughout.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/DataDocument.h"

// The tags of a counted file.
struct CCountedFileTags {
    const char* root;       // the root's tag
    const char* element;    // the tag of every element after "Count"
    bool numbered = false;  // each element's tag is `element` and a decimal (the task list's)
    // Starts the file's document without elements, when it is not StartCountedDocument.
    void (*start)(CDataDocument& doc) = nullptr;
};

enum class CountedStream : int {
    kDone = 0,
    kWriteFailed = -1,  // the file was fit, but the new one could not be written; the old file
                        // is as it was
    kNotStreamed = 1,   // nothing was read or written: no file, no password, a file in another
                        // form or one that cannot be read
};

// Called for each element in file order: the file's Total, the element's position (from 0)
// and its printed lines, which live until the call returns. False stops the reading there.
using CountedElementVisit =
    std::function<bool(int total, int64_t position, std::string_view element)>;

// Reads the file at `path`, handing each element to `visit` (which may be empty). kDone with
// `total` (the file's Total) and `elements` (how many elements it holds, or were read when
// `visit` stopped the reading: the rest of the file is then neither read nor checked) set.
// `visit` may have been called when the result is kNotStreamed.
CountedStream ScanCountedFile(const std::string& path, const CCountedFileTags& tags,
                              const CountedElementVisit& visit, int& total, int64_t& elements);

// The element at position Total - 1 of the file at `path` (empty when the file's Total is not
// above 0 or it holds fewer elements) and the file's Total. Where this process read or wrote
// the file whole and it has not changed since (CountedFileLayout.h), only the file's end is
// read; else the whole file, as ScanCountedFile. kDone, or kNotStreamed.
CountedStream ReadLastCountedElement(const std::string& path, const CCountedFileTags& tags,
                                     std::string& element, int& total);

// What a reader keeps of an element's printed lines (which live only during the call): the
// part it needs of a large element, into `kept`.
using CountedElementKeep = std::function<void(std::string_view element, std::string& kept)>;

// As ReadLastCountedElement, but `element` gets what `keep` makes of the last element: the
// element is never copied whole.
CountedStream ReadLastCountedElement(const std::string& path, const CCountedFileTags& tags,
                                     const CountedElementKeep& keep, std::string& element,
                                     int& total);

// Reads the elements of the file at `path` in order, each loaded as LoadCountedElement loads
// it and handed to `read` (0, or not 0 when it does not read). 0 when every element read, -1
// when the file holds fewer elements than its Total, 1 when it could not be read so (no file,
// another form, an element that does not read): the caller then reads it whole, dropping what
// `read` took.
int ReadCountedElements(const std::string& path, const CCountedFileTags& tags,
                        const std::function<int(CDataDocument&)>& read);

// The tag of an element that ScanCountedFile gave: the name on its opening line.
std::string CountedElementTag(std::string_view element);

// Loads one element's printed lines (as ScanCountedFile gives them) into `doc` as the only
// element of a counted document: position 0, as the tree's readers of the file take it. 0, or
// -1.
int LoadCountedElement(std::string_view element, const CCountedFileTags& tags, CDataDocument& doc);

// The printed lines of the elements that `write` adds under the root of an empty counted
// document (cursor on the root), as the file holds them. False when `write` fails (not 0).
bool PrintCountedElements(const CCountedFileTags& tags,
                          const std::function<int(CDataDocument&)>& write, std::string& printed);

// Rewrites the file at `path`: without its last element when `dropLast` (and it holds one;
// then it must hold exactly Total elements), with `printed` (`added` elements from
// PrintCountedElements) after the rest, and Total set to the old Total, less the element
// dropped, plus `added` (at most INT32_MAX). kDone with `newTotal` set.
CountedStream RewriteCountedFile(const std::string& path, const CCountedFileTags& tags,
                                 bool dropLast, std::string_view printed, int added, int& newTotal);

// What an element becomes: its printed lines in (they live until the call returns), the new
// element's printed lines out (as PrintCountedElements gives them), in pieces that are written
// one after the other: views of those lines or of text the caller keeps until the write is
// done. False when it cannot.
using CountedElementReplace =
    std::function<bool(std::string_view last, std::vector<std::string_view>& pieces)>;

// As RewriteCountedFile replacing the last element, but the new element is what `replace`
// makes of the old one, so that a caller that changes a part of a large element need not hold
// the rest of it. kNotStreamed also when the file holds no element or `replace` refused
// (nothing written).
CountedStream ReplaceLastCountedElement(const std::string& path, const CCountedFileTags& tags,
                                        const CountedElementReplace& replace, int& newTotal);
