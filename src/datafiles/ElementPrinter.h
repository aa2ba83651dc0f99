#pragma once
// A record's element printed straight from its layout (ElementWalkers.h), without a tree: the
// fourth walker. It prints the element as CElementUpdater leaves an element that held every
// key and group of the layout once: each group's keys and groups in the layout's order, then
// its lists (the updater rebuilds a list as the last child of its group), in the layout's order;
// inside a list everything stands in the layout's order, as CElementWriter writes it. A large
// task element is so stored without the tree that would hold it whole.
// Thread safety: one thread per object.
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/DataValues.h"
#include "datafiles/PrintedElementWriter.h"

class CElementPrinter {
  public:
    CElementPrinter(CPrintedElementWriter& out, int depth) : out_(out), depth_(depth) {}

    // The element itself, `depth` levels below the root, its layout walked by `body`.
    template <class Body>
    void Element(const std::string& tag, Body&& body) {
        Group(tag.c_str(), body);
    }

    void Int32(const char* key, int32_t value) { Put(key, FormatInt32Value(value)); }
    void Int16(const char* key, int16_t value) { Put(key, FormatInt32Value(value)); }
    void Int64(const char* key, int64_t value) { Put(key, FormatInt64Value(value)); }
    void UInt64(const char* key, uint64_t value) { Put(key, FormatUInt64Value(value)); }
    void Text(const char* key, const std::string& value) { Put(key, value); }

    template <class Body>
    void Group(const char* tag, Body&& body) {
        if (pass_ == Pass::kLists)
            return;  // printed with the keys of its group
        out_.Open(tag, depth_++);
        if (inList_ > 0) {
            body();
        } else {
            pass_ = Pass::kKeys;
            body();
            pass_ = Pass::kLists;
            body();
            pass_ = Pass::kKeys;
        }
        out_.Close(tag, --depth_);
    }
    template <class Item, class Body>
    void List(const char* tag, const std::vector<Item>& items, Body&& body) {
        if (pass_ == Pass::kKeys)
            return;  // printed after the keys of its group
        const Pass pass = pass_;
        pass_ = Pass::kAll;
        ++inList_;
        out_.Open(tag, depth_++);
        out_.Leaf("Total", FormatInt32Value(static_cast<int32_t>(items.size())), depth_);
        for (const Item& item : items) {
            out_.Open("Item", depth_++);
            body(item);
            out_.Close("Item", --depth_);
        }
        out_.Close(tag, --depth_);
        --inList_;
        pass_ = pass;
    }
    void TextList(const char* tag, const std::vector<std::string>& items) {
        List(tag, items, [&](const std::string& item) { Text(tag, item); });
    }

  private:
    // Outside lists each group is walked twice: its keys and groups, then its lists.
    enum class Pass { kAll, kKeys, kLists };

    void Put(const char* key, const std::string& text) {
        if (pass_ != Pass::kLists)
            out_.Leaf(key, text, depth_);
    }

    CPrintedElementWriter& out_;
    int depth_;
    Pass pass_ = Pass::kAll;
    int inList_ = 0;
};
