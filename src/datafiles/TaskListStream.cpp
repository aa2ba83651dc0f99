#include "datafiles/TaskListStream.h"

#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/ElementStreamReader.h"
#include "datafiles/TaskElement.h"

namespace {

constexpr const char* kRoot = "TaskLists";

// The elements of the root: Count first, then the tasks by position.
TaskListStreamLoad ReadTasks(CPrintedElementReader& reader, std::vector<CTaskRecord>& tasks) {
    CPrintedElement root;
    if (reader.Next(root) != CPrintedElementReader::Step::kElement ||
        root.kind != CPrintedElement::kOpen || root.tag != kRoot) {
        return TaskListStreamLoad::kNotStreamed;
    }
    CElementStreamReader stream(reader);
    int32_t total = 0;
    int64_t children = 0;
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
            CTaskRecord task;
            stream.ReadElement([&] { VisitTaskRecord(stream, task); });
            tasks.push_back(std::move(task));
        }
    });
    CPrintedElement end;
    if (!stream.Ok() || children == 0 || reader.Next(end) != CPrintedElementReader::Step::kEnd)
        return TaskListStreamLoad::kNotStreamed;
    return total >= children ? TaskListStreamLoad::kShort : TaskListStreamLoad::kRead;
}

}  // namespace

TaskListStreamLoad StreamTaskList(const std::string& path, std::vector<CTaskRecord>& tasks) {
    tasks.clear();
    std::string password;
    if (GetDataFilePassword(password) != 0 || password.empty())
        return TaskListStreamLoad::kNotStreamed;
    CDataFileLock lock(path);
    CPrintedElementReader reader;
    if (!reader.Open(path, password))
        return TaskListStreamLoad::kNotStreamed;
    const TaskListStreamLoad load = ReadTasks(reader, tasks);
    if (load == TaskListStreamLoad::kNotStreamed)
        std::vector<CTaskRecord>().swap(tasks);
    return load;
}
