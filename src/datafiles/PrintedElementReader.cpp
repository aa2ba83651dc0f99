/*
 * Reads an encrypted data file as a sequence of elements without building a tree. After Open, each
 * Next looks for one complete line in the decrypted text and calls Fill for another piece while
 * the line is incomplete; Take then checks the line against the stack of open tags and copies it
 * out. The window is a view into held_, so it must not be used after a Fill, which shifts and
 * extends that text. The first departure from the printed form sets unfit_ for good.
 */
#include "datafiles/PrintedElementReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFileRead.h"

CPrintedElementReader::~CPrintedElementReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool CPrintedElementReader::Open(const std::string& path, const std::string& password) {
    // When the cipher cannot start, the descriptor stays open until the destructor closes it.
    return OpenDataFileToRead(path, fd_) == 0 && decrypt_.Start(password);
}

CPrintedElementReader::Step CPrintedElementReader::Unfit() {
    unfit_ = true;
    return Step::kUnfit;
}

bool CPrintedElementReader::Fill() {
    // What was taken goes before more is read, so the held text stays one piece and a line.
    held_.erase(0, pos_);
    // searched_ is an offset into held_ and has to move with it: with pos_ 100 and searched_ 140
    // it becomes 40, so the next scan does not repeat that stretch.
    searched_ = searched_ > pos_ ? searched_ - pos_ : 0;
    pos_ = 0;
    piece_.resize(kDataFilePiece);
    ssize_t got;
    // A read interrupted by a signal is tried again rather than taken for a failure.
    do {
        got = ::read(fd_, piece_.data(), piece_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return false;
    if (got > 0)
        return decrypt_.Update(std::string_view(piece_.data(), static_cast<size_t>(got)), held_);
    // A read of 0 bytes is the file's end; only now can the last block be completed and its
    // padding dropped.
    ended_ = true;
    return decrypt_.Finish(held_) && DropWrittenPadding(held_);
}

CPrintedElementReader::Step CPrintedElementReader::Next(CPrintedElement& element) {
    if (unfit_)
        return Step::kUnfit;
    for (;;) {
        // The last block of the decrypted text may be padding until the file has ended.
        const size_t ready = ended_                            ? held_.size()
                             : held_.size() > kDataCipherBlock ? held_.size() - kDataCipherBlock
                                                               : 0;
        const std::string_view window = std::string_view(held_).substr(0, ready);
        // The stack is also empty before the root, so rooted_ tells the two cases apart. A root
        // that is a leaf gets here too.
        if (rooted_ && open_.empty()) {
            // The root has closed: nothing may follow it.
            if (pos_ < ready)
                return Unfit();
            if (ended_)
                return pos_ == held_.size() ? Step::kEnd : Unfit();
        } else if (!declared_) {
            const std::string& declaration = PrintedDeclaration();
            // Nothing has been taken yet, so pos_ is 0 and the subtraction cannot wrap.
            if (ready - pos_ >= declaration.size()) {
                if (window.compare(pos_, declaration.size(), declaration) != 0)
                    return Unfit();
                pos_ += declaration.size();
                declared_ = true;
                continue;
            }
        } else {
            size_t indent = 0;
            CPrintedLine line;
            LineScan scan = LineScan::kMore;
            if (PrintedLineIndent(window, pos_, open_.size(), indent))
                scan = ScanPrintedLine(window, pos_, indent, searched_, line);
            if (scan == LineScan::kUnfit)
                return Unfit();
            if (scan == LineScan::kLine)
                return Take(line, window, element) ? Step::kElement : Unfit();
        }
        // The line is incomplete here. More text may complete it, but once the file has ended it
        // is cut short, and so unfit.
        if (ended_ || !Fill())
            return Unfit();
    }
}

bool CPrintedElementReader::Take(const CPrintedLine& line, std::string_view window,
                                 CPrintedElement& element) {
    element.tag.assign(line.tag);
    if (line.kind == CPrintedLine::kClose) {
        // An element whose text was only blanks with a line end closes right after it opens.
        if (open_.empty() || open_.back() != element.tag)
            return false;
        open_.pop_back();
        element.kind = CPrintedElement::kClose;
        // Counted after the pop, so an element closes at the depth it opened with: with root and
        // child open, closing the child leaves 1, the child's depth.
        element.depth = open_.size();
    } else {
        element.depth = open_.size();
        if (element.depth > kMaxPrintedDepth)
            return false;
        element.text.clear();
        if (line.kind == CPrintedLine::kOpen) {
            element.kind = CPrintedElement::kOpen;
            open_.push_back(element.tag);
        } else {
            element.kind = CPrintedElement::kLeaf;
            if (line.kind == CPrintedLine::kLeaf &&
                !ReadPrintedText(window.substr(line.textStart, line.textEnd - line.textStart),
                                 element.text)) {
                return false;
            }
        }
    }
    rooted_ = true;
    pos_ = line.end;
    // The mark belonged to the line just taken; the next one is searched from its start.
    searched_ = 0;
    return true;
}
