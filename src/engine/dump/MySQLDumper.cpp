// The dumper's entries that hand their work to the binary-log backup.
#include "engine/dump/MySQLDumper.h"

#include "engine/binlog/BinlogBackupRun.h"
#include "engine/binlog/BinlogResume.h"

int CMySQLDumper::BackupFromBinlog(int64_t start, int64_t end, int32_t localOffset,
                                   CMySQLCallBackBase* sink, int32_t appendDelimiter,
                                   const CBackupObjectsBlock& options, CBinlogRange* range) {
    // Both bounds are shifted by the same offset, and everything else passes through unchanged.
    return BackupFromBinlogUtc(ServerTimeToUtc(start, localOffset),
                               ServerTimeToUtc(end, localOffset), sink, appendDelimiter, options,
                               range);
}

int CMySQLDumper::BackupFromBinlogUtc(int64_t start, int64_t end, CMySQLCallBackBase* sink,
                                      int32_t appendDelimiter, const CBackupObjectsBlock& options,
                                      CBinlogRange* range) {
    // Handing over the member StreamCutter is what lets a cancel of the session reach the stream
    // this run opens.
    return BackupBinlogRange(*this, StreamCutter, start, end, sink, appendDelimiter, options,
                             range);
}

int CMySQLDumper::CheckBinlogResume(const CBinlogPosition& resume, std::string& why) {
    // The leading :: is needed: without it the name would find this member, which hides the free
    // function.
    return ::CheckBinlogResume(*this, StreamCutter, resume, why);
}

void CMySQLDumper::ReadBinlogFileIdentity(CBinlogPosition& position) {
    std::string error;
    // Without a connector or with an empty position nothing is read. The error text is dropped, so
    // a caller learns of a failure only by the position staying unchanged.
    if (StreamConnector != nullptr && !position.Empty())
        ::ReadBinlogFileIdentity(*StreamConnector, &StreamCutter, position, error);
}
