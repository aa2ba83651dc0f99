#include <string>
#include <vector>

#include "engine/sql/SqlScriptParser.h"

namespace {

// Counts the statements as they complete and lets them go; notes a NUL byte in code.
class CCheckingSink : public CAnalyzeCallBackBase {
  public:
    CCheckingSink(CSqlScriptParser& parser, const std::function<bool()>& stopped)
        : parser_(parser), stopped_(stopped) {}

    int OnAnalyzeProgress(int kind, uint64_t) override {
        if (parser_.NulInCode != 0) {
            NotSqlText = true;
            return 0;
        }
        if (parser_.SourcedFault != kScriptFileSplits)
            return 0;
        if (stopped_ && stopped_()) {
            Stopped = true;
            return 0;
        }
        if (kind != kProgressStatementDone)
            return 1;
        // Only complete entries are in the lists now: the statement under way is the pass's.
        for (const std::string& delimiter : parser_.Delimiters)
            Statements += delimiter == kClientCommandRefused ? 0 : 1;
        parser_.Statements.clear();
        parser_.Delimiters.clear();
        return 1;
    }

    bool NotSqlText = false;
    bool Stopped = false;
    int64_t Statements = 0;

  private:
    CSqlScriptParser& parser_;
    const std::function<bool()>& stopped_;
};

}  // namespace

int CheckScriptFile(const std::string& path, int64_t chunkBytes,
                    const std::function<bool()>& stopped, std::string& faultyFile) {
    faultyFile.clear();
    CSqlScriptParser parser;
    parser.SourceEachFileOnce = 1;
    CCheckingSink sink(parser, stopped);
    const int rc = parser.SplitFile(path, &sink, chunkBytes);
    int fault = kScriptFileSplits;
    if (rc == kSplitFileNotSqlText || sink.NotSqlText || parser.NulInCode != 0) {
        fault = kScriptFileNotSqlText;
    } else if (sink.Stopped) {
        return kScriptFileStopped;
    } else if (rc < 0) {
        fault = kScriptFileUnreadable;
    } else {
        // A last statement that only lacks its delimiter runs (a source command there is
        // carried out), but a text of it alone (base64, a file of another kind) holds no
        // complete statement: it counts for nothing.
        const int pending = parser.CompletePendingStatement();
        if (parser.NulInCode != 0)
            fault = kScriptFileNotSqlText;
        else if (pending == kPendingCut)
            fault = kScriptFileCut;
        else if (sink.Statements == 0)
            fault = kScriptFileNoStatement;
    }
    // A fault of a sourced file ends the split as the sink hears of it (which the split may
    // report as a stop or a failure): it is the fault told.
    if (parser.SourcedFault != kScriptFileSplits) {
        faultyFile = parser.SourcedFaultPath;
        return parser.SourcedFault;
    }
    return fault;
}
