/*
 * Prints elements into a buffer and hands it to spill_ in pieces. An opening tag is held back
 * until the next call: if that is Close, the element had no children and is printed as an empty
 * leaf, otherwise TakePending prints the opening line first. Finish has to come last, to pass on
 * the remainder and report whether every spill succeeded.
 */
#include "datafiles/PrintedElementWriter.h"

#include <utility>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileStream.h"

CPrintedElementWriter::CPrintedElementWriter(std::function<bool(std::string_view)> spill)
    : spill_(std::move(spill)) {}

void CPrintedElementWriter::Raw(std::string_view text) {
    TakePending();
    out_.append(text);
    SpillReady();
}

void CPrintedElementWriter::Open(std::string_view tag, int depth) {
    TakePending();
    pendingTag_.assign(tag);
    pendingDepth_ = depth;
}

void CPrintedElementWriter::Close(std::string_view tag, int depth) {
    if (pendingDepth_ >= 0) {
        pendingDepth_ = -1;
        AppendPrintedLeaf(out_, tag, {}, depth);
    } else {
        AppendPrintedClose(out_, tag, depth);
    }
    SpillReady();
}

void CPrintedElementWriter::Leaf(std::string_view tag, std::string_view text, int depth) {
    TakePending();
    AppendPrintedLeaf(out_, tag, text, depth);
    SpillReady();
}

bool CPrintedElementWriter::Finish() {
    TakePending();
    if (ok_ && !out_.empty())
        ok_ = spill_(out_);
    out_.clear();
    return ok_;
}

void CPrintedElementWriter::TakePending() {
    if (pendingDepth_ < 0)
        return;
    AppendPrintedOpen(out_, pendingTag_, pendingDepth_);
    pendingDepth_ = -1;
}

void CPrintedElementWriter::SpillReady() {
    if (out_.size() < kDataFilePiece)
        return;
    if (ok_)
        ok_ = spill_(out_);
    // Emptied even after a failed spill, so the buffer does not keep growing while the caller
    // carries on to Finish.
    out_.clear();
}
