/*
 * Copies the task list line by line into a new file and puts one task's record in place of its old
 * element. Each line read is either printed again or, inside that element, checked against the
 * expected layout and dropped; the element's closing line brings out the whole new element. The
 * place relative to the element and the progress of the layout check are the state kept between
 * lines. Commit comes only after the reader has reported the end, so every earlier return leaves
 * the new file uncommitted.
 */
#include "datafiles/TaskListUpdate.h"

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFileStream.h"
#include "datafiles/ElementPrinter.h"
#include "datafiles/ElementShape.h"
#include "datafiles/PrintedElementReader.h"
#include "datafiles/PrintedLineScan.h"
#include "datafiles/TaskElement.h"

namespace {

constexpr const char* kRoot = "TaskLists";

// Gets the layout by visiting a default record with the same VisitTaskRecord that prints the task,
// so check and output follow one definition. It is recorded at the first call and shared by later
// ones.
const std::vector<CShapeStep>& TaskShape() {
    static const std::vector<CShapeStep> steps = [] {
        CElementShapeRecorder recorder;
        const CTaskRecord task;
        VisitTaskRecord(recorder, task);
        return recorder.Take();
    }();
    return steps;
}

// Prints one line read from the old file again, as the tree would print it.
void Reprint(CPrintedElementWriter& out, const CPrintedElement& line) {
    const int depth = static_cast<int>(line.depth);
    switch (line.kind) {
        case CPrintedElement::kOpen:
            out.Open(line.tag, depth);
            break;
        case CPrintedElement::kClose:
            out.Close(line.tag, depth);
            break;
        case CPrintedElement::kLeaf:
            out.Leaf(line.tag, line.text, depth);
            break;
    }
}

}  // namespace

TaskListRewrite StreamTaskUpdate(const std::string& path, const CTaskRecord& task) {
    std::string password;
    if (GetDataFilePassword(password) != 0 || password.empty())
        return TaskListRewrite::kNotStreamed;
    CPrintedElementReader reader;
    CPrintedElement line;
    if (!reader.Open(path, password) ||
        reader.Next(line) != CPrintedElementReader::Step::kElement ||
        line.kind != CPrintedElement::kOpen || line.tag != kRoot) {
        return TaskListRewrite::kNotStreamed;
    }
    CDataFileEncryptWriter file;
    if (!file.Start(path, password))
        return TaskListRewrite::kNotStreamed;
    CPrintedElementWriter out([&](std::string_view plain) { return file.Write(plain); });
    // A new file that could not be written is not written by another writer either: it would
    // meet the same disk.
    const auto refused = [&] {
        return file.FailedWrite() ? TaskListRewrite::kWriteFailed : TaskListRewrite::kNotStreamed;
    };
    // The reader's first element is the root, so the declaration has to be put out here.
    out.Raw(PrintedDeclaration());
    Reprint(out, line);

    const std::string tag = "Task" + std::to_string(task.ID);
    enum class Place { kAhead, kInside, kPassed } place = Place::kAhead;
    CElementShapeMatch shape(TaskShape());
    for (;;) {
        const CPrintedElementReader::Step step = reader.Next(line);
        if (step == CPrintedElementReader::Step::kEnd)
            break;
        if (step == CPrintedElementReader::Step::kUnfit)
            return refused();
        if (place == Place::kInside) {
            // Depth 1 in here is the element's own closing line. Deeper lines are passed on with
            // depths counted from the element: a group at depth 2 is at 1 for the shape.
            if (line.depth > 1) {
                if (!shape.Take(line, line.depth - 1))
                    return refused();
                continue;
            }
            // Keys missing at the end show only now, as no further line comes to mismatch.
            if (!shape.Complete())
                return refused();
            CElementPrinter printer(out, 1);
            printer.Element(tag, [&] { VisitTaskRecord(printer, task); });
            place = Place::kPassed;
            continue;
        }
        // Only the first match is replaced; a later element with the same tag is copied as it
        // stands.
        if (place == Place::kAhead && line.depth == 1 && line.tag == tag) {
            // A task element without children is left to the loading writer.
            if (line.kind != CPrintedElement::kOpen)
                return refused();
            place = Place::kInside;
            continue;
        }
        Reprint(out, line);
    }
    if (place != Place::kPassed)
        return refused();
    if (!out.Finish() || !file.Commit())
        return TaskListRewrite::kWriteFailed;
    return TaskListRewrite::kSaved;
}
