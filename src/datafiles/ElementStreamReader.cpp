/*
 * Steps through the printed lines for the layout walk, one child at a time, and drops whatever the
 * walk left unread.
 */
#include "datafiles/ElementStreamReader.h"

bool CElementStreamReader::NextChild() {
    if (reader_.Next(child_) != CPrintedElementReader::Step::kElement) {
        ok_ = false;
        return false;
    }
    consumed_ = false;
    matched_ = false;
    // A closing line ends the children with ok_ unchanged, which tells a normal end from a failed
    // read.
    return child_.kind != CPrintedElement::kClose;
}

void CElementStreamReader::PassChild() {
    if (child_.kind != CPrintedElement::kOpen || consumed_)
        return;
    consumed_ = true;
    CPrintedElement line;
    for (size_t open = 1; open > 0;) {
        if (reader_.Next(line) != CPrintedElementReader::Step::kElement) {
            ok_ = false;
            return;
        }
        if (line.kind == CPrintedElement::kOpen)
            ++open;
        else if (line.kind == CPrintedElement::kClose)
            --open;
    }
}
