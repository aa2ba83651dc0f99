// Whether a backup chain can go on at the position it keeps: the file the position names, and
// which file of that name it is (its format description), read from the server.
#include "engine/binlog/BinlogResume.h"

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/ServerResult.h"

using namespace binlog;

namespace {

// The failure of `transport`'s stream into `error`; a lost connection also into `lostTo`.
int StreamFailed(const CBinlogTransport& transport, std::string& error, CBackupConnection* lostTo) {
    // The text is set on both paths; a lost connection also gets its own return code, so that a
    // caller can tell it from other failures.
    error = transport.ErrorText();
    if (!transport.ConnectionLost())
        return -1;
    if (lostTo != nullptr)
        lostTo->KeepLostConnection(transport.ErrorNumber(), transport.ClientErrorText());
    return kIdentityConnectionLost;
}

}  // namespace

// Only the file name in `position` chooses what is read: the stream starts at the file's first
// event, whatever position.Position says. `position` is changed on success alone.
int ReadBinlogFileIdentity(const CMySQLConnector& connector, CBinlogStreamCutter* cutter,
                           CBinlogPosition& position, std::string& error,
                           CBackupConnection* lostTo) {
    CBinlogTransport transport;
    if (transport.Open(connector, position.File, kFirstEventOffset, cutter) != 0)
        return StreamFailed(transport, error, lostTo);
    // The stream opens with the server's rotate notice; the file's format description follows.
    for (int i = 0; i < 8; ++i) {
        const unsigned char* event = nullptr;
        uint32_t length = 0;
        const int read = transport.Next(event, length);
        if (read == CBinlogTransport::kFailed)
            return StreamFailed(transport, error, lostTo);
        if (read != CBinlogTransport::kEvent)
            break;
        // The length is tested first, since the type byte lies inside the header. A skipped event
        // still uses up one of the eight tries.
        if (length < kHeaderLength || event[kHeaderType] == kRotateEvent)
            continue;
        // Another event type here means that no description opens the file, so the search ends
        // instead of reading on.
        if (event[kHeaderType] != kFormatDescriptionEvent && event[kHeaderType] != kStartEventV3)
            break;
        // Both values come from the event's common header, four little-endian bytes each, and not
        // from the description's body.
        position.FileCreated = static_cast<uint32_t>(DecodeLE(event + kHeaderTimestamp, 4));
        position.FileServerId = static_cast<uint32_t>(DecodeLE(event + kHeaderServerId, 4));
        return 0;
    }
    // Reached when the stream ended, another event came first or eight events were skipped; the
    // transport may have no error text of its own then.
    error = transport.ErrorText().empty() ? "the file opens with no format description"
                                          : transport.ErrorText();
    return -1;
}

// The checks go from cheap to dear: the server's list first, then a stream, opened only for a file
// that is listed and long enough.
int CheckBinlogResume(CBackupConnection& connection, CBinlogStreamCutter& cutter,
                      const CBinlogPosition& resume, std::string& why) {
    if (resume.Empty())
        return kResumeInLog;
    if (connection.ExecuteSql("SHOW BINARY LOGS") != 0) {
        why = mysql_error(connection.Connection);
        return kResumeFailed;
    }
    bool listed = false;
    uint64_t size = 0;
    {
        CServerResult list(connection.Connection);
        const int name = list.ColumnIndex("Log_name");
        const int bytes = list.ColumnIndex("File_size");
        while (list.Next()) {
            if (list.Text(name) == resume.File) {
                listed = true;
                size = std::strtoull(list.Text(bytes, "0").c_str(), nullptr, 10);
            }
        }
    }
    if (!listed) {
        why = resume.File + " is no longer in the log";
        return kResumeLogChanged;
    }
    // A position equal to the size passes, as a chain that read the whole file stops there: with
    // 500 bytes, 500 goes on and 501 does not.
    if (resume.Position > size) {
        why = resume.File + " ends before " + std::to_string(resume.Position);
        return kResumeLogChanged;
    }
    if (resume.FileCreated == 0)
        return kResumeInLog;  // kept before files were told apart
    CBinlogPosition now;
    now.File = resume.File;
    // A lost stream connection (-2) counts as failed here too; `connection` has been handed that
    // error by then.
    if (connection.StreamConnector == nullptr ||
        ReadBinlogFileIdentity(*connection.StreamConnector, &cutter, now, why, &connection) != 0) {
        why = resume.File + ": " + why;
        return kResumeFailed;
    }
    // Files of two servers could open at the same second, so the server id has to agree as well as
    // the time.
    if (now.FileCreated != resume.FileCreated || now.FileServerId != resume.FileServerId) {
        why = resume.File + " is another file of that name now";
        return kResumeLogChanged;
    }
    return kResumeInLog;
}
