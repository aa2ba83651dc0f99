#include "engine/binlog/BinlogTransport.h"

#include <cstring>
#include <vector>

#include "engine/session/MySQLSession.h"

namespace {

void PutLE(unsigned char* p, uint64_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The client library's value for a packet it could not read: packet_error, an unsigned int
// -1 widened to unsigned long (so not ~0UL where long is wider than int).
constexpr unsigned long kPacketError = packet_error;

// Servers that write checksums and drop a replica that does not announce it understands them
// (MySQL 5.6.1, MariaDB 5.3); older servers do not know the variable.
bool KnowsChecksums(MYSQL* connection) {
    const unsigned long version = mysql_get_server_version(connection);
    const char* text = mysql_get_server_info(connection);
    const bool mariaDb = text != nullptr && std::strstr(text, "MariaDB") != nullptr;
    return mariaDb ? version >= 50300 : version >= 50601;
}

}  // namespace

void CBinlogStreamCutter::Attach(MYSQL* connection) {
    std::lock_guard lock(mutex_);
    connection_ = connection;
}

void CBinlogStreamCutter::Detach() {
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
}

void CBinlogStreamCutter::Cut() {
    std::lock_guard lock(mutex_);
    if (connection_ != nullptr)
        mariadb_cancel(connection_);
}

CBinlogTransport::~CBinlogTransport() {
    Close();
}

int CBinlogTransport::Fail(const std::string& what) {
    errorNumber_ = initialised_ ? mysql_errno(&handle_) : 0;
    errorText_ = what;
    clientErrorText_.clear();
    if (initialised_) {
        const char* error = mysql_error(&handle_);
        if (error != nullptr && *error != '\0') {
            clientErrorText_ = error;
            errorText_ += ": " + clientErrorText_;
        }
    }
    return kFailed;
}

int CBinlogTransport::Open(const CMySQLConnector& connector, std::string_view file,
                           uint32_t position, CBinlogStreamCutter* cutter) {
    Close();
    errorNumber_ = 0;
    errorText_.clear();
    clientErrorText_.clear();
    CMySQLConnector own = connector;
    own.Handle = &handle_;
    initialised_ = true;
    if (own.Connect() != 0) {
        const int rc = Fail("cannot connect for the binary-log stream");
        Close();
        return rc;
    }
    cutter_ = cutter;
    if (cutter_ != nullptr)
        cutter_->Attach(&handle_);

    // Without this announcement a server that writes checksums ends the stream at once; the
    // events then come with the checksum of their file, which the decoder verifies.
    if (KnowsChecksums(&handle_)) {
        static constexpr char kChecksum[] =
            "SET @master_binlog_checksum = @@global.binlog_checksum";
        if (mysql_real_query(&handle_, kChecksum, sizeof kChecksum - 1) != 0) {
            const int rc = Fail("cannot announce checksum support");
            Close();
            return rc;
        }
    }
    // A user variable on other servers: harmless there.
    static constexpr char kCapability[] = "SET @mariadb_slave_capability = 4";
    static_assert(binlogdump::kMariaDbCapability == 4);
    if (mysql_real_query(&handle_, kCapability, sizeof kCapability - 1) != 0) {
        const int rc = Fail("cannot announce the replica capability");
        Close();
        return rc;
    }

    std::vector<unsigned char> request(binlogdump::kRequestHeaderLength + file.size());
    PutLE(request.data(), position, 4);
    // Without MariaDB's annotate events: the texts of row-logged statements are not replayed.
    PutLE(request.data() + 4, binlogdump::kFlagNonBlocking, 2);
    PutLE(request.data() + 6, 0, 4);
    std::memcpy(request.data() + binlogdump::kRequestHeaderLength, file.data(), file.size());
    // skip_check 1: the command call only sends; every reply packet is read by Next.
    if (handle_.methods == nullptr ||
        handle_.methods->db_command(
            &handle_, static_cast<enum_server_command>(binlogdump::kCommand),
            reinterpret_cast<const char*>(request.data()), request.size(), 1, nullptr) != 0) {
        const int rc = Fail("cannot send the binary-log dump request for " + std::string(file));
        Close();
        return rc;
    }
    open_ = true;
    return 0;
}

int CBinlogTransport::Next(const unsigned char*& event, uint32_t& length) {
    event = nullptr;
    length = 0;
    if (!open_)
        return Fail("no binary-log stream is open");
    const unsigned long n = mysql_net_read_packet(&handle_);
    if (n == kPacketError || n == 0)
        return Fail("cannot read the binary-log stream");
    const unsigned char* packet = handle_.net.read_pos;
    if (packet[0] == binlogdump::kPacketEnd && n < binlogdump::kEndPacketMaxLength)
        return kEnd;
    if (packet[0] == binlogdump::kPacketError) {
        // The library has put the server's error (a purged file, a position inside an event)
        // on the connection.
        return Fail("the server ended the binary-log stream");
    }
    if (packet[0] != binlogdump::kPacketEvent)
        return Fail("unexpected packet in the binary-log stream");
    if (n - 1 > UINT32_MAX)
        return Fail("binary-log event too large");
    event = packet + 1;
    length = static_cast<uint32_t>(n - 1);
    return kEvent;
}

bool CBinlogTransport::ConnectionLost() const {
    return IsConnectionLostError(errorNumber_);
}

void CBinlogTransport::Close() {
    if (cutter_ != nullptr) {
        cutter_->Detach();
        cutter_ = nullptr;
    }
    if (initialised_) {
        mysql_close(&handle_);
        initialised_ = false;
    }
    open_ = false;
}
