#pragma once
// Converts binary-log files read from disk into the body of a binary-log backup fragment: the
// opening statements, the statements of every event as CBinlogDecoder::EventToSql gives them,
// and the closing statements, all through the output's WrapVersioned and Emit into its sink.
// One decoder reads the files in the order given, as one event stream.
// Thread safety: one thread at a time; the output and its sink are borrowed for the calls.
#include <mysql.h>

#include <cstdint>
#include <string>

#include "engine/EngineOutput.h"
#include "engine/binlog/BinlogDecoder.h"

// One event that was refused, or the place where a file's framing broke.
struct CBinlogFileProblem {
    std::string File;
    uint64_t Offset = 0;
    std::string Reason;
};

class CBinlogFileConverter {
  public:
    // `output` supplies Options, AppendDelimiter, LineEnd and Sink, set by the caller; it
    // must outlive the converter.
    explicit CBinlogFileConverter(CEngineOutput& output);

    // "SET @OLD_COMPLETION_TYPE=@@COMPLETION_TYPE,COMPLETION_TYPE=0" (version 40019), the
    // session's own settings (OwnSessionSettings.h) and, with AddSetNamesCharacter, the three
    // saving statements of the character-set variables. 0, or 2 when the sink stopped.
    int EmitOpening();
    // The restoring statements (the character sets', the session's own settings), then
    // "SET COMPLETION_TYPE = @OLD_COMPLETION_TYPE" (40019).
    // 0, or 2 when the sink stopped.
    int EmitClosing();

    // Reads the file at `path` event by event and emits each event's statements, each with ";"
    // when AppendDelimiter is set. `connection` is passed to EventToSql (any client handle; no
    // statement is run on it). An event that is refused is recorded in LastProblem and
    // reported through OnProblem, and reading goes on with the next event; damaged framing ends
    // the file. 0 when every event converted; 1 when an event was refused or the file is
    // damaged or cannot be opened; 2 when the sink stopped.
    int ConvertFile(const std::string& path, MYSQL* connection);

    // Called for every refused event and damaged file; the default does nothing.
    virtual void OnProblem(const CBinlogFileProblem& problem);
    virtual ~CBinlogFileConverter() = default;

    CBinlogDecoder Decoder;  // the caller may set its server collations first
    CBinlogFileProblem LastProblem;
    uint64_t Events = 0;      // events read
    uint64_t Statements = 0;  // statements emitted for them
    uint64_t Problems = 0;    // refused events and damaged files

  private:
    int Problem(const std::string& file, uint64_t offset, const std::string& reason);
    int EmitLines(const char* const* statements, size_t count, int32_t version);

    CEngineOutput& output_;
};
