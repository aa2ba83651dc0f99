// Everything the engine writes leaves through WrapVersioned and Emit: the line form of a dump
// body or a binary-log backup (version comment, terminator, line end) and DELIMITER lines.
#include "engine/EngineOutput.h"

#include "engine/EngineResults.h"
#include "engine/sql/SqlScanner.h"

void CEngineOutput::UseBackupSettings(CMySQLCallBackBase* sink, int32_t appendDelimiter,
                                      const CDumpAdvancedSettings& settings) {
    AppendDelimiter = appendDelimiter;
    Sink = sink;
    Options = settings;
    QuoteNames = Options.QuoteWithSimplePoint;
    ContinueEvenIfError = Options.ContinueEvenIfError;
    LineEnd = "\r\n";
    if (Options.UseLinesTerminated != 0)
        DecodeSeparatorEscapes(LineEnd, Options.LinesTerminated);
}

std::string CEngineOutput::WrapVersioned(std::string_view statement, int32_t version,
                                         std::string_view terminator) const {
    std::string r;
    r.reserve(statement.size() + 16);
    const bool versioned = version != 0 && Options.StatementsWithComments != 0;
    if (versioned) {
        r += "/*!";
        r += std::to_string(version);
        r += ' ';
    }
    r += statement;
    // A statement that ends in a line comment (a routine's text may) gets a line feed, else the
    // comment would swallow what follows it for the server and for every script reader.
    if ((versioned || AppendDelimiter != 0) && EndsInLineComment(statement))
        r += '\n';
    if (versioned)
        r += " */";
    if (AppendDelimiter != 0)
        r += terminator;
    return r;
}

int CEngineOutput::Emit(std::string_view wrapped) {
    if (Sink == nullptr)
        return 1;
    std::string line;
    line.reserve(wrapped.size() + LineEnd.size());
    line += wrapped;
    line += LineEnd;
    return Sink->OnSqlText(std::move(line));
}

int CEngineOutput::EmitStatement(std::string_view statement, int32_t version,
                                 std::string_view terminator) {
    return Emit(WrapVersioned(statement, version, terminator));
}

int CEngineOutput::WriteDelimiter(std::string_view terminator) {
    if (AppendDelimiter == 0)
        return 1;
    return Emit("DELIMITER " + std::string(terminator)) == 0 ? 0 : 1;
}

int CEngineOutput::EmitDefinition(std::string_view statement, int32_t version) {
    std::string wrapped = WrapVersioned(statement, version, "");
    if (AppendDelimiter != 0) {
        const std::string terminator = DelimiterNotIn(wrapped);
        if (WriteDelimiter(terminator) == 0)
            return kEngineStopped;
        wrapped += terminator;
    }
    if (Emit(wrapped) == 0 || WriteDelimiter(";") == 0)
        return kEngineStopped;
    return kEngineDone;
}

size_t CEngineOutput::EmitConverted(std::vector<std::string>& statements,
                                    const std::vector<size_t>& ownDelimiter) {
    auto own = ownDelimiter.begin();
    for (size_t i = 0; i < statements.size(); ++i) {
        if (own != ownDelimiter.end() && *own == i) {
            ++own;
            if (EmitDefinition(statements[i]) != kEngineDone)
                return i;
            continue;
        }
        if (Sink == nullptr)
            continue;
        std::string& statement = statements[i];
        if (AppendDelimiter != 0) {
            if (EndsInLineComment(statement))  // as in WrapVersioned
                statement += '\n';
            statement += ';';
        }
        statement += LineEnd;
        if (Sink->OnSqlText(std::move(statement)) == 0)
            return i;
    }
    return statements.size();
}

int CEngineOutput::Report(int code, const std::string& text) {
    return Sink != nullptr ? Sink->OnMessage(code, text) : 1;
}

int CEngineOutput::ReportFailure(int32_t code) {
    return Report(code, EngineEventLabel(code));
}

std::string DelimiterNotIn(std::string_view text) {
    // A reader ends the statement at the first terminator it finds: after a text that ends
    // with "$", "$$" would be found one character early.
    const char mark = !text.empty() && text.back() == '$' ? ';' : '$';
    std::string terminator(2, mark);
    while (text.find(terminator) != std::string_view::npos)
        terminator += mark;
    return terminator;
}

int DecodeSeparatorEscapes(std::string& out, std::string_view escaped) {
    // One pass from left to right: each escape is decoded once, so a decoded character can
    // never combine with its neighbour into another escape (two typed \r stay two CRs).
    std::string text;
    text.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\' || i + 1 == escaped.size()) {
            text += c;
            continue;
        }
        char decoded = 0;
        switch (escaped[i + 1]) {
            case '\\':
                decoded = '\\';
                break;
            case 'a':
                decoded = '\a';
                break;
            case 'b':
                decoded = '\b';
                break;
            case 'f':
                decoded = '\f';
                break;
            case 'n':
                decoded = '\n';
                break;
            case 'r':
                decoded = '\r';
                break;
            case 't':
                decoded = '\t';
                break;
            case 'v':
                decoded = '\v';
                break;
            case '\'':
                decoded = '\'';
                break;
            case '"':
                decoded = '"';
                break;
            case '?':
                decoded = '?';
                break;
            default:
                break;
        }
        if (decoded == 0) {
            text += c;  // not an escape: the backslash stays and the next character follows
        } else {
            text += decoded;
            ++i;
        }
    }
    out = std::move(text);
    return 0;
}
