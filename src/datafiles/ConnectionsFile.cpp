#include "datafiles/ConnectionsFile.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "datafiles/ConnectionElement.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/ElementWalkers.h"
#include "datafiles/LockedDataFile.h"
#include "model/SavedConnections.h"

namespace {

constexpr const char* kRoot = "Connections";
constexpr const char* kPrefix = "Conn";

std::string ConnTag(int n) {
    return kPrefix + std::to_string(n);
}

// The number n of a tag `prefix` + n as "%d" writes it (no sign, no leading zero), or -1.
int NumberOfTag(const std::string& tag, const std::string& prefix) {
    if (tag.size() <= prefix.size() || tag.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const std::string digits = tag.substr(prefix.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    long long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n > INT_MAX ? -1 : static_cast<int>(n);
}

// Position among the root's children of the first child tagged `tag`, or -1.
int FindRootChild(CDataDocument& doc, const std::string& tag) {
    doc.GoRoot(true);
    const int count = doc.ChildCount();
    for (int i = 0; i < count; ++i) {
        doc.GoChild(i);
        const bool match = doc.CurrentTag() == tag;
        doc.GoParent();
        if (match)
            return i;
    }
    return -1;
}

// Loads the file; when there is none, writes it anew from the saved connections and loads
// that. A file that is there but cannot be read is left alone. 0, or the error of the
// rewrite, or -1.
int LoadOrRewrite(CLockedDataFile& file, const std::string& path) {
    const DataFileLoad loaded = file.Load(kRoot);
    if (loaded != DataFileLoad::kMissing)
        return loaded == DataFileLoad::kLoaded ? 0 : -1;
    const int rc = SaveConnections(path, g_DataFolder.Get());
    if (rc != 0)
        return rc;
    return file.Load(kRoot) == DataFileLoad::kLoaded ? 0 : -1;
}

// Sets a key under the root's Count, creating Count when a damaged file lacks it.
void SetCountValue(CDataDocument& doc, const std::string& key, int value) {
    doc.GoRoot(true);
    doc.GoPathCreate("Count");
    doc.UpdateChildContent(key, FormatInt32Value(value));
    doc.GoRoot(true);
}

}  // namespace

int WriteConnectionNode(const CConnectionBlock& block, CDataDocument& doc) {
    CElementWriter writer(doc);
    VisitConnectionBlock(writer, block);
    doc.GoRoot(true);
    return writer.Rc();
}

int ReadConnectionNode(CDataDocument& doc, int order, CConnectionRecord& record) {
    CElementReader reader(doc);
    VisitConnectionBlock(reader, static_cast<CConnectionBlock&>(record));
    record.Order = order;
    doc.GoRoot(true);
    return 0;
}

int WriteConnectionsDocument(std::vector<CConnectionRecord>& records, CDataDocument& doc) {
    const int count = static_cast<int>(records.size());
    doc.NewDocument(kRoot);
    doc.EnterNewChild("Count");
    doc.NewChild("Total", FormatInt32Value(count));
    doc.NewChild("LastOrder", FormatInt32Value(count - 1));
    for (int i = 0; i < count; ++i) {
        doc.GoRoot(true);
        if (doc.EnterNewChild(ConnTag(i)) != 0)
            return -1;
        if (WriteConnectionNode(records[static_cast<size_t>(i)], doc) != 0)
            return -1;
        records[static_cast<size_t>(i)].Order = i;
    }
    return 0;
}

int SaveConnections(const std::string& path, const std::string& folder) {
    CLockedDataFile file(path);
    if (const int rc = file.CreateFolder(folder); rc != 0)
        return rc;
    std::vector<CConnectionRecord> records = g_SavedConnections.Snapshot();
    if (WriteConnectionsDocument(records, file.Doc()) != 0)
        return -1;
    if (file.Save() != 0)
        return -1;
    // The list takes the new numbers only once the file carries them (still under the lock,
    // so no other writer of the file sees the file and the list disagree).
    g_SavedConnections.Assign(std::move(records));
    return 0;
}

int AppendConnection(const std::string& path, CConnectionRecord& record) {
    CLockedDataFile file(path);
    if (const int rc = LoadOrRewrite(file, path); rc != 0)
        return rc;

    CDataDocument& doc = file.Doc();
    const int total = ReadLoadedCountValue(doc, "Total");
    const int last = ReadLoadedCountValue(doc, "LastOrder");
    if (last == INT_MAX)
        return -1;  // no number left
    const int n = std::max(last + 1, 0);
    doc.GoRoot(true);
    if (doc.EnterNewChild(ConnTag(n)) != 0)
        return -1;
    if (WriteConnectionNode(record, doc) != 0)
        return -1;
    SetCountValue(doc, "Total", total < 0 ? 1 : total == INT_MAX ? INT_MAX : total + 1);
    SetCountValue(doc, "LastOrder", n);
    if (file.Save() != 0)
        return -1;
    record.Order = n;
    return 0;
}

int LoadConnections(const std::string& path) {
    return ReadDataFile(path, kRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        const int last = ReadLoadedCountValue(doc, "LastOrder");
        if (total < 1)
            return 0;

        // Numbers 0..last in order (0 always), each the first element of its tag, at most total
        // of them. Collecting the numbers that exist keeps a huge LastOrder from a damaged file
        // from costing a lookup per number.
        std::map<int, int> positions;  // number -> position of its first element
        const int count = doc.ChildCount();
        for (int i = 0; i < count; ++i) {
            doc.GoChild(i);
            const int n = NumberOfTag(doc.CurrentTag(), kPrefix);
            doc.GoParent();
            if (n >= 0 && n <= std::max(last, 0))
                positions.emplace(n, i);
        }
        std::vector<CConnectionRecord> records;
        for (const auto& [n, position] : positions) {
            if (static_cast<int>(records.size()) >= total)
                break;
            doc.GoRoot(true);
            doc.GoChild(position);
            CConnectionRecord record;
            ReadConnectionNode(doc, n, record);
            records.push_back(std::move(record));
        }
        // Older files repeat IDs or keep -1; the manager and the name checks need unique ones.
        g_SavedConnections.AppendLoaded(std::move(records));
        return 0;
    });
}

int UpdateConnection(const std::string& path, const CConnectionRecord& record) {
    CLockedDataFile file(path);
    if (const int rc = LoadOrRewrite(file, path); rc != 0)
        return rc;
    CDataDocument& doc = file.Doc();
    doc.GoRoot(true);
    if (doc.GoPath(ConnTag(record.Order)) != 0)
        return -1;
    CElementUpdater updater(doc, ConnTag(record.Order), /*createGroups=*/false);
    VisitConnectionBlock(updater, static_cast<const CConnectionBlock&>(record));
    return file.Save();
}

int SwapConnections(const std::string& path, int c, int d) {
    CLockedDataFile file(path);
    if (const int rc = LoadOrRewrite(file, path); rc != 0)
        return rc;
    CDataDocument& doc = file.Doc();
    const int pc = FindRootChild(doc, ConnTag(c));
    const int pd = FindRootChild(doc, ConnTag(d));
    if (pc < 0 || pd < 0)
        return -1;
    if (c == d)
        return 0;
    doc.GoRoot(true);
    doc.GoChild(pc);
    doc.SetTag(ConnTag(d));
    doc.GoRoot(true);
    doc.GoChild(pd);
    doc.SetTag(ConnTag(c));
    return file.Save();
}

int RemoveNamedChild(int n, const std::string& rootTag, const std::string& prefix,
                     const std::string& path) {
    return ChangeDataFile(path, rootTag, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        const int position = FindRootChild(doc, prefix + std::to_string(n));
        if (position < 0)
            return DataFileChange::kFailed;
        doc.GoRoot(true);
        doc.GoChild(position);
        doc.RemoveCurrent();
        SetCountValue(doc, "Total", total > 0 ? total - 1 : 0);
        return DataFileChange::kSave;
    });
}
