#pragma once
// One layout, three walkers. The element layout of a record is written once, as a function
// template that names its keys, groups and lists in the stored order:
//
//   template <class V, class R> void VisitSomething(V& v, R& r) {
//       v.Int32("Port", r.Port);
//       v.Text("Host", r.Host);
//       v.Group("ProxyServer", [&] { VisitProxyBlock(v, r.ProxyServer); });
//       v.List("ToList", r.ToList, [&](auto& item) { v.Text("Name", item.Name); });
//       v.TextList("SQLStatements", r.SQLStatements);
//   }
//
// and the walkers below give it its three meanings: write the keys as new children of the
// cursor, read the keys that are present into the record, or update an existing element in
// place. R is const for the writer and the updater.
//
// Value forms: Int32 "%d", Int16 "%hd", Int64 "%I64d", UInt64 "%I64u". Reading follows the
// rule of DataValues.h; an Int16 keeps the low 16 bits of the 32-bit value read, and a UInt64
// is read as a signed 64-bit number (negative values give 0).
//
// A list is an element holding "Total" and then one "Item" per entry; a text list's "Item"
// holds one key named like the list. Items are read by position (children 1 to Total, their
// tags not compared), each into a fresh entry with its defaults.
// Thread safety: a walker works on one document, one thread at a time.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "datafiles/DataValues.h"

// Appends every key (empty texts included) as a new child of the cursor; a group or list is
// entered as a new child and left again. Rc() is -1 when an element could not be created.
class CElementWriter {
  public:
    explicit CElementWriter(CDataDocument& doc) : doc_(doc) {}

    void Int32(const char* key, int32_t value) { Put(key, FormatInt32Value(value)); }
    void Int16(const char* key, int16_t value) { Put(key, FormatInt32Value(value)); }
    void Int64(const char* key, int64_t value) { Put(key, FormatInt64Value(value)); }
    void UInt64(const char* key, uint64_t value) { Put(key, FormatUInt64Value(value)); }
    void Text(const char* key, const std::string& value) { Put(key, value); }
    template <class Body>
    void Group(const char* tag, Body&& body) {
        if (!Enter(tag))
            return;
        body();
        doc_.GoParent();
    }
    template <class Item, class Body>
    void List(const char* tag, const std::vector<Item>& items, Body&& body) {
        if (!Enter(tag))
            return;
        Put("Total", FormatInt32Value(static_cast<int32_t>(items.size())));
        for (const Item& item : items) {
            if (!Enter("Item"))
                break;
            body(item);
            doc_.GoParent();
        }
        doc_.GoParent();
    }
    void TextList(const char* tag, const std::vector<std::string>& items) {
        List(tag, items, [&](const std::string& item) { Put(tag, item); });
    }
    int Rc() const { return rc_; }

  private:
    bool Enter(const char* tag) {
        if (doc_.EnterNewChild(tag) == 0)
            return true;
        rc_ = -1;
        return false;
    }
    void Put(const char* key, const std::string& text) {
        if (doc_.NewChild(key, text) != 0)
            rc_ = -1;
    }

    CDataDocument& doc_;
    int rc_ = 0;
};

// Stores each key that is present; a missing key, group or list leaves its field as it was.
// A group or list that is present is entered and left again; a missing one is skipped with the
// cursor where it was. A list that is present replaces the record's list.
class CElementReader {
  public:
    explicit CElementReader(CDataDocument& doc) : doc_(doc) {}

    void Int32(const char* key, int32_t& field) {
        if (Get(key))
            field = ParseInt32Value(text_);
    }
    void Int16(const char* key, int16_t& field) {
        if (Get(key))
            field = static_cast<int16_t>(static_cast<uint16_t>(ParseInt32Value(text_)));
    }
    void Int64(const char* key, int64_t& field) {
        if (Get(key))
            field = ParseInt64Value(text_);
    }
    void UInt64(const char* key, uint64_t& field) {
        if (Get(key))
            field = static_cast<uint64_t>(std::max<int64_t>(ParseInt64Value(text_), 0));
    }
    void Text(const char* key, std::string& field) {
        if (Get(key))
            field = text_;
    }
    template <class Body>
    void Group(const char* tag, Body&& body) {
        if (doc_.GoPath(tag) != 0)
            return;
        body();
        doc_.GoParent();
    }
    template <class Item, class Body>
    void List(const char* tag, std::vector<Item>& items, Body&& body) {
        if (doc_.GoPath(tag) != 0)
            return;
        items.clear();
        // Positions past the last child hold nothing, so a Total from a damaged file never
        // makes the walk longer than the list.
        const int total = ParseInt32Value(doc_.GetChildContent("Total"));
        const int last = std::min(total, doc_.ChildCount() - 1);
        for (int position = 1; position <= last; ++position) {
            if (doc_.GoChild(position) != 0)
                continue;
            Item item{};
            body(item);
            items.push_back(std::move(item));
            doc_.GoParent();
        }
        doc_.GoParent();
    }
    // An item without its key adds nothing; one with an empty key adds an empty text.
    void TextList(const char* tag, std::vector<std::string>& items) {
        if (doc_.GoPath(tag) != 0)
            return;
        items.clear();
        const int total = ParseInt32Value(doc_.GetChildContent("Total"));
        const int last = std::min(total, doc_.ChildCount() - 1);
        for (int position = 1; position <= last; ++position) {
            if (doc_.GoChild(position) != 0)
                continue;
            if (Get(tag))
                items.push_back(text_);
            doc_.GoParent();
        }
        doc_.GoParent();
    }

  private:
    bool Get(const char* key) { return doc_.ReadChildContent(key, text_) == 0; }

    CDataDocument& doc_;
    std::string text_;
};

// Updates an existing element in place: each key gets the record's value (a missing key is
// appended as the last child of its group). With `createGroups` a missing group is appended
// and filled; without it a missing group is skipped. A list is rebuilt: the old list element
// leaves the tree and a new one, written as CElementWriter writes it, becomes the last child
// of its parent. `elementPath` is the path from the root to the element the walk starts on
// ("" for the root itself); the walk needs it to come back after a list was removed.
class CElementUpdater {
  public:
    CElementUpdater(CDataDocument& doc, std::string elementPath, bool createGroups)
        : doc_(doc),
          writer_(doc),
          elementPath_(std::move(elementPath)),
          createGroups_(createGroups) {}

    void Int32(const char* key, int32_t value) { Put(key, FormatInt32Value(value)); }
    void Int16(const char* key, int16_t value) { Put(key, FormatInt32Value(value)); }
    void Int64(const char* key, int64_t value) { Put(key, FormatInt64Value(value)); }
    void UInt64(const char* key, uint64_t value) { Put(key, FormatUInt64Value(value)); }
    void Text(const char* key, const std::string& value) { Put(key, value); }
    template <class Body>
    void Group(const char* tag, Body&& body) {
        if (writing_ > 0)
            return writer_.Group(tag, body);
        if ((createGroups_ ? doc_.GoPathCreate(tag) : doc_.GoPath(tag)) != 0)
            return;
        path_.push_back(tag);
        body();
        path_.pop_back();
        doc_.GoParent();
    }
    template <class Item, class Body>
    void List(const char* tag, const std::vector<Item>& items, Body&& body) {
        if (writing_ > 0)
            return writer_.List(tag, items, body);
        if (!RemoveList(tag))
            return;
        ++writing_;
        writer_.List(tag, items, body);
        --writing_;
    }
    void TextList(const char* tag, const std::vector<std::string>& items) {
        if (writing_ > 0)
            return writer_.TextList(tag, items);
        if (!RemoveList(tag))
            return;
        writer_.TextList(tag, items);
    }
    int Rc() const { return rc_ == 0 ? writer_.Rc() : rc_; }

  private:
    void Put(const char* key, const std::string& text) {
        if (writing_ > 0) {
            writer_.Text(key, text);
        } else {
            doc_.UpdateChildContent(key, text);
        }
    }

    // Takes the list element (created first when missing, so that it always ends up last)
    // out of the tree and brings the cursor back to its parent.
    bool RemoveList(const char* tag) {
        doc_.GoPathCreate(tag);
        doc_.RemoveCurrent();
        doc_.GoRoot(true);
        std::string parent = elementPath_;
        for (const std::string& step : path_)
            parent += (parent.empty() ? "" : "/") + step;
        if (!parent.empty() && doc_.GoPath(parent) != 0) {
            rc_ = -1;
            return false;
        }
        return true;
    }

    CDataDocument& doc_;
    CElementWriter writer_;
    const std::string elementPath_;
    const bool createGroups_;
    std::vector<std::string> path_;  // groups entered below the element, outermost first
    int writing_ = 0;                // above 0 inside a rebuilt list
    int rc_ = 0;
};
