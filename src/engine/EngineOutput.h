#pragma once
// The text side of a dump or a binary-log backup: the sink its statements and events go to,
// and the settings they are written with (terminators, name quoting, version comments, line
// end, failures passed over). Every statement leaves through WrapVersioned and Emit.
// Thread safety: one thread at a time (the session's thread).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineCallbacks.h"
#include "engine/EngineEventCode.h"
#include "model/SelectionRecords.h"

class CEngineOutput {
  public:
    CEngineOutput() = default;
    CEngineOutput(const CEngineOutput&) = delete;
    CEngineOutput& operator=(const CEngineOutput&) = delete;

    // The start of every backup run: where its text goes, whether it writes terminators, and
    // the settings it is written with (name quoting, failures passed over, the line end:
    // CR LF unless the settings give their own).
    void UseBackupSettings(CMySQLCallBackBase* sink, int32_t appendDelimiter,
                           const CDumpAdvancedSettings& settings);
    // `statement` with its version comment (version not 0 and StatementsWithComments set) and
    // the terminator (AppendDelimiter set); a line feed goes between a statement that ends in
    // a "--" or "#" comment and what follows it.
    std::string WrapVersioned(std::string_view statement, int32_t version,
                              std::string_view terminator) const;
    // Hands `wrapped` + LineEnd to the sink: its answer (0 = stop), 1 without a sink.
    int Emit(std::string_view wrapped);
    // WrapVersioned + Emit.
    int EmitStatement(std::string_view statement, int32_t version = 0,
                      std::string_view terminator = ";");
    // "DELIMITER " + terminator, only when AppendDelimiter is set: 0 when the sink answered 0,
    // else 1.
    int WriteDelimiter(std::string_view terminator);
    // A statement whose text may hold ";" (the definition of a routine, trigger or event, a
    // logged compound statement), as one statement for a script reader and the mariadb client:
    // its bytes as they stand (with its version comment), terminated by a terminator it does
    // not hold (DelimiterNotIn), between the DELIMITER lines for that terminator and for ";".
    // Without AppendDelimiter only the statement. kEngineDone, or kEngineStopped when the sink
    // stopped.
    int EmitDefinition(std::string_view statement, int32_t version = 0);
    // The statements of one converted binary-log event, each with the terminator ";" (after a
    // line feed when it ends in a line comment) and the line end (built in place: they are
    // large and many), those at the positions `ownDelimiter` lists (in increasing order) by
    // EmitDefinition. The number handed over: fewer than statements.size() when the sink
    // stopped.
    size_t EmitConverted(std::vector<std::string>& statements,
                         const std::vector<size_t>& ownDelimiter);

    // The sink's answer to OnMessage, or 1 without a sink.
    int Report(int code, const std::string& text);
    // Report with the fixed label of a failure code (EngineEventCode.h).
    int ReportFailure(int32_t code);

    // Set by UseBackupSettings.
    int32_t AppendDelimiter = 1;
    CMySQLCallBackBase* Sink = nullptr;  // borrowed, may be null
    int32_t QuoteNames = 1;
    int32_t ContinueEvenIfError = 0;
    std::string LineEnd;
    CDumpAdvancedSettings Options;
};

// A terminator that `text` does not hold anywhere, so that nothing in it can end the statement
// early: "$$", or "$$$" and so on when it holds "$$" ("$" repeated this way); ";;" and so on
// when it ends with "$".
std::string DelimiterNotIn(std::string_view text);

// Turns the escapes a user types into a separator or line-end option (\\ \a \b \f \n \r \t \v
// \' \" \?) into the characters they stand for; any other backslash stays as it is. Returns 0.
int DecodeSeparatorEscapes(std::string& out, std::string_view escaped);
