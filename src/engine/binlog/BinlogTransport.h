#pragma once
// One binary-log stream over the replication protocol, on a connection of its own: a fresh
// connection announces that it understands checksums and MariaDB's GTID events, sends
// COM_BINLOG_DUMP for a file and position, and then reads the server's packets one event at a
// time. A dump cannot be ended from the client except by closing its connection, so every
// stream gets a new connection and Close() ends it; the session's own connection (with the
// session variables a backup changed) is never used for a stream.
// Thread safety: one thread at a time, except CBinlogStreamCutter::Cut, which any thread may
// call.
#include <mysql.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/session/MySQLConnector.h"

// Dump request (the argument of COM_BINLOG_DUMP, command byte 0x12), little-endian:
//   offset 0, 4 bytes   position in the file of the first event to send (4 = the first event)
//   offset 4, 2 bytes   flags: 1 = non-blocking (end the stream with an end packet at the end
//                       of the newest file instead of waiting for new events); MariaDB: 2 =
//                       send the annotate events (a statement's text before its rows), which
//                       it otherwise leaves out of the stream (not asked for)
//   offset 6, 4 bytes   server id of the reader (0: not a replica, never registered)
//   offset 10           the file name, without a terminator (the packet's length ends it)
// Reply packets: 0x00 followed by one event (header to checksum); 0xFE with fewer than 8
// bytes: the end of the stream; 0xFF: an error packet (the client library turns it into an
// error on the connection).
namespace binlogdump {
constexpr unsigned char kCommand = 0x12;
constexpr uint16_t kFlagNonBlocking = 0x0001;
constexpr uint32_t kRequestHeaderLength = 10;
constexpr unsigned char kPacketEvent = 0x00;
constexpr unsigned char kPacketEnd = 0xFE;
constexpr unsigned char kPacketError = 0xFF;
constexpr unsigned long kEndPacketMaxLength = 8;
// MariaDB's replica capability that asks for its GTID events as they are written (4 =
// MARIA_SLAVE_CAPABILITY_GTID); older capabilities get them rewritten into BEGIN queries.
constexpr int kMariaDbCapability = 4;
}  // namespace binlogdump

// Cuts the stream connection that a backup is reading from another thread (a stop request
// of the task host); the blocked read then fails. Attach/Detach are called by the stream.
class CBinlogStreamCutter {
  public:
    void Attach(MYSQL* connection);
    void Detach();
    // Shuts the attached connection's socket down; harmless when none is attached.
    void Cut();

  private:
    std::mutex mutex_;
    MYSQL* connection_ = nullptr;  // guarded by mutex_
};

class CBinlogTransport {
  public:
    CBinlogTransport() = default;
    ~CBinlogTransport();
    CBinlogTransport(const CBinlogTransport&) = delete;
    CBinlogTransport& operator=(const CBinlogTransport&) = delete;

    // Results of Open and Next.
    static constexpr int kEvent = 0;
    static constexpr int kEnd = 1;
    static constexpr int kFailed = -1;

    // Connects with the settings and time-outs of `connector` (copied; its handle is not
    // touched), announces checksum support and MariaDB's capability, and asks for the stream
    // of `file` from `position` (non-blocking). `cutter`, when given, can cut the connection
    // until Close(). 0 = the request was sent; kFailed with ErrorText set (the connection is
    // closed again).
    int Open(const CMySQLConnector& connector, std::string_view file, uint32_t position,
             CBinlogStreamCutter* cutter = nullptr);

    // Reads the next packet. kEvent: `event` and `length` hold one whole event (header to
    // checksum), valid until the next call of Next or Close. kEnd: the server ended the stream
    // at the end of the newest file. kFailed: the read failed (ErrorText says why; a server
    // error such as a purged file comes with its number).
    int Next(const unsigned char*& event, uint32_t& length);

    // Ends the stream by closing its connection. Harmless when nothing is open.
    void Close();

    bool IsOpen() const { return open_; }
    unsigned int ErrorNumber() const { return errorNumber_; }
    const std::string& ErrorText() const { return errorText_; }
    // The client library's own text of ErrorNumber() ("" when it had none).
    const std::string& ClientErrorText() const { return clientErrorText_; }
    // The last failure was the connection's loss (IsConnectionLostError of ErrorNumber()).
    bool ConnectionLost() const;

  private:
    int Fail(const std::string& what);

    MYSQL handle_{};
    bool initialised_ = false;  // mysql_init ran: mysql_close must release the handle
    bool open_ = false;
    CBinlogStreamCutter* cutter_ = nullptr;
    unsigned int errorNumber_ = 0;
    std::string errorText_;
    std::string clientErrorText_;
};
