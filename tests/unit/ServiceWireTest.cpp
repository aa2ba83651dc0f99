/*
 * Pins the byte format of service commands and messages: integers with the low byte first, and
 * texts as a count of UTF-16 units followed by those units. Tables pair a command or message with
 * its expected bytes written as hex text. A case is encoded and compared with those bytes, then
 * the same bytes are read back through a CBytesWireSource and compared as a whole object. Further
 * tests feed shortened, oversized and unknown input and look at the reader's result. The last two
 * tests take a task and a log record to XML and back.
 */
#include "tasks/servicelink/ServiceWire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "01 00 ff" -> the bytes.
std::string Hex(const std::string& text) {
    // Characters that are not hex digits are skipped, so spaces only group the digits, and a byte
    // is added once two digits have come. For "3d" value goes from 3 to 3 * 16 + 13 = 61. A single
    // digit left at the end adds nothing.
    std::string bytes;
    int nibbles = 0;
    int value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            continue;
        value = value * 16 + digit;
        if (++nibbles == 2) {
            bytes += static_cast<char>(value);
            nibbles = 0;
            value = 0;
        }
    }
    return bytes;
}

// Set only the fields that the code puts on the wire. The round trip compares whole commands, and
// a field that is not sent cannot come back, so a value in it would fail the comparison.
CServiceCommand Command(int32_t code, int32_t taskId = 0, int32_t value = 0,
                        std::string text = "") {
    CServiceCommand c;
    c.Code = code;
    c.TaskId = taskId;
    c.Value = value;
    c.Text = std::move(text);
    return c;
}

// "a", "é" and a character outside the basic plane (two UTF-16 units).
const std::string kMixedText = "a\xC3\xA9\xF0\x9F\x98\x80";

// The bytes are kept as hex text and go through Hex before use.
struct CommandCase {
    CServiceCommand command;
    std::string bytes;
};

// 258 is 0x0102 and becomes 02010000; -2 becomes feffffff. kMixedText has 7 bytes and 3
// characters, but its length is written as 4, the count of UTF-16 units, the last character being
// the pair d83d de00. kMixedText must stay above this table: objects at this scope are initialized
// from top to bottom, and the table copies the text at start-up.
const std::vector<CommandCase> kCommands = {
    {Command(kServiceStartTask, 7, 1), "01000000 07000000 01000000"},
    {Command(kServiceRunTaskNow, 7), "02000000 07000000"},
    {Command(kServiceStopTask, -2), "03000000 feffffff"},
    {Command(kServiceRemoveTask, 7), "04000000 07000000"},
    {Command(kServiceRestoreTask, 7), "05000000 07000000"},
    {Command(kServicePurgeTask, 7), "06000000 07000000"},
    {Command(kServiceRemoveAllTasks), "07000000"},
    {Command(kServiceAddTask, 0, 0, kMixedText), "08000000 04000000 6100 e900 3dd8 00de"},
    {Command(kServiceUpdateTask, 258, 0, "x"), "09000000 02010000 01000000 7800"},
    {Command(kServiceWorkForUser, 0, 1), "0a000000 01000000"},
    {Command(kServiceTaskLogReset, 7), "0b000000 07000000"},
    {Command(kServiceDisconnect), "ffffffff"},
};

TEST(ServiceWire, EveryCommandHasItsExactBytesAndReadsBack) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.command.Code);
        const std::string expected = Hex(c.bytes);
        EXPECT_EQ(EncodeServiceCommand(c.command), expected);

        CBytesWireSource in(expected);
        CServiceCommand read;
        ASSERT_EQ(ReadServiceCommand(in, read), kWireRead);
        EXPECT_EQ(read, c.command);
        // A byte left over here would be taken for the start of the next command.
        EXPECT_EQ(in.Left(), 0u);

        // Cut anywhere, a command is never taken for whole.
        for (size_t size = 0; size < expected.size(); ++size) {
            // The sizes start at 0, so an empty source counts as broken too, and stop one byte
            // short of the whole, which was read above. What read holds after a failure is not
            // checked.
            CBytesWireSource cut(std::string_view(expected).substr(0, size));
            EXPECT_EQ(ReadServiceCommand(cut, read), kWireBroken) << size;
        }
    }
}

CServiceMessage Message(int32_t code) {
    CServiceMessage m;
    m.Code = code;
    return m;
}

struct MessageCase {
    CServiceMessage message;
    std::string bytes;
};

// ATableShorterThanTheClientsListLeavesTheNextMessageWhole picks entries 0 and 4 by position, so
// new cases belong at the end.
std::vector<MessageCase> MessageCases() {
    CServiceMessage status = Message(kServiceStatusTable);
    CTaskStatusRecord record;
    record.TaskId = 5;
    // The eight bytes all differ, so a wrong byte order or a shortened 64-bit write would show.
    record.NextRun = 0x0102030405060708;
    record.LastRunTime = -2;
    record.RunState = kTaskRunning;
    record.Progress = 50;
    record.ProgressRange = 100;
    status.Status = {record};
    CServiceMessage logs = Message(kServiceLogRecords);
    logs.Texts = {"ab", kMixedText};
    CServiceMessage reload = Message(kServiceReloadRunLog);
    reload.TaskId = 7;
    CServiceMessage history = Message(kServiceHistoryPath);
    history.TaskId = 7;
    history.Text = "a/b";
    // Neither list is preceded by a count. A status table ends with a 40-byte record whose task id
    // is -1 and whose other fields are zero, so a table of one record takes 4 + 40 + 40 = 84 bytes
    // and an empty one 44. Log texts end with -1 where the next length would stand.
    return {
        {status,
         "01000000"
         "05000000 00000000 0807060504030201 feffffffffffffff 02000000 32000000 64000000 00000000"
         "ffffffff 00000000 0000000000000000 0000000000000000 00000000 00000000 00000000 00000000"},
        {Message(kServiceStatusTable),
         "01000000"
         "ffffffff 00000000 0000000000000000 0000000000000000 00000000 00000000 00000000 00000000"},
        {logs, "02000000 02000000 6100 6200 04000000 6100 e900 3dd8 00de ffffffff"},
        {Message(kServiceLogRecords), "02000000 ffffffff"},
        {reload, "03000000 07000000"},
        {history, "04000000 07000000 03000000 6100 2f00 6200"},
    };
}

TEST(ServiceWire, EveryMessageHasItsExactBytesAndReadsBack) {
    for (const MessageCase& c : MessageCases()) {
        SCOPED_TRACE(c.bytes);
        const std::string expected = Hex(c.bytes);
        EXPECT_EQ(EncodeServiceMessage(c.message), expected);

        CBytesWireSource in(expected);
        CServiceMessage read;
        ASSERT_EQ(ReadServiceMessage(in, read), kWireRead);
        EXPECT_EQ(read, c.message);
        EXPECT_EQ(in.Left(), 0u);

        // A message cut anywhere (a record or a text too short, a table without its end)
        // fails at the end of what came instead of waiting or taking what follows.
        for (size_t size = 0; size < expected.size(); ++size) {
            CBytesWireSource cut(std::string_view(expected).substr(0, size));
            EXPECT_EQ(ReadServiceMessage(cut, read), kWireBroken) << size;
        }
    }
}

// The reserved words at offsets 4 and 36 carry the service's count of ended runs and the last
// run's result; the other fields stay where the layout puts them.
TEST(ServiceWire, StatusRecordIsFortyBytesWithTheRunReportInItsReservedWords) {
    CTaskStatusRecord record;
    record.TaskId = 3;
    std::string bytes;
    record.Encode(bytes);
    ASSERT_EQ(bytes.size(), CTaskStatusRecord::kSize);
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
    // Offset 4 is the low byte of its word, so 0x55 there reads as 85 ended runs, while four ff
    // bytes from offset 36 read as -1.
    bytes[4] = '\x55';
    bytes[36] = '\xff';
    bytes[37] = '\xff';
    bytes[38] = '\xff';
    bytes[39] = '\xff';
    CTaskStatusRecord read;
    ASSERT_TRUE(read.Decode(bytes));
    EXPECT_EQ(read.TaskId, 3);
    EXPECT_EQ(read.RunsEnded, 0x55);
    EXPECT_EQ(read.LastRunResult, -1);
    std::string again;
    read.Encode(again);
    // Encoding what was decoded must give the same bytes, which shows that both reserved words
    // survive the round trip.
    EXPECT_EQ(again, bytes);
    EXPECT_FALSE(read.Decode(std::string_view(bytes).substr(0, 39)));
}

TEST(ServiceWire, ATableShorterThanTheClientsListLeavesTheNextMessageWhole) {
    // One record where the client lists three tasks, then a reload: both read as sent.
    const std::string stream = EncodeServiceMessage(MessageCases()[0].message) +
                               EncodeServiceMessage(MessageCases()[4].message);
    CBytesWireSource in(stream);
    CServiceMessage first;
    CServiceMessage second;
    ASSERT_EQ(ReadServiceMessage(in, first), kWireRead);
    ASSERT_EQ(ReadServiceMessage(in, second), kWireRead);
    // The end record closes the table and is not stored as a status.
    EXPECT_EQ(first.Status.size(), 1u);
    EXPECT_EQ(second.Code, kServiceReloadRunLog);
    EXPECT_EQ(second.TaskId, 7);
    EXPECT_EQ(in.Left(), 0u);
}

TEST(ServiceWire, CountsBeyondTheLimitsOrBelowZeroBreakTheStream) {
    const std::string huge = Hex("ffffff7f");  // 2^31 - 1 units
    // The length feffffff is -2: below zero, but not the -1 that ends a list of log texts, so it
    // must not pass for a normal end.
    const std::vector<std::string> messages = {
        Hex("02000000") + huge, Hex("02000000 feffffff"), Hex("04000000 07000000") + huge,
        Hex("04000000 07000000 01100000"),  // 4097 units: longer than any history path
    };
    for (const std::string& bytes : messages) {
        // The bytes that would follow are never asked for.
        const std::string stream = bytes + std::string(8192, 'a');
        CBytesWireSource in(stream);
        CServiceMessage read;
        EXPECT_EQ(ReadServiceMessage(in, read), kWireBroken);
    }
    const std::string addBytes = Hex("08000000") + huge;
    CBytesWireSource add(addBytes);
    CServiceCommand command;
    EXPECT_EQ(ReadServiceCommand(add, command), kWireBroken);
}

TEST(ServiceWire, UnknownCodes) {
    // A command the daemon does not know leaves it no way to the next one.
    const std::string commandBytes = Hex("0c000000 07000000");
    CBytesWireSource command(commandBytes);
    CServiceCommand c;
    EXPECT_EQ(ReadServiceCommand(command, c), kWireBroken);
    // A message the client does not know is taken as its code alone.
    const std::string messageBytes = Hex("05000000 03000000 07000000");
    CBytesWireSource message(messageBytes);
    CServiceMessage m;
    ASSERT_EQ(ReadServiceMessage(message, m), kWireRead);
    EXPECT_EQ(m.Code, 5);
    ASSERT_EQ(ReadServiceMessage(message, m), kWireRead);
    EXPECT_EQ(m.Code, kServiceReloadRunLog);
}

TEST(ServiceWire, TaskXmlCarriesTheWholeTask) {
    CTaskRecord task;
    task.ID = 4;
    // The name mixes a two-byte character with <, > and &, which have to be escaped in XML and
    // come back unchanged.
    task.Name = "Nightly \xC3\xA9 <copy> & more";
    task.Type = kTaskExecuteScript;
    task.SQLStatements = {"SELECT 1", "SELECT '\xF0\x9F\x98\x80'"};
    task.SchedulerData.MonthlyDayOfMonth = 0x40000001;
    task.UseScheduler = 1;
    task.LastRunTime = 1700000000;
    task.HistoryFilePath = "abc/history.index";
    std::string xml;
    ASSERT_EQ(MakeTaskXml(task, xml), 0);
    // Searching backwards from position 0 can match only at the very start, so nothing may stand
    // before the declaration.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("\r\n<Task>\r\n    <General>\r\n        <ID>4</ID>"), std::string::npos);
    CTaskRecord read;
    ASSERT_EQ(ParseTaskXml(xml, read), 0);
    EXPECT_EQ(read, task);

    CTaskRecord untouched;
    // A wrong root element and text that is not XML at all both give -1, where success gives 0.
    EXPECT_EQ(ParseTaskXml("<Other><General/></Other>", untouched), -1);
    EXPECT_EQ(ParseTaskXml("not xml", untouched), -1);
}

TEST(ServiceWire, LogXmlIsTheRecordsLogElement) {
    CLogRecord record;
    record.CurrentTaskID = 12;
    record.LogType = kLogError;
    record.LogInformation = "Failed <x> & \"y\"";
    record.Date = 1700000001;
    const std::string xml = MakeLogXml(record);
    // The whole text is compared, so the CRLF line ends, the indentation, the order of the
    // elements and the escaped quotes are all fixed. The time is written as the plain number from
    // Date.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
              "<Logs>\r\n"
              "    <Log>\r\n"
              "        <Time>1700000001</Time>\r\n"
              "        <Type>1</Type>\r\n"
              "        <Info>Failed &lt;x&gt; &amp; &quot;y&quot;</Info>\r\n"
              "        <CurrentTaskID>12</CurrentTaskID>\r\n"
              "    </Log>\r\n"
              "</Logs>\r\n");
    CLogRecord read;
    ASSERT_EQ(ParseLogXml(xml, read), 0);
    EXPECT_EQ(read, record);
    // A Logs root without a Log element is an error, not an empty record.
    EXPECT_EQ(ParseLogXml("<Logs><Other/></Logs>", read), -1);
}

}  // namespace
