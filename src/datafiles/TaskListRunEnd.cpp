#include "datafiles/TaskListRunEnd.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFileStream.h"
#include "datafiles/DataValues.h"
#include "datafiles/PrintedLineScan.h"
#include "platform/AtomicFile.h"

namespace {

constexpr const char* kRoot = "TaskLists";
// A "RunTime" group larger than this is no file of this program.
constexpr size_t kMaxGroup = 1 << 20;

// The rewrite of one task list: the old file in, decrypted and checked line by line; the new
// file's plain text out, encrypted; in pieces.
class CLastRunRewrite {
  public:
    CLastRunRewrite(const std::string& password, int32_t taskId, int64_t lastRunTime,
                    int32_t lastRunResult)
        : password_(password),
          taskTag_("Task" + std::to_string(taskId)),
          lastRunTime_(lastRunTime),
          lastRunResult_(lastRunResult) {}

    bool Start(const std::string& path) {
        return decrypt_.Start(password_) && writer_.Start(path, password_);
    }

    // Takes a piece of the old file. False when the file is not fit or a write failed.
    bool TakeFileBytes(std::string_view bytes) {
        std::string plain;
        if (!decrypt_.Update(bytes, plain))
            return false;
        held_.append(plain);
        // The last block may be padding: it is taken once the file has ended.
        const size_t ready = held_.size() > kDataCipherBlock ? held_.size() - kDataCipherBlock : 0;
        return TakeLines(ready);
    }

    TaskListRewrite Finish() {
        std::string rest;
        if (!decrypt_.Finish(rest))
            return TaskListRewrite::kNotStreamed;
        held_.append(rest);
        if (!DropWrittenPadding(held_) || !TakeLines(held_.size()) || phase_ != Phase::kDone ||
            !held_.empty() || task_ != TaskPlace::kPassed) {
            return TaskListRewrite::kNotStreamed;
        }
        if (!Flush(true) || !writer_.Commit())
            return TaskListRewrite::kWriteFailed;
        return TaskListRewrite::kSaved;
    }

    bool FailedWrite() const { return writer_.FailedWrite(); }

  private:
    enum class Phase { kDeclaration, kRoot, kBody, kDone };
    enum class TaskPlace { kAhead, kInside, kPassed };
    enum class GroupPlace { kAhead, kInside, kPassed };

    // Takes every whole line that lies before `ready` off the held text.
    bool TakeLines(size_t ready) {
        size_t pos = 0;
        bool ok = true;
        while (ok && pos < ready) {
            if (phase_ == Phase::kDone)
                return false;  // text after the root's end
            if (phase_ == Phase::kDeclaration) {
                const std::string& declaration = PrintedDeclaration();
                if (ready - pos < declaration.size())
                    break;
                if (held_.compare(pos, declaration.size(), declaration) != 0)
                    return false;
                Emit(declaration);
                pos += declaration.size();
                phase_ = Phase::kRoot;
                continue;
            }
            CPrintedLine line;
            const std::string_view window = std::string_view(held_).substr(0, ready);
            size_t indent = 0;
            if (!PrintedLineIndent(window, pos, open_.size(), indent))
                break;
            const LineScan scan = ScanPrintedLine(window, pos, indent, searched_, line);
            if (scan == LineScan::kUnfit)
                return false;
            if (scan == LineScan::kMore)
                break;
            if (line.kind == CPrintedLine::kLeaf &&
                !IsPrintedText(window.substr(line.textStart, line.textEnd - line.textStart))) {
                return false;
            }
            ok = TakeLine(line, std::string_view(held_).substr(pos, line.end - pos));
            pos = line.end;
            searched_ = 0;
        }
        held_.erase(0, pos);
        if (searched_ != 0)
            searched_ -= pos;
        return ok && Flush(false);
    }

    bool TakeLine(const CPrintedLine& line, std::string_view text) {
        if (line.kind == CPrintedLine::kClose && open_.empty())
            return false;
        const size_t depth = line.kind == CPrintedLine::kClose ? open_.size() - 1 : open_.size();
        if (phase_ == Phase::kRoot) {
            // The root, with children: a file without tasks has no task to change anyway.
            if (line.kind != CPrintedLine::kOpen || line.tag != kRoot)
                return false;
        } else if (line.kind == CPrintedLine::kClose) {
            // An element opened and closed at once prints as "<tag />".
            if (line.tag != open_.back() || justOpened_)
                return false;
        }
        if (depth > kMaxPrintedDepth)
            return false;
        justOpened_ = line.kind == CPrintedLine::kOpen;
        if (line.kind == CPrintedLine::kOpen)
            open_.emplace_back(line.tag);
        if (line.kind == CPrintedLine::kClose)
            open_.pop_back();
        if (phase_ == Phase::kRoot)
            phase_ = Phase::kBody;
        else if (open_.empty())
            phase_ = Phase::kDone;
        return TakeTaskLine(line, depth, text);
    }

    // The lines of the task's element pass through; its group is printed anew.
    bool TakeTaskLine(const CPrintedLine& line, size_t depth, std::string_view text) {
        if (task_ == TaskPlace::kAhead && depth == 1 && line.tag == taskTag_) {
            // A task element without children is left to the loading writer.
            if (line.kind != CPrintedLine::kOpen)
                return false;
            task_ = TaskPlace::kInside;
            Emit(text);
            return true;
        }
        if (task_ != TaskPlace::kInside) {
            Emit(text);
            return true;
        }
        if (group_ == GroupPlace::kAhead && depth == 2 && line.tag == kRunTimeGroup &&
            line.kind != CPrintedLine::kClose) {
            group_ = GroupPlace::kInside;
        }
        if (group_ == GroupPlace::kInside) {
            groupText_.append(text);
            if (groupText_.size() > kMaxGroup)
                return false;
            if (depth == 2 && line.kind != CPrintedLine::kOpen)
                return PrintGroup(groupText_);
            return true;
        }
        if (depth == 1 && line.kind == CPrintedLine::kClose) {
            if (group_ == GroupPlace::kAhead && !PrintGroup({}))
                return false;
            task_ = TaskPlace::kPassed;
        }
        Emit(text);
        return true;
    }

    // The group as the loading writer leaves it: read from its old lines (none: a new group),
    // the two keys set, printed at its depth.
    bool PrintGroup(const std::string& oldLines) {
        CDataDocument group;
        if (oldLines.empty()) {
            if (group.NewDocument(kRunTimeGroup) != 0)
                return false;
        } else if (group.LoadBytes(oldLines, "", kRunTimeGroup) != 0) {
            return false;
        }
        SetRunEndKeys(group, lastRunTime_, lastRunResult_);
        group.GoRoot(true);
        std::string printed;
        if (group.AppendElementXml(printed, 2) != 0)
            return false;
        Emit(printed);
        group_ = GroupPlace::kPassed;
        groupText_.clear();
        return true;
    }

    void Emit(std::string_view plain) { plainOut_.append(plain); }

    bool Flush(bool all) {
        if (plainOut_.size() < kDataFilePiece && !all)
            return true;
        if (!writer_.Write(plainOut_))
            return false;
        plainOut_.clear();
        return true;
    }

    const std::string& password_;
    const std::string taskTag_;
    const int64_t lastRunTime_;
    const int32_t lastRunResult_;
    CDataFileDecryptStream decrypt_;
    CDataFileEncryptWriter writer_;
    std::string held_;               // plain text read and not yet taken
    size_t searched_ = 0;            // how far the held text was searched for a leaf's end
    std::string plainOut_;           // plain text taken and not yet encrypted
    std::vector<std::string> open_;  // the tags of the open elements, the root first
    std::string groupText_;          // the old lines of the task's "RunTime" group
    Phase phase_ = Phase::kDeclaration;
    TaskPlace task_ = TaskPlace::kAhead;
    GroupPlace group_ = GroupPlace::kAhead;
    bool justOpened_ = false;
};

}  // namespace

void SetRunEndKeys(CDataDocument& doc, int64_t lastRunTime, int32_t lastRunResult) {
    doc.UpdateChildContent(kLastRunTimeKey, FormatInt64Value(lastRunTime));
    doc.UpdateChildContent(kLastRunResultKey, FormatInt32Value(lastRunResult));
}

TaskListRewrite StreamLastRun(const std::string& path, int32_t taskId, int64_t lastRunTime,
                              int32_t lastRunResult) {
    std::string password;
    if (GetDataFilePassword(password) != 0 || password.empty())
        return TaskListRewrite::kNotStreamed;
    CLastRunRewrite rewrite(password, taskId, lastRunTime, lastRunResult);
    if (!rewrite.Start(path))
        return TaskListRewrite::kNotStreamed;
    switch (FeedFilePieces(path, rewrite)) {
        case FilePiecesFed::kWriteFailed:
            return TaskListRewrite::kWriteFailed;
        case FilePiecesFed::kUnfit:
            return TaskListRewrite::kNotStreamed;
        case FilePiecesFed::kAll:
            break;
    }
    return rewrite.Finish();
}
