// Everything the dump engine writes leaves through WrapVersioned and Emit: the line form of a
// dump body (version comment, terminator, line end), DELIMITER lines, and the session
// statements that open and close a body.
#include <string>

#include "engine/dump/MySQLDumper.h"

namespace {

struct BodyStatement {
    int32_t CDumpAdvancedSettings::*option;  // null: always written
    const char* text;
    int32_t version;
};

// Statements that do not depend on the character set; the preamble's character-set
// statements and its SQL_NOTES line are built in place.
constexpr BodyStatement kPreambleTail[] = {
    {&CDumpAdvancedSettings::AddSetUNIQUEChecks,
     "SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0", 40101},
    {&CDumpAdvancedSettings::AddSetForeignKeyChecks,
     "SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0", 40101},
    {&CDumpAdvancedSettings::SetTimeZoneAsUTC, "SET @OLD_TIME_ZONE=@@TIME_ZONE", 40103},
    {&CDumpAdvancedSettings::SetTimeZoneAsUTC, "SET TIME_ZONE='+00:00'", 40103},
    {nullptr, "SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO'", 40101},
};

constexpr BodyStatement kEpilogue[] = {
    {&CDumpAdvancedSettings::AddSetNamesCharacter, "SET NAMES DEFAULT", 40101},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS", 0},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET CHARACTER_SET_CONNECTION=@OLD_CHARACTER_SET_CONNECTION", 0},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION", 0},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT", 0},
    {&CDumpAdvancedSettings::AddSetUNIQUEChecks, "SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS", 40101},
    {&CDumpAdvancedSettings::AddSetForeignKeyChecks,
     "SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS", 40101},
    {&CDumpAdvancedSettings::SetTimeZoneAsUTC, "SET TIME_ZONE=@OLD_TIME_ZONE", 40103},
    {nullptr, "SET SQL_MODE=@OLD_SQL_MODE", 40101},
};

}  // namespace

void CMySQLDumper::UseBackupSettings(CMySQLCallBackBase* sink, int32_t appendDelimiter,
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

std::string CMySQLDumper::WrapVersioned(std::string_view statement, int32_t version,
                                        std::string_view terminator) const {
    std::string r;
    r.reserve(statement.size() + 16);
    if (version != 0 && Options.StatementsWithComments != 0) {
        r += "/*!";
        r += std::to_string(version);
        r += ' ';
        r += statement;
        r += " */";
    } else {
        r += statement;
    }
    if (AppendDelimiter != 0)
        r += terminator;
    return r;
}

int CMySQLDumper::Emit(std::string_view wrapped) {
    if (Sink == nullptr)
        return 1;
    std::string line;
    line.reserve(wrapped.size() + LineEnd.size());
    line += wrapped;
    line += LineEnd;
    return Sink->OnSqlText(std::move(line));
}

int CMySQLDumper::EmitStatement(std::string_view statement, int32_t version,
                                std::string_view terminator) {
    return Emit(WrapVersioned(statement, version, terminator));
}

int CMySQLDumper::WriteDelimiter(std::string_view terminator) {
    if (AppendDelimiter == 0)
        return 1;
    return Emit("DELIMITER " + std::string(terminator)) == 0 ? 0 : 1;
}

int CMySQLDumper::EmitCharsetSwitch(std::string_view charset) {
    const std::string name = Literal(charset);
    if (EmitStatement("SET CHARACTER_SET_CLIENT=" + name) == 0)
        return kEngineStopped;
    if (EmitStatement("SET CHARACTER_SET_RESULTS=" + name) == 0)
        return kEngineStopped;
    if (EmitStatement("SET CHARACTER_SET_CONNECTION=" + name) == 0)
        return kEngineStopped;
    if (EmitStatement("SET NAMES " + name, 40101) == 0)
        return kEngineStopped;
    return kEngineDone;
}

int CMySQLDumper::EmitPreamble(std::string_view charset, std::string_view collation) {
    if (Options.AddSetNamesCharacter != 0) {
        const std::string c = Literal(charset);
        const std::string statements[] = {
            "SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
            "SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS",
            "SET @OLD_CHARACTER_SET_CONNECTION=@@CHARACTER_SET_CONNECTION",
            "SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION",
            "SET CHARACTER_SET_CLIENT=" + c,
            "SET CHARACTER_SET_RESULTS=" + c,
            "SET CHARACTER_SET_CONNECTION=" + c,
            "SET COLLATION_CONNECTION=" + Literal(collation),
        };
        for (const std::string& s : statements) {
            if (EmitStatement(s) == 0)
                return kEngineStopped;
        }
        if (EmitStatement("SET NAMES " + c, 40101) == 0)
            return kEngineStopped;
    }
    for (const BodyStatement& s : kPreambleTail) {
        if (s.option != nullptr && Options.*s.option == 0)
            continue;
        if (EmitStatement(s.text, s.version) == 0)
            return kEngineStopped;
    }
    if (SqlNotesSaved != 0 &&
        EmitStatement("SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0", 40101) == 0) {
        return kEngineStopped;
    }
    return kEngineDone;
}

int CMySQLDumper::EmitEpilogue() {
    for (const BodyStatement& s : kEpilogue) {
        if (s.option != nullptr && Options.*s.option == 0)
            continue;
        if (EmitStatement(s.text, s.version) == 0)
            return kEngineStopped;
    }
    if (SqlNotesSaved != 0 && EmitStatement("SET SQL_NOTES=@OLD_SQL_NOTES", 40101) == 0) {
        return kEngineStopped;
    }
    return kEngineDone;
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
