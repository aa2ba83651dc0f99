/*
 * Checks an element's lines against a layout with two kinds of progress: next_ walks the keys and
 * group lines in strict order, while met_ ticks off lists, which may stand anywhere in their
 * group. Take is called for each line in file order, and Complete after the last one. A mismatch
 * is final, since ok_ is never set back.
 */
#include "datafiles/ElementShape.h"

#include <utility>

CElementShapeMatch::CElementShapeMatch(std::vector<CShapeStep> steps)
    : steps_(std::move(steps)), met_(steps_.size(), false) {}

bool CElementShapeMatch::Take(const CPrintedElement& line, size_t depth) {
    if (!ok_)
        return false;
    // Lines inside a list are accepted unseen until the closing line at the depth where the list
    // opened; closing lines of its items lie deeper.
    if (skipDepth_ > 0) {
        if (line.kind == CPrintedElement::kClose && depth == skipDepth_)
            skipDepth_ = 0;
        return true;
    }
    const size_t group = open_.empty() ? kNoGroup : open_.back();
    // Lists are tried before the ordered steps: for a layout of key A, list L, key B, the file
    // order A, B, L matches as well.
    if (line.kind != CPrintedElement::kClose) {
        for (size_t i = 0; i < steps_.size(); ++i) {
            const CShapeStep& step = steps_[i];
            if (step.kind != CShapeStep::kList || step.group != group || step.tag != line.tag)
                continue;
            // A second list of one tag would stay in the updated element beside the new one.
            if (met_[i])
                return ok_ = false;
            met_[i] = true;
            if (line.kind == CPrintedElement::kOpen)
                skipDepth_ = depth;
            return true;
        }
    }
    SkipLists();
    if (next_ == steps_.size())
        return ok_ = false;
    const CShapeStep& step = steps_[next_];
    switch (step.kind) {
        case CShapeStep::kKey:
            ok_ = line.kind == CPrintedElement::kLeaf && line.tag == step.tag;
            break;
        case CShapeStep::kOpen:
            ok_ = line.kind == CPrintedElement::kOpen && line.tag == step.tag;
            if (ok_)
                open_.push_back(next_);
            break;
        case CShapeStep::kClose:
            // A group may not close while one of its lists is unmet, because SkipLists passes list
            // steps without checking them.
            ok_ = line.kind == CPrintedElement::kClose && !open_.empty() && ListsMet(open_.back());
            if (ok_)
                open_.pop_back();
            break;
        case CShapeStep::kList:
            ok_ = false;
            break;
    }
    ++next_;
    return ok_;
}

bool CElementShapeMatch::Complete() {
    SkipLists();
    return ok_ && skipDepth_ == 0 && open_.empty() && next_ == steps_.size() && ListsMet(kNoGroup);
}

bool CElementShapeMatch::ListsMet(size_t group) const {
    for (size_t i = 0; i < steps_.size(); ++i) {
        if (steps_[i].kind == CShapeStep::kList && steps_[i].group == group && !met_[i])
            return false;
    }
    return true;
}

void CElementShapeMatch::SkipLists() {
    while (next_ < steps_.size() && steps_[next_].kind == CShapeStep::kList)
        ++next_;
}
