// brisklyn-bench binlog: the binary log of a server between two local times, converted to an
// SQL file the way an incremental backup writes it (";" and CR LF after every statement).
//
//   brisklyn-bench binlog --host H --port P --user U --since "YYYY-MM-DD HH:MM:SS"
//                         --until "YYYY-MM-DD HH:MM:SS" --out FILE
//
// The times are this computer's local times, as mariadb-binlog reads --start-datetime. The
// position where the backup stopped goes to standard error ("end FILE POSITION"). Exit codes:
// 0 done, 1 failed, 2 cancelled, 64 wrong arguments.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "BenchOptions.h"
#include "BenchSession.h"
#include "engine/EngineEventCode.h"
#include "engine/session/MySQLSession.h"

namespace {

// Writes each statement to the file as it comes; failures go to standard error.
class CBinlogFileSink : public CMySQLCallBackBase {
  public:
    explicit CBinlogFileSink(FILE* file) : file_(file) {}

    int OnSqlText(std::string text) override {
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
            writeFailed_ = true;
            return 0;
        }
        return 1;
    }

    int OnMessage(int code, std::string text) override {
        if (code < 0)
            std::fprintf(stderr, "engine event %d: %s\n", code, text.c_str());
        return 1;
    }

    int OnProgress(int, int) override { return 1; }

    bool WriteFailed() const { return writeFailed_; }

  private:
    FILE* file_;
    bool writeFailed_ = false;
};

int RunBinlog(const std::vector<std::string>& args) {
    CBenchOptions options;
    std::string error;
    if (!options.Parse(args, {"host", "port", "user", "since", "until", "out"}, error) ||
        !options.Has("since") || !options.Has("until") || !options.Has("out")) {
        std::fprintf(stderr, "%s\n",
                     error.empty() ? "--since, --until and --out are needed" : error.c_str());
        return kBenchUsage;
    }
    int64_t since = 0;
    int64_t until = 0;
    if (ParseDateTime(options.Get("since"), since) != 0 ||
        ParseDateTime(options.Get("until"), until) != 0) {
        std::fprintf(stderr, "times are written \"YYYY-MM-DD HH:MM:SS\"\n");
        return kBenchUsage;
    }

    CMySQLSession session;
    if (!OpenBenchSession(options.Connection(), session))
        return kBenchFailed;
    const std::string path = options.Get("out");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return kBenchFailed;
    }
    static char buffer[1 << 20];
    std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
    CBinlogFileSink sink(file.get());
    CBackupObjectsBlock block;
    CBinlogRange range;
    const int rc = session.BackupFromBinlogUtc(since, until, &sink, 1, block, &range);
    session.Close();
    const bool closed = std::fclose(file.release()) == 0;
    if (rc == kEngineStopped)
        return sink.WriteFailed() ? kBenchFailed : kBenchCancelled;
    if (rc == kEngineCannotHold)
        std::fprintf(stderr, "cannot convert: %s\n", range.NotHeld.c_str());
    if (rc != kEngineDone || !closed)
        return kBenchFailed;
    std::fprintf(stderr, "end %s %llu\n", range.End.File.c_str(),
                 static_cast<unsigned long long>(range.End.Position));
    return kBenchOk;
}

const CBenchCommandRegistration kRegistration({
    "binlog",
    "--host H --port P --user U --since \"YYYY-MM-DD HH:MM:SS\" --until \"YYYY-MM-DD "
    "HH:MM:SS\" --out FILE",
    &RunBinlog,
});

}  // namespace
