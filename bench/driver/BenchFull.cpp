// brisklyn-bench full: a full backup of whole databases, every object as the server lists it,
// with the default dump options, into one SQL file the way a backup file's body is written.
//
//   brisklyn-bench full --host H --port P --user U --database D [--database D2 ...] --out FILE
//
// The engine's events go to standard error, one line each. Exit codes: 0 done, 1 failed (the
// engine failed, reported a failed step, or the file could not be written), 2 cancelled
// (SIGINT or SIGTERM), 64 wrong arguments. A regular file is removed again after a run that
// does not exit 0; a device or pipe given as FILE is only written to.
#include <sys/stat.h>

#include <csignal>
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

volatile std::sig_atomic_t g_cancelled = 0;

void OnSignal(int) {
    g_cancelled = 1;
}

// Writes each statement to the file as it comes. A write that fails stops the engine and is
// remembered, so that the stop is told apart from a cancel.
class CFullFileSink : public CMySQLCallBackBase {
  public:
    explicit CFullFileSink(FILE* file) : file_(file) {}

    int OnSqlText(std::string text) override {
        if (g_cancelled != 0)
            return 0;
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
            writeFailed_ = true;
            return 0;
        }
        return 1;
    }

    int OnMessage(int code, std::string text) override {
        std::fprintf(stderr, "event %d %s\n", code, text.c_str());
        if (code < 0)
            ++failures_;
        return 1;
    }

    int OnProgress(int, int) override { return g_cancelled != 0 ? 0 : 1; }

    bool WriteFailed() const { return writeFailed_; }
    int Failures() const { return failures_; }

  private:
    FILE* file_;
    bool writeFailed_ = false;
    int failures_ = 0;
};

int RunFull(const std::vector<std::string>& args) {
    CBenchOptions options;
    std::string error;
    if (!options.Parse(args, {"host", "port", "user", "database", "out"}, error) ||
        !options.Has("database") || !options.Has("out") || !options.Positional().empty()) {
        std::fprintf(
            stderr, "%s\n",
            error.empty() ? "--database (one or more) and --out are needed" : error.c_str());
        return kBenchUsage;
    }

    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    CMySQLSession session;
    if (!OpenBenchSession(options.Connection(), session))
        return kBenchFailed;
    CBackupObjectsBlock block;
    for (const std::string& name : options.GetAll("database")) {
        CDatabaseItem item;
        item.Name = name;
        if (session.ListObjects(item, name) != 0) {
            std::fprintf(stderr, "cannot list the objects of %s: %s\n", name.c_str(),
                         SessionErrorText(session).c_str());
            return kBenchFailed;
        }
        block.arrDatabase.push_back(std::move(item));
    }

    const std::string path = options.Get("out");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return kBenchFailed;
    }
    struct stat st {};
    const bool regularFile = ::fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode);
    constexpr size_t kBufferBytes = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    std::setvbuf(file.get(), buffer.get(), _IOFBF, kBufferBytes);

    CFullFileSink sink(file.get());
    const int rc = session.BackupFull(nullptr, 0, &sink, "", 1, block);
    session.Close();
    const bool closed = std::fclose(file.release()) == 0;

    int result = kBenchOk;
    if (sink.WriteFailed() || !closed) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        result = kBenchFailed;
    } else if (rc == kEngineStopped) {
        result = kBenchCancelled;
    } else if (rc != kEngineDone || sink.Failures() != 0) {
        // Under ContinueEvenIfError the engine goes on after a failed step, but the file then
        // lacks what that step should have written.
        result = kBenchFailed;
    }
    if (result != kBenchOk && regularFile)
        std::remove(path.c_str());
    return result;
}

const CBenchCommandRegistration kRegistration({
    "full",
    "--host H --port P --user U --database D [--database D2 ...] --out FILE",
    &RunFull,
});

}  // namespace
