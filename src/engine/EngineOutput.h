#pragma once
// The text side of a dump or a binary-log backup: the sink its statements and events go to,
// and the settings they are written with (terminators, name quoting, version comments, line
// end, failures passed over). Every statement leaves through WrapVersioned and Emit.
// Thread safety: one thread at a time (the session's thread).
#include <cstdint>
#include <string>
#include <string_view>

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
    // the terminator (AppendDelimiter set).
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

// Turns the escapes a user types into a separator or line-end option (\\ \a \b \f \n \r \t \v
// \' \" \?) into the characters they stand for; any other backslash stays as it is. Returns 0.
int DecodeSeparatorEscapes(std::string& out, std::string_view escaped);
