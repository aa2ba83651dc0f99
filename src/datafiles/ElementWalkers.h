#pragma once
// One layout, three walkers. The element layout of a record is written once, as a function
// template that names its keys and groups in the stored order:
//
//   template <class V, class R> void VisitSomething(V& v, R& r) {
//       v.Int32("Port", r.Port);
//       v.Text("Host", r.Host);
//       v.Group("ProxyServer", [&] { VisitProxyBlock(v, r.ProxyServer); });
//   }
//
// and the walkers below give it its three meanings: write the keys as new children of the
// cursor, read the keys that are present into the record, or update the keys of an existing
// element in place. R is const for the writer. Numbers are decimal text (DataValues.h).
// Thread safety: a walker works on one document, one thread at a time.
#include <cstdint>
#include <string>

#include "datafiles/DataDocument.h"
#include "datafiles/DataValues.h"

// Appends every key (empty texts included) as a new child of the cursor; a group is entered
// as a new child and left again. Rc() is -1 when an element could not be created.
class CElementWriter {
  public:
    explicit CElementWriter(CDataDocument& doc) : doc_(doc) {}

    void Int32(const char* key, int32_t value) { Put(key, FormatInt32Value(value)); }
    void Int64(const char* key, int64_t value) { Put(key, FormatInt64Value(value)); }
    void UInt64(const char* key, uint64_t value) { Put(key, FormatUInt64Value(value)); }
    void Text(const char* key, const std::string& value) { Put(key, value); }
    template <class Body>
    void Group(const char* tag, Body&& body) {
        if (doc_.EnterNewChild(tag) != 0) {
            rc_ = -1;
            return;
        }
        body();
        doc_.GoParent();
    }
    int Rc() const { return rc_; }

  private:
    void Put(const char* key, const std::string& text) {
        if (doc_.NewChild(key, text) != 0)
            rc_ = -1;
    }

    CDataDocument& doc_;
    int rc_ = 0;
};

// Stores each key that is present; a missing key or group leaves its field as it was. A group
// that is present is entered and left again; a missing one is skipped with the cursor where
// it was.
class CElementReader {
  public:
    explicit CElementReader(CDataDocument& doc) : doc_(doc) {}

    void Int32(const char* key, int32_t& field) {
        if (Get(key))
            field = ParseInt32Value(text_);
    }
    void Int64(const char* key, int64_t& field) {
        if (Get(key))
            field = ParseInt64Value(text_);
    }
    void UInt64(const char* key, uint64_t& field) {
        if (Get(key))
            field = ParseUInt64Value(text_);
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

  private:
    bool Get(const char* key) { return doc_.ReadChildContent(key, text_) == 0; }

    CDataDocument& doc_;
    std::string text_;
};

// Sets each key of an existing element to the record's value (a missing key is appended at
// the end of its group); a group that is missing is skipped and not created.
class CElementUpdater {
  public:
    explicit CElementUpdater(CDataDocument& doc) : doc_(doc) {}

    void Int32(const char* key, int32_t value) {
        doc_.UpdateChildContent(key, FormatInt32Value(value));
    }
    void Int64(const char* key, int64_t value) {
        doc_.UpdateChildContent(key, FormatInt64Value(value));
    }
    void UInt64(const char* key, uint64_t value) {
        doc_.UpdateChildContent(key, FormatUInt64Value(value));
    }
    void Text(const char* key, const std::string& value) { doc_.UpdateChildContent(key, value); }
    template <class Body>
    void Group(const char* tag, Body&& body) {
        if (doc_.GoPath(tag) != 0)
            return;
        body();
        doc_.GoParent();
    }

  private:
    CDataDocument& doc_;
};
