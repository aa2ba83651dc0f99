#include "datafiles/RunLogStream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFileRead.h"
#include "datafiles/DataFileStream.h"
#include "datafiles/DataValues.h"
#include "datafiles/PrintedTextCheck.h"
#include "datafiles/RunLogFiles.h"
#include "platform/AtomicFile.h"

namespace {

constexpr char kTotalOpen[] = "<Total>";

// The printed run log around its Total and its entries: head + Total + mid + entries + tail.
struct CRunLogFrame {
    std::string head;         // up to and with "<Total>"
    std::string mid;          // from "</Total>" to the first entry
    std::string tail;         // the root's closing line
    std::string entryIndent;  // before an entry's opening and closing tags
    std::string lineEnd;
};

// The frame as the printer writes it, taken from a printed run log without entries, so that
// it cannot drift from what the loading writer saves.
bool PrintedFrame(CRunLogFrame& frame) {
    CDataDocument doc;
    StartCountedDocument(doc, kRunLogRootTag);
    std::string xml;
    doc.GetXml(xml);
    const std::string closing = std::string("</") + kRunLogRootTag + ">";
    const size_t total = xml.find(kTotalOpen);
    const size_t end = xml.rfind(closing);
    if (total == std::string::npos || end == std::string::npos || end < total)
        return false;
    const size_t digits = total + sizeof kTotalOpen - 1;
    if (xml.compare(digits, 1, "0") != 0)
        return false;
    frame.head = xml.substr(0, digits);
    frame.mid = xml.substr(digits + 1, end - digits - 1);
    frame.tail = xml.substr(end);
    // "Count" stands where an entry stands: its line gives the indentation and line end.
    const size_t count = xml.find("<Count>");
    const size_t lineStart = xml.rfind('\n', count);
    if (count == std::string::npos || lineStart == std::string::npos)
        return false;
    frame.entryIndent = xml.substr(lineStart + 1, count - lineStart - 1);
    const size_t countEnd = count + 7;
    frame.lineEnd = xml.substr(countEnd, xml.find('<', countEnd) - countEnd);
    frame.lineEnd.resize(frame.lineEnd.find_last_not_of(' ') + 1);
    return true;
}

// The printed entries of `records`, numbered from `first`, as they stand between the mid
// and the tail of the frame.
bool PrintedEntries(const CRunLogFrame& frame, const std::vector<CLogRecord>& records, int first,
                    int count, std::string& entries) {
    CDataDocument doc;
    StartCountedDocument(doc, kRunLogRootTag);
    for (int i = 0; i < count; ++i) {
        if (AddRunLogEntry(doc, first + i, records[static_cast<size_t>(i)]) != 0)
            return false;
    }
    std::string xml;
    doc.GetXml(xml);
    return PrintedBetweenFrame(xml, frame.head, frame.mid, frame.tail, entries);
}

// The reading of one run log, an entry at a time: each entry's text is parsed alone, by the
// same parser as the whole document, so a record reads as the loading reader reads it.
class CRunLogScan {
  public:
    CRunLogScan(const CRunLogFrame& frame, const std::string& password,
                std::vector<CLogRecord>& records)
        : frame_(frame), records_(records) {
        ok_ = decrypt_.Start(password);
    }

    bool TakeFileBytes(std::string_view bytes) {
        std::string plain;
        return ok_ && decrypt_.Update(bytes, plain) && TakePlain(plain, false);
    }

    // After the last piece: true when the whole file was read as printed, with an entry for
    // every number below Total, in order.
    bool Finish() {
        std::string rest;
        if (!ok_ || !decrypt_.Finish(rest))
            return false;
        held_ += rest;
        if (!DropWrittenPadding(held_) || !TakePlain({}, true))
            return false;
        return held_ == frame_.tail && next_ >= total_ && check_.Complete();
    }

  private:
    bool TakePlain(std::string_view plain, bool atEnd) {
        held_.append(plain);
        if (!headerDone_) {
            if (held_.size() < frame_.head.size() + 10 + frame_.mid.size() && !atEnd)
                return true;
            const std::string& head = frame_.head;
            const size_t end = held_.find('<', head.size());
            if (held_.compare(0, head.size(), head) != 0 || end == std::string::npos ||
                !ParsePrintedTotal(std::string_view(held_).substr(head.size(), end - head.size()),
                                   total_) ||
                held_.compare(end, frame_.mid.size(), frame_.mid) != 0) {
                return false;
            }
            held_.erase(0, end + frame_.mid.size());
            headerDone_ = true;
            records_.reserve(static_cast<size_t>(std::min(total_, 1 << 16)));
        }
        // Whole entries off the front: "<indent><LogN>" ... "<indent></LogN>" + line end.
        size_t used = 0;
        for (;;) {
            const std::string number = std::to_string(next_);
            const std::string open = frame_.entryIndent + "<Log" + number + ">";
            const std::string close = frame_.entryIndent + "</Log" + number + ">" + frame_.lineEnd;
            if (held_.size() - used < open.size())
                break;
            if (held_.compare(used, open.size(), open) != 0)
                return TailAhead(used, atEnd);
            const size_t end = held_.find(close, used + open.size());
            if (end == std::string::npos)
                break;
            const size_t stop = end + close.size();
            const std::string_view entry = std::string_view(held_).substr(used, stop - used);
            if (!check_.Take(entry) || !ReadEntry(entry, number))
                return false;
            used = stop;
            ++next_;
        }
        held_.erase(0, used);
        return true;
    }

    // What follows the entries must be the tail: at the end exactly, before it at least its
    // start.
    bool TailAhead(size_t used, bool atEnd) {
        held_.erase(0, used);
        if (atEnd)
            return held_ == frame_.tail;
        return frame_.tail.compare(0, std::min(held_.size(), frame_.tail.size()), held_, 0,
                                   std::min(held_.size(), frame_.tail.size())) == 0;
    }

    bool ReadEntry(std::string_view entry, const std::string& number) {
        CDataDocument doc;
        if (doc.LoadBytes(entry, "", "Log" + number) != 0)
            return false;
        if (next_ < total_) {
            CLogRecord record;
            ReadLogEntry(doc, record, false);
            records_.push_back(std::move(record));
        }
        return true;
    }

    const CRunLogFrame& frame_;
    std::vector<CLogRecord>& records_;
    CDataFileDecryptStream decrypt_;
    CPrintedTextCheck check_;
    std::string held_;  // plain text read and not yet taken
    int total_ = 0;
    int next_ = 0;  // the number of the next entry
    bool headerDone_ = false;
    bool ok_ = false;
};

// The rewrite of one run log: the old file in, decrypted; the new file's plain text out,
// encrypted; in pieces.
class CRunLogRewrite {
  public:
    CRunLogRewrite(const CRunLogFrame& frame, const std::vector<CLogRecord>& records,
                   const std::string& password)
        : frame_(frame), records_(records), password_(password) {}

    // Sets the ciphers up and opens the new file beside `path`.
    bool Start(const std::string& path) {
        return decrypt_.Start(password_) && writer_.Start(path, password_);
    }

    // Takes a piece of the old file. False when the file is not fit or a write failed.
    bool TakeFileBytes(std::string_view bytes) {
        std::string plain;
        return decrypt_.Update(bytes, plain) && TakePlain(plain);
    }

    // After the old file's last piece: the new entries and the tail, then the new file in
    // place. kAppended, kWriteFailed, or kNotStreamed for a file that is not fit.
    RunLogAppend Finish(int& added) {
        std::string rest;
        if (!decrypt_.Finish(rest) || !TakePlain(rest) || !DropWrittenPadding(held_)) {
            return RunLogAppend::kNotStreamed;
        }
        if (!headerDone_ && !TakeHeader())
            return RunLogAppend::kNotStreamed;
        const std::string& tail = frame_.tail;
        if (held_.size() < tail.size() ||
            held_.compare(held_.size() - tail.size(), tail.size(), tail) != 0) {
            return RunLogAppend::kNotStreamed;
        }
        held_.resize(held_.size() - tail.size());
        if (!Forward(held_) || !check_.Complete())
            return RunLogAppend::kNotStreamed;
        std::string entries;
        if (!PrintedEntries(frame_, records_, oldTotal_, added_, entries))
            return RunLogAppend::kNotStreamed;
        if (!Emit(entries) || !Emit(tail) || !writer_.Commit())
            return RunLogAppend::kWriteFailed;
        added = added_;
        return RunLogAppend::kAppended;
    }

    bool FailedWrite() const { return writer_.FailedWrite(); }

  private:
    bool TakePlain(std::string_view plain) {
        held_.append(plain);
        if (!headerDone_) {
            if (held_.size() < HeaderWindow())
                return true;
            if (!TakeHeader())
                return false;
        }
        // Held back: what may turn out to be the tail and the padding.
        constexpr size_t kHeldBack = 256;
        const size_t keep = frame_.tail.size() + kHeldBack;
        if (held_.size() > keep + kDataFilePiece) {
            const size_t n = held_.size() - keep;
            if (!Forward(std::string_view(held_).substr(0, n)))
                return false;
            held_.erase(0, n);
        }
        return true;
    }

    size_t HeaderWindow() const { return frame_.head.size() + 10 + frame_.mid.size(); }

    // Reads the old Total from the start of the held text and writes the new one. False when
    // the start is not the printed frame's, or the write failed.
    bool TakeHeader() {
        const std::string& head = frame_.head;
        if (held_.compare(0, head.size(), head) != 0)
            return false;
        const size_t end = held_.find('<', head.size());
        if (end == std::string::npos ||
            !ParsePrintedTotal(std::string_view(held_).substr(head.size(), end - head.size()),
                               oldTotal_) ||
            held_.compare(end, frame_.mid.size(), frame_.mid) != 0) {
            return false;
        }
        const auto room = static_cast<size_t>(INT_MAX - oldTotal_);
        added_ = static_cast<int>(std::min(records_.size(), room));
        const std::string newHeader = head + FormatInt32Value(oldTotal_ + added_) + frame_.mid;
        held_.erase(0, end + frame_.mid.size());
        headerDone_ = true;
        return Emit(newHeader);
    }

    // Old text on its way to the new file: checked, then written.
    bool Forward(std::string_view plain) {
        if (!headerDone_ || !check_.Take(plain))
            return false;
        return Emit(plain);
    }

    bool Emit(std::string_view plain) { return writer_.Write(plain); }

    const CRunLogFrame& frame_;
    const std::vector<CLogRecord>& records_;
    const std::string& password_;
    CDataFileDecryptStream decrypt_;
    CDataFileEncryptWriter writer_;
    CPrintedTextCheck check_;
    std::string held_;  // plain text read and not yet written
    int oldTotal_ = 0;
    int added_ = 0;
    bool headerDone_ = false;
};

}  // namespace

int AddRunLogEntry(CDataDocument& doc, int number, const CLogRecord& record) {
    doc.GoRoot(true);
    if (doc.EnterNewChild("Log" + std::to_string(number)) != 0)
        return -1;
    doc.NewChild("Time",
                 FormatInt32Value(static_cast<int32_t>(static_cast<uint32_t>(record.Date))));
    doc.NewChild("Type", FormatInt32Value(record.LogType));
    doc.NewChild("Info", record.LogInformation);
    doc.GoRoot(true);
    return 0;
}

RunLogAppend StreamRunLogEntries(const std::string& path, const std::vector<CLogRecord>& records,
                                 int& added) {
    added = 0;
    CRunLogFrame frame;
    std::string password;
    if (!PrintedFrame(frame) || GetDataFilePassword(password) != 0 || password.empty())
        return RunLogAppend::kNotStreamed;
    CDataFileLock lock(path);
    if (!lock.HoldAcrossProcesses())
        return RunLogAppend::kNotStreamed;
    CRunLogRewrite rewrite(frame, records, password);
    if (!rewrite.Start(path))
        return RunLogAppend::kNotStreamed;
    switch (FeedFilePieces(path, rewrite)) {
        case FilePiecesFed::kWriteFailed:
            return RunLogAppend::kWriteFailed;
        case FilePiecesFed::kUnfit:
            return RunLogAppend::kNotStreamed;
        case FilePiecesFed::kAll:
            break;
    }
    return rewrite.Finish(added);
}

RunLogRead StreamRunLogRecords(const std::string& path, std::vector<CLogRecord>& records) {
    records.clear();
    CRunLogFrame frame;
    std::string password;
    if (!PrintedFrame(frame) || GetDataFilePassword(password) != 0 || password.empty())
        return RunLogRead::kNotStreamed;
    CDataFileLock lock(path);
    CRunLogScan scan(frame, password, records);
    bool fit = true;
    const int read = ReadDataFileInPieces(path, kDataFilePiece, [&](std::string_view bytes) {
        fit = scan.TakeFileBytes(bytes);
        return fit;
    });
    if (read != 0 || !fit || !scan.Finish()) {
        records.clear();
        return RunLogRead::kNotStreamed;
    }
    return RunLogRead::kRead;
}
