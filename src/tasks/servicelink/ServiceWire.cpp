/*
 * Turns the service link's commands and messages into bytes and back. The encoders append fields
 * to a string through the AppendWire functions, while the readers pull the same fields in the same
 * order from a CWireSource, so one reader serves a socket and bytes in memory alike. Encoder and
 * reader each list the fields per code, so a change to a code's fields has to be made in both. The
 * XML functions at the end stand apart: neither encoders nor readers call them, and the caller
 * converts between records and the texts that travel.
 */
#include "tasks/servicelink/ServiceWire.h"

#include <cstring>

#include "datafiles/DataDocument.h"
#include "datafiles/DataValues.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskElement.h"
#include "platform/Utf8.h"

namespace {

constexpr const char* kTaskXmlRoot = "Task";
constexpr const char* kLogXmlRoot = "Logs";
constexpr const char* kLogXmlElement = "Log";
constexpr int32_t kEndOfList = -1;

// Starts at the last byte, the most significant one, and shifts it up as the lower ones follow: 05
// 01 00 00 gives 0x105, which is 261. The cast to unsigned char matters, because a byte of 0x80 or
// more would otherwise be sign-extended where char is signed and spoil the bits above it. The
// caller guarantees four readable bytes.
int32_t GetInt32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<int32_t>(v);
}

int64_t GetInt64(const char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<int64_t>(v);
}

// Leaves `value` as it was when the source runs short.
bool ReadInt32(CWireSource& in, int32_t& value) {
    char bytes[4];
    if (!in.ReadExact(bytes, sizeof bytes))
        return false;
    value = GetInt32(bytes);
    return true;
}

// The units of a text whose count was read already.
bool ReadTextUnits(CWireSource& in, int32_t count, size_t maxUnits, std::string& utf8) {
    // Tested before the string is allocated, so a count from the stream cannot claim more than two
    // bytes for each of `maxUnits`. A count of -1 fails here as well; the log list takes its
    // ending -1 out before calling.
    if (count < 0 || static_cast<size_t>(count) > maxUnits)
        return false;
    std::string bytes(static_cast<size_t>(count) * 2, '\0');
    // An empty text has no bytes after its count, so the source is not asked for any.
    if (!bytes.empty() && !in.ReadExact(bytes.data(), bytes.size()))
        return false;
    utf8 = Utf16LEToUtf8(bytes);
    return true;
}

bool ReadText(CWireSource& in, size_t maxUnits, std::string& utf8) {
    int32_t count = 0;
    return ReadInt32(in, count) && ReadTextUnits(in, count, maxUnits, utf8);
}

// The commands whose only field is a task ID, used by both encoder and reader so that they agree.
// Start and update are missing because they carry a second field.
bool IsTaskIdCommand(int32_t code) {
    switch (code) {
        case kServiceRunTaskNow:
        case kServiceStopTask:
        case kServiceRemoveTask:
        case kServiceRestoreTask:
        case kServicePurgeTask:
        case kServiceTaskLogReset:
            return true;
        default:
            return false;
    }
}

}  // namespace

void AppendWireInt32(std::string& out, int32_t value) {
    // Going through unsigned gives negative values their two's complement bytes: -1 leaves as FF
    // FF FF FF.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void AppendWireInt64(std::string& out, int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void AppendWireText(std::string& out, std::string_view utf8) {
    const std::string units = Utf8ToUtf16LE(utf8);
    // The count is in code units, not characters or bytes: "é" is two bytes in UTF-8 but goes out
    // as count 1 and E9 00, and a character beyond U+FFFF counts as 2.
    AppendWireInt32(out, static_cast<int32_t>(units.size() / 2));
    out += units;
}

// The order of these calls is the wire layout and differs from the order of the struct's fields:
// RunsEnded goes second. Decode reads the same places by fixed offsets, so both change together.
void CTaskStatusRecord::Encode(std::string& out) const {
    AppendWireInt32(out, TaskId);
    AppendWireInt32(out, RunsEnded);
    AppendWireInt64(out, NextRun);
    AppendWireInt64(out, LastRunTime);
    AppendWireInt32(out, RunState);
    AppendWireInt32(out, Progress);
    AppendWireInt32(out, ProgressRange);
    AppendWireInt32(out, LastRunResult);
}

bool CTaskStatusRecord::Decode(std::string_view bytes) {
    // Checked before the first assignment, so a short input changes no field. Bytes after the
    // first 40 are ignored.
    if (bytes.size() < kSize)
        return false;
    const char* p = bytes.data();
    TaskId = GetInt32(p);
    RunsEnded = GetInt32(p + 4);
    NextRun = GetInt64(p + 8);
    LastRunTime = GetInt64(p + 16);
    RunState = GetInt32(p + 24);
    Progress = GetInt32(p + 28);
    ProgressRange = GetInt32(p + 32);
    LastRunResult = GetInt32(p + 36);
    return true;
}

// Each branch writes the code itself, so an unknown code leaves the result empty instead of
// sending a lone code that the reader would refuse.
std::string EncodeServiceCommand(const CServiceCommand& command) {
    std::string out;
    const int32_t code = command.Code;
    if (code == kServiceStartTask) {
        AppendWireInt32(out, code);
        AppendWireInt32(out, command.TaskId);
        AppendWireInt32(out, command.Value);
    } else if (IsTaskIdCommand(code)) {
        AppendWireInt32(out, code);
        AppendWireInt32(out, command.TaskId);
    } else if (code == kServiceRemoveAllTasks || code == kServiceDisconnect) {
        AppendWireInt32(out, code);
    } else if (code == kServiceAddTask) {
        AppendWireInt32(out, code);
        AppendWireText(out, command.Text);
    } else if (code == kServiceUpdateTask) {
        AppendWireInt32(out, code);
        AppendWireInt32(out, command.TaskId);
        AppendWireText(out, command.Text);
    } else if (code == kServiceWorkForUser) {
        AppendWireInt32(out, code);
        AppendWireInt32(out, command.Value);
    }
    return out;
}

std::string EncodeServiceMessage(const CServiceMessage& message) {
    std::string out;
    switch (message.Code) {
        case kServiceStatusTable: {
            AppendWireInt32(out, message.Code);
            for (const CTaskStatusRecord& record : message.Status)
                record.Encode(out);
            // The end is a full 40-byte record, since the reader takes whole records before it
            // looks at the ID. A record in Status that still has the default task ID of -1 would
            // therefore end the table early for the reader.
            CTaskStatusRecord end;
            end.TaskId = kEndOfList;
            end.Encode(out);
            break;
        }
        case kServiceLogRecords:
            AppendWireInt32(out, message.Code);
            for (const std::string& text : message.Texts)
                AppendWireText(out, text);
            // Stands where the next text's count would be. An empty text writes 0 there, so it
            // does not end the list.
            AppendWireInt32(out, kEndOfList);
            break;
        case kServiceReloadRunLog:
            AppendWireInt32(out, message.Code);
            AppendWireInt32(out, message.TaskId);
            break;
        case kServiceHistoryPath:
            AppendWireInt32(out, message.Code);
            AppendWireInt32(out, message.TaskId);
            AppendWireText(out, message.Text);
            break;
        default:
            break;
    }
    return out;
}

bool CBytesWireSource::ReadExact(void* data, size_t size) {
    // A request that fails takes nothing, so Left() still reports the bytes that remain.
    if (size > bytes_.size())
        return false;
    std::memcpy(data, bytes_.data(), size);
    bytes_.remove_prefix(size);
    return true;
}

int ReadServiceCommand(CWireSource& in, CServiceCommand& out) {
    // Clears what an earlier command left in a reused object, so fields this code does not carry
    // hold their defaults. After kWireBroken `out` may be partly filled.
    out = CServiceCommand{};
    if (!ReadInt32(in, out.Code))
        return kWireBroken;
    bool ok = true;
    if (out.Code == kServiceStartTask) {
        ok = ReadInt32(in, out.TaskId) && ReadInt32(in, out.Value);
    } else if (IsTaskIdCommand(out.Code)) {
        ok = ReadInt32(in, out.TaskId);
    } else if (out.Code == kServiceRemoveAllTasks || out.Code == kServiceDisconnect) {
        ok = true;
    } else if (out.Code == kServiceAddTask) {
        ok = ReadText(in, kMaxTaskXmlUnits, out.Text);
    } else if (out.Code == kServiceUpdateTask) {
        ok = ReadInt32(in, out.TaskId) && ReadText(in, kMaxTaskXmlUnits, out.Text);
    } else if (out.Code == kServiceWorkForUser) {
        ok = ReadInt32(in, out.Value);
    } else {
        ok = false;  // its fields are unknown, so is where the next command starts
    }
    return ok ? kWireRead : kWireBroken;
}

int ReadServiceMessage(CWireSource& in, CServiceMessage& out) {
    out = CServiceMessage{};
    if (!ReadInt32(in, out.Code))
        return kWireBroken;
    switch (out.Code) {
        case kServiceStatusTable:
            // Records up to the ending one, however many the client's list has: a short
            // table must not make the reader take the next message for records.
            for (size_t n = 0;; ++n) {
                // The ending record counts too: with the limit of 1000002, at most 1000001 records
                // can come before it.
                if (n >= kMaxStatusRecords)
                    return kWireBroken;
                char bytes[CTaskStatusRecord::kSize];
                if (!in.ReadExact(bytes, sizeof bytes))
                    return kWireBroken;
                CTaskStatusRecord record;
                // The result needs no check, because the buffer is exactly kSize long.
                record.Decode(std::string_view(bytes, sizeof bytes));
                if (record.TaskId == kEndOfList)
                    return kWireRead;
                out.Status.push_back(record);
            }
        case kServiceLogRecords:
            for (;;) {
                int32_t count = 0;
                if (!ReadInt32(in, count))
                    return kWireBroken;
                // Tested before the limit on texts, so a list of exactly kMaxLogTexts can still be
                // ended. The count is read apart from its units for the sake of this test.
                if (count == kEndOfList)
                    return kWireRead;
                if (out.Texts.size() >= kMaxLogTexts)
                    return kWireBroken;
                std::string text;
                if (!ReadTextUnits(in, count, kMaxLogTextUnits, text))
                    return kWireBroken;
                out.Texts.push_back(std::move(text));
            }
        case kServiceReloadRunLog:
            return ReadInt32(in, out.TaskId) ? kWireRead : kWireBroken;
        case kServiceHistoryPath:
            return ReadInt32(in, out.TaskId) && ReadText(in, kMaxHistoryPathUnits, out.Text)
                       ? kWireRead
                       : kWireBroken;
        default:
            return kWireRead;
    }
}

int MakeTaskXml(const CTaskRecord& task, std::string& xml) {
    CDataDocument doc;
    // On failure here `xml` is left untouched.
    if (doc.NewDocument(kTaskXmlRoot) != 0 || WriteTaskNode(task, doc) != 0)
        return -1;
    return doc.GetXml(xml);
}

int ParseTaskXml(std::string_view xml, CTaskRecord& task) {
    CDataDocument doc;
    // A text that does not load leaves `task` as the caller passed it.
    if (doc.LoadBytes(xml, "", kTaskXmlRoot) != 0)
        return -1;
    return ReadTaskNode(doc, task);
}

std::string MakeLogXml(const CLogRecord& record) {
    CDataDocument doc;
    doc.NewDocument(kLogXmlRoot);
    doc.EnterNewChild(kLogXmlElement);
    // Keeps the low 32 bits and takes them as signed: a Date of 4294967301 (2^32 + 5) is written
    // as 5, and 2147483648 as -2147483648.
    doc.NewChild("Time", FormatInt32Value(static_cast<int32_t>(static_cast<uint32_t>(
                             static_cast<uint64_t>(record.Date) & 0xFFFFFFFFu))));
    doc.NewChild("Type", FormatInt32Value(record.LogType));
    doc.NewChild("Info", record.LogInformation);
    doc.NewChild("CurrentTaskID", FormatInt32Value(record.CurrentTaskID));
    std::string xml;
    doc.GetXml(xml);
    return xml;
}

int ParseLogXml(std::string_view xml, CLogRecord& record) {
    CDataDocument doc;
    // GoPath moves to the "Log" child, from which ReadLogEntry then reads. If either step fails,
    // `record` is unchanged.
    if (doc.LoadBytes(xml, "", "") != 0 || doc.GoPath(kLogXmlElement) != 0)
        return -1;
    return ReadLogEntry(doc, record, true);
}
