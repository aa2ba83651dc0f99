#pragma once
// The reading walker of ElementWalkers.h over a file read line by line (CPrintedElementReader)
// instead of a loaded tree: the same layout functions (VisitTaskRecord and the like) fill a
// record straight from the file, and nothing of the file is kept but the element being read.
//
// The tree's reader looks its keys up by name; the file gives its elements in file order. So
// the layout is walked once per child element, and the one call whose tag is the child's takes
// it: a key takes its text, a group or list reads the child's own children in the same way.
// The tree's rules hold: only the first child of a tag counts, a missing key, group or list
// leaves its field as it was, a key on an element with children reads as "", a list replaces
// the record's list with its items at positions 1 to Total (each into a fresh entry), and a
// text list's item adds the text of its first child named like the list.
//
// One form the tree reads cannot be read in file order: a list whose "Total" is not its first
// child (its items may come before their count). The walk then fails (Ok() false) and the
// caller reads the file by its tree.
// Thread safety: one thread per object.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/DataValues.h"
#include "datafiles/PrintedElementReader.h"

class CElementStreamReader {
  public:
    explicit CElementStreamReader(CPrintedElementReader& reader) : reader_(reader) {}

    // Whether every line so far was read and in a form the walk follows.
    bool Ok() const { return ok_; }
    // Stops the walk: the file is in a form its caller does not follow.
    void Refuse() { ok_ = false; }
    // The child element being walked.
    const CPrintedElement& Child() const { return child_; }

    // Reads the children of the element whose opening line was read last, up to its closing
    // line, each in turn as Child(), calling `visit(position)` for each (from 0, in file order).
    // What `visit` leaves of a child's lines is passed over.
    template <class Visit>
    void ReadPositions(Visit&& visit) {
        Frame saved = Enter();
        for (int64_t position = 0; ok_; ++position) {
            if (!NextChild())
                break;
            visit(position);
            PassChild();
        }
        Leave(std::move(saved));
    }

    // Reads the child's children (when it has any), walking `walk` once per child whose tag no
    // earlier child took: the layout's calls take the child of their tag.
    template <class Walk>
    void ReadElement(Walk&& walk) {
        if (child_.kind != CPrintedElement::kOpen || consumed_ || !ok_)
            return;
        consumed_ = true;
        Frame saved = Enter();
        std::vector<std::string> taken;
        while (ok_ && NextChild()) {
            if (std::find(taken.begin(), taken.end(), child_.tag) == taken.end()) {
                walk();
                if (matched_)
                    taken.push_back(child_.tag);
            }
            PassChild();
        }
        Leave(std::move(saved));
    }

    void Int32(const char* key, int32_t& field) {
        if (Match(key))
            field = ParseInt32Value(child_.text);
    }
    void Int16(const char* key, int16_t& field) {
        if (Match(key))
            field = static_cast<int16_t>(static_cast<uint16_t>(ParseInt32Value(child_.text)));
    }
    void Int64(const char* key, int64_t& field) {
        if (Match(key))
            field = ParseInt64Value(child_.text);
    }
    void UInt64(const char* key, uint64_t& field) {
        if (Match(key))
            field = static_cast<uint64_t>(std::max<int64_t>(ParseInt64Value(child_.text), 0));
    }
    void Text(const char* key, std::string& field) {
        if (Match(key))
            field = child_.text;
    }
    template <class Body>
    void Group(const char* tag, Body&& body) {
        if (Match(tag))
            ReadElement(body);
    }
    template <class Item, class Body>
    void List(const char* tag, std::vector<Item>& items, Body&& body) {
        if (!Match(tag))
            return;
        items.clear();
        ReadItems([&] {
            Item item{};
            ReadElement([&] { body(item); });
            items.push_back(std::move(item));
        });
    }
    void TextList(const char* tag, std::vector<std::string>& items) {
        if (!Match(tag))
            return;
        items.clear();
        ReadItems([&] {
            bool found = false;
            std::string text;
            ReadElement([&] {
                if (!found && child_.tag == tag) {
                    found = true;
                    text = child_.text;
                }
            });
            if (found)
                items.push_back(std::move(text));
        });
    }

  private:
    struct Frame {
        CPrintedElement child;
        bool consumed = false;
        bool matched = false;
    };

    // Whether the child is the one the layout's call of `tag` reads; it is then taken.
    bool Match(const char* tag) {
        if (!ok_ || consumed_ || child_.tag != tag)
            return false;
        matched_ = true;
        return true;
    }

    // The items of a list element: positions 1 to its first child "Total".
    template <class Item>
    void ReadItems(Item&& item) {
        if (child_.kind != CPrintedElement::kOpen)
            return;  // no items, no count
        consumed_ = true;
        int32_t total = 0;
        bool counted = false;
        ReadPositions([&](int64_t position) {
            if (position == 0 && child_.tag == "Total") {
                total = ParseInt32Value(child_.text);
                counted = true;
            } else if (!counted) {
                // Items before their count: only the tree can tell which of them are read.
                if (child_.tag == "Total")
                    Refuse();
            } else if (position <= total) {
                item();
            }
        });
    }

    Frame Enter() {
        Frame saved{std::move(child_), consumed_, matched_};
        child_ = {};
        return saved;
    }
    void Leave(Frame saved) {
        child_ = std::move(saved.child);
        consumed_ = saved.consumed;
        matched_ = saved.matched;
    }

    // The next child of the element being read into child_; false at its closing line.
    bool NextChild();
    // Passes over what is left of the child's lines.
    void PassChild();

    CPrintedElementReader& reader_;
    CPrintedElement child_;
    bool consumed_ = false;  // the child's own lines were read
    bool matched_ = false;   // a call of the layout took the child
    bool ok_ = true;
};
