#include "datafiles/TaskListStream.h"

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/ElementStreamReader.h"
#include "datafiles/TaskElement.h"

namespace {

constexpr const char* kRoot = "TaskLists";

// Reads the file at `path` under its lock: the root's children in turn, Count first, then
// `task(stream)` for each element at positions 1 to Total. False when the file is in no form
// the stream reads; else `total` holds Total and `children` the number of the root's children.
template <class Task>
bool ReadTaskList(const std::string& path, int32_t& total, int64_t& children, Task&& task) {
    std::string password;
    if (GetDataFilePassword(password) != 0 || password.empty())
        return false;
    CDataFileLock lock(path);
    CPrintedElementReader reader;
    CPrintedElement root;
    if (!reader.Open(path, password) ||
        reader.Next(root) != CPrintedElementReader::Step::kElement ||
        root.kind != CPrintedElement::kOpen || root.tag != kRoot) {
        return false;
    }
    CElementStreamReader stream(reader);
    total = 0;
    children = 0;
    stream.ReadPositions([&](int64_t position) {
        children = position + 1;
        if (position == 0) {
            // The count must come before the tasks it counts.
            if (stream.Child().tag != "Count")
                return stream.Refuse();
            std::string count;
            stream.Group("Count", [&] { stream.Text("Total", count); });
            total = ParseInt32Value(count);
        } else if (position <= total) {
            task(stream);
        }
    });
    CPrintedElement end;
    return stream.Ok() && children > 0 && reader.Next(end) == CPrintedElementReader::Step::kEnd;
}

}  // namespace

TaskListStreamLoad StreamTaskList(const std::string& path, std::vector<CTaskRecord>& tasks) {
    tasks.clear();
    int32_t total = 0;
    int64_t children = 0;
    const bool read = ReadTaskList(path, total, children, [&](CElementStreamReader& stream) {
        CTaskRecord task;
        stream.ReadElement([&] { VisitTaskRecord(stream, task); });
        tasks.push_back(std::move(task));
    });
    if (!read) {
        std::vector<CTaskRecord>().swap(tasks);
        return TaskListStreamLoad::kNotStreamed;
    }
    return total >= children ? TaskListStreamLoad::kShort : TaskListStreamLoad::kRead;
}

int ReadTaskListTotal(const std::string& path) {
    int32_t total = 0;
    int64_t children = 0;
    // The tasks' lines are only checked: a file that cannot be read has no count.
    if (ReadTaskList(path, total, children, [](CElementStreamReader&) {}))
        return total;
    return ReadCountValue(kRoot, "Total", path);
}
