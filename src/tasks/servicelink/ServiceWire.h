#pragma once
// The service link's wire format: the commands the desktop program writes on the service's
// "PIPEIN" socket and the messages the service writes on its "PIPEOUT" socket.
//
// Layout, in plain words:
//   Integers are little-endian two's complement: int32 takes 4 bytes, int64 takes 8.
//   A text is an int32 count n of UTF-16 code units followed by those n units as UTF-16LE
//   (2n bytes), without terminator. Texts are UTF-8 everywhere else in the program.
//
//   A command is an int32 code followed by its fields:
//      1  start task          int32 task ID, int32 run-once flag
//      2  run now             int32 task ID
//      3  stop                int32 task ID
//      4  remove              int32 task ID          (to Deleted Tasks)
//      5  restore             int32 task ID          (from Deleted Tasks)
//      6  delete for good     int32 task ID
//      7  remove all          nothing
//      8  add                 text: Task XML         (before the task has its ID)
//      9  update              int32 task ID, text: Task XML
//     10  work for user       int32 WorkForUser option value
//     11  run-log index made  int32 task ID
//     -1  disconnect          nothing
//
//   A message is an int32 code followed by its fields:
//      1  status table        40-byte status records, then one record whose task ID is -1
//      2  log records         texts (one Log XML each), ended by an int32 -1 where a count
//                             would be
//      3  reload run log      int32 task ID
//      4  set history path    int32 task ID, text: the task's new HistoryFilePath
//
//   A status record (CTaskStatusRecord), 40 bytes:
//      offset  0  int32  task ID (-1 ends the table)
//      offset  4  int32  reserved: the number of runs of the task that have ended in the
//                        service since it started (see below)
//      offset  8  int64  next run time
//      offset 16  int64  start time of the last run (the task's LastRunTime)
//      offset 24  int32  run state (TaskRunState)
//      offset 28  int32  progress percent
//      offset 32  int32  progress range
//      offset 36  int32  reserved: how the last of those runs ended (TaskLastRunCode: the
//                        TaskRunResult, or 3 for a run that succeeded but logged errors)
//   Our service fills the two reserved words so that a client can tell when a run ended and
//   how: a command-line client that asked for a run, and the desktop program, which shows
//   how the last run ended; a service that writes 0 there simply reports no ended run.
//
//   Task XML: the printed text of a data document whose root "Task" holds the groups of the
//   task element (WriteTaskNode). Log XML: the printed text of a data document whose root
//   "Logs" holds one child "Log" with "Time" (the low 32 bits of the record's time), "Type",
//   "Info" and "CurrentTaskID".
//
// Reading is bounded: counts and text lengths above the limits below make the stream
// unusable (kWireBroken), as does a short read; a reader then drops the connection, the only
// way back to a message boundary in a byte stream.
// Thread safety: pure functions and values; a CWireSource is one reader's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/LogRecords.h"
#include "model/TaskRecord.h"
#include "tasks/host/TaskHostHooks.h"

// ServiceMessage codes (ServiceCommand codes: TaskHostHooks.h).
enum ServiceMessageCode : int32_t {
    kServiceStatusTable = 1,
    kServiceLogRecords = 2,
    kServiceReloadRunLog = 3,
    kServiceHistoryPath = 4,
};

// Limits of what a reader accepts.
inline constexpr size_t kMaxStatusRecords = 1000002;  // every possible task and the end
inline constexpr size_t kMaxLogTexts = 100000;        // log records in one message
inline constexpr size_t kMaxLogTextUnits = 1 << 20;   // one Log XML
inline constexpr size_t kMaxTaskXmlUnits = 16 << 20;  // one Task XML
inline constexpr size_t kMaxHistoryPathUnits = 4096;  // a HistoryFilePath

struct CTaskStatusRecord {
    static constexpr size_t kSize = 40;

    int32_t TaskId = -1;
    int64_t NextRun = 0;
    int64_t LastRunTime = 0;
    int32_t RunState = 0;
    int32_t Progress = 0;
    int32_t ProgressRange = 0;
    // The reserved words: runs ended in the service, and how the last one ended.
    int32_t RunsEnded = 0;
    int32_t LastRunResult = 0;

    // Appends the 40 bytes.
    void Encode(std::string& out) const;
    // Reads the 40 bytes at `bytes`. False, the record unchanged, when fewer are given.
    bool Decode(std::string_view bytes);

    bool operator==(const CTaskStatusRecord&) const = default;
};

struct CServiceCommand {
    int32_t Code = 0;
    int32_t TaskId = 0;  // codes 1 to 6, 9 and 11
    int32_t Value = 0;   // the run-once flag (1) or the WorkForUser value (10)
    std::string Text;    // the Task XML (8 and 9), UTF-8

    bool operator==(const CServiceCommand&) const = default;
};

struct CServiceMessage {
    int32_t Code = 0;
    std::vector<CTaskStatusRecord> Status;  // 1, without the ending record
    std::vector<std::string> Texts;         // 2: the Log XML texts, UTF-8
    int32_t TaskId = 0;                     // 3 and 4
    std::string Text;                       // 4: the history path, UTF-8

    bool operator==(const CServiceMessage&) const = default;
};

void AppendWireInt32(std::string& out, int32_t value);
void AppendWireInt64(std::string& out, int64_t value);
// The UTF-16 count and units of a UTF-8 text.
void AppendWireText(std::string& out, std::string_view utf8);

// The bytes of a command or a message; "" for a code the format does not have.
std::string EncodeServiceCommand(const CServiceCommand& command);
std::string EncodeServiceMessage(const CServiceMessage& message);

// Where a reader takes its bytes from.
class CWireSource {
  public:
    virtual ~CWireSource() = default;
    // Exactly `size` bytes into `data`, or false (short read, end, time-out, error).
    virtual bool ReadExact(void* data, size_t size) = 0;
};

// Bytes in memory; reading past their end fails.
class CBytesWireSource : public CWireSource {
  public:
    explicit CBytesWireSource(std::string_view bytes) : bytes_(bytes) {}
    bool ReadExact(void* data, size_t size) override;
    size_t Left() const { return bytes_.size(); }

  private:
    std::string_view bytes_;
};

enum WireReadResult : int {
    kWireRead = 0,
    kWireBroken = -1,  // short, over a limit or not a command: the stream cannot go on
};

// Reads one command. kWireRead, or kWireBroken also for an unknown code.
int ReadServiceCommand(CWireSource& in, CServiceCommand& out);

// Reads one message. kWireRead (an unknown code comes back alone, without fields), or
// kWireBroken.
int ReadServiceMessage(CWireSource& in, CServiceMessage& out);

// The Task XML of a task. 0, or -1 when the document cannot be built.
int MakeTaskXml(const CTaskRecord& task, std::string& xml);
// Reads a Task XML into `task` (missing keys keep its values). 0, or -1 when the text is not
// a document with the root "Task".
int ParseTaskXml(std::string_view xml, CTaskRecord& task);

// The Log XML of a record.
std::string MakeLogXml(const CLogRecord& record);
// Reads Time, Type, Info and CurrentTaskID of a Log XML into `record`. 0, or -1 when the text
// is not a document or its root has no "Log".
int ParseLogXml(std::string_view xml, CLogRecord& record);
