// brisklyn-bench binlog-file FILE [FILE2 ...] --out OUT [--host HOST --port PORT --user USER]
//
// Converts binary-log files read from disk into the SQL body a binary-log backup fragment
// holds, through the engine's decoder and conversion (CBinlogFileConverter). The files are read
// in the order given, as one event stream. With --host, the collation ids the built-in table
// lacks are read from that server first (password from BRISKLYN_PASSWORD). Every refused event
// and every damaged file is reported on standard error as "FILE: offset N: reason" and reading
// goes on. Exit status: 0 when every event converted, 1 when an event was refused, a file was
// damaged or the output could not be written, 64 for wrong arguments.
#include <mysql.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "BenchOptions.h"
#include "engine/binlog/BinlogFileConverter.h"
#include "engine/session/MySQLSession.h"

namespace {

class FileSink : public CMySQLCallBackBase {
  public:
    explicit FileSink(FILE* out) : out_(out) {}
    int OnSqlText(std::string text) override {
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
            failed_ = true;
            return 0;
        }
        return 1;
    }
    int OnMessage(int, std::string) override { return 1; }
    int OnProgress(int, int) override { return 1; }
    bool Failed() const { return failed_; }

  private:
    FILE* out_;
    bool failed_ = false;
};

class ReportingConverter : public CBinlogFileConverter {
  public:
    using CBinlogFileConverter::CBinlogFileConverter;
    void OnProblem(const CBinlogFileProblem& p) override {
        std::fprintf(stderr, "%s: offset %llu: %s\n", p.File.c_str(),
                     static_cast<unsigned long long>(p.Offset), p.Reason.c_str());
    }
};

int Run(const std::vector<std::string>& args) {
    CBenchOptions options;
    std::string error;
    if (!options.Parse(args, {"out", "host", "port", "user"}, error) ||
        options.Positional().empty() || !options.Has("out")) {
        if (!error.empty())
            std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr,
                     "usage: brisklyn-bench binlog-file FILE [FILE2 ...] --out OUT [--host HOST "
                     "--port PORT --user USER]\n");
        return kBenchUsage;
    }
    const bool server = options.Has("host");
    CMySQLSession session;
    // Without a server, a handle that is never connected serves the conversion: it runs no
    // statement.
    MYSQL* handle = server ? session.Handle() : mysql_init(nullptr);
    if (server) {
        CConnectionBlock settings = options.Connection();
        settings.ResolveCharsetChoice();
        if (session.Open(settings) != kSessionOk) {
            std::string text;
            session.GetErrorText(text);
            std::fprintf(stderr, "cannot connect to %s:%d: %s\n", settings.Host.c_str(),
                         settings.Port, text.c_str());
            return kBenchFailed;
        }
    }
    const std::string out = options.Get("out");
    FILE* output = std::fopen(out.c_str(), "wb");
    if (output == nullptr) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), std::strerror(errno));
        if (!server)
            mysql_close(handle);
        return kBenchFailed;
    }
    FileSink sink(output);
    CEngineOutput text;
    text.Sink = &sink;
    text.AppendDelimiter = 1;
    text.LineEnd = "\r\n";
    ReportingConverter converter(text);
    if (server) {
        CServerCollations collations;
        if (collations.Load(handle) != 0)
            std::fprintf(stderr, "the server's collations could not be read\n");
        converter.Decoder.SetServerCollations(std::move(collations));
    }

    int rc = converter.EmitOpening();
    for (const std::string& file : options.Positional()) {
        if (rc == kBenchCancelled)
            break;
        const int fileRc = converter.ConvertFile(file, handle);
        if (fileRc != 0)
            rc = fileRc;
    }
    if (rc != kBenchCancelled && converter.EmitClosing() != 0)
        rc = kBenchCancelled;
    const bool writeFailed = sink.Failed() | (std::fclose(output) != 0);
    if (!server)
        mysql_close(handle);
    if (writeFailed) {
        std::fprintf(stderr, "%s: write failed\n", out.c_str());
        return kBenchFailed;
    }
    std::fprintf(stderr, "%llu events, %llu statements, %llu refused\n",
                 static_cast<unsigned long long>(converter.Events),
                 static_cast<unsigned long long>(converter.Statements),
                 static_cast<unsigned long long>(converter.Problems));
    return rc == 0 ? kBenchOk : kBenchFailed;
}

const CBenchCommandRegistration kRegistration({
    "binlog-file",
    "FILE [FILE2 ...] --out OUT [--host HOST --port PORT --user USER]",
    Run,
});

}  // namespace
