#pragma once
// Whether an element of a printed file, read line by line, holds exactly what a record's layout
// (ElementWalkers.h) names: each group and key once, in the layout's order, and each list once
// anywhere among its group's children (CElementUpdater moves a list to the end of its group),
// whatever the list holds. An element of that shape comes out of CElementUpdater as
// CElementPrinter prints the record: a stream may then print the record in its place.
// Thread safety: one thread per object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/PrintedElementReader.h"

// One step of a layout: a group's opening or closing line, a key, or a list.
struct CShapeStep {
    enum Kind { kOpen, kClose, kKey, kList } kind = kKey;
    std::string tag;
    size_t group = 0;  // a list's group: the index of its opening step, kNoGroup for the element
};
inline constexpr size_t kNoGroup = static_cast<size_t>(-1);

// Records a layout's steps (the record's values do not matter; lists are not entered).
class CElementShapeRecorder {
  public:
    template <class T>
    void Int32(const char* key, const T&) {
        Key(key);
    }
    template <class T>
    void Int16(const char* key, const T&) {
        Key(key);
    }
    template <class T>
    void Int64(const char* key, const T&) {
        Key(key);
    }
    template <class T>
    void UInt64(const char* key, const T&) {
        Key(key);
    }
    template <class T>
    void Text(const char* key, const T&) {
        Key(key);
    }
    template <class Body>
    void Group(const char* tag, Body&& body) {
        groups_.push_back(steps_.size());
        steps_.push_back({CShapeStep::kOpen, tag, kNoGroup});
        body();
        groups_.pop_back();
        steps_.push_back({CShapeStep::kClose, tag, kNoGroup});
    }
    template <class Items, class Body>
    void List(const char* tag, const Items&, Body&&) {
        steps_.push_back({CShapeStep::kList, tag, groups_.empty() ? kNoGroup : groups_.back()});
    }
    template <class Items>
    void TextList(const char* tag, const Items&) {
        steps_.push_back({CShapeStep::kList, tag, groups_.empty() ? kNoGroup : groups_.back()});
    }
    std::vector<CShapeStep> Take() { return std::move(steps_); }

  private:
    void Key(const char* key) { steps_.push_back({CShapeStep::kKey, key, kNoGroup}); }

    std::vector<CShapeStep> steps_;
    std::vector<size_t> groups_;
};

// Matches the lines inside one element against a layout's steps.
class CElementShapeMatch {
  public:
    explicit CElementShapeMatch(std::vector<CShapeStep> steps);

    // Takes the next line inside the element, `depth` levels below the element (1 for its
    // children). False once the element is not of the shape.
    bool Take(const CPrintedElement& line, size_t depth);
    // After the element's last line: whether it held the whole shape.
    bool Complete();

  private:
    // Whether every list of the group opened at `group` was met.
    bool ListsMet(size_t group) const;
    void SkipLists();

    std::vector<CShapeStep> steps_;
    std::vector<bool> met_;     // per step: a list that was met
    std::vector<size_t> open_;  // the opening steps of the open groups
    size_t next_ = 0;           // the next step other than a list
    size_t skipDepth_ = 0;      // above 0 inside a list's lines
    bool ok_ = true;
};
