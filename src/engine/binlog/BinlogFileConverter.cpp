/*
 * Turns binary-log files into SQL text that goes out through a borrowed output. EmitOpening comes
 * first, then ConvertFile for each file, then EmitClosing, because the closing statements read the
 * user variables that the opening ones set. The decoder and the counters live as long as the
 * converter, so state from one file carries into the next. A refused event only marks the result
 * as 1 and reading goes on, while an output that takes less than it was given ends the call with
 * 2.
 */
#include "engine/binlog/BinlogFileConverter.h"

#include "engine/binlog/BinlogTableChanges.h"

#include "engine/binlog/BinlogFile.h"
#include "engine/session/OwnSessionSettings.h"
#include "engine/sql/MappedFileReader.h"

namespace {

constexpr int32_t kCompletionTypeVersion = 40019;
constexpr int kConverted = 0;
constexpr int kRefused = 1;
constexpr int kStopped = 2;

}  // namespace

CBinlogFileConverter::CBinlogFileConverter(CEngineOutput& output) : output_(output) {}

void CBinlogFileConverter::OnProblem(const CBinlogFileProblem&) {}

// Fills LastProblem and raises the count before the hook runs, so an override of OnProblem sees
// both up to date. The fixed return of kRefused lets callers record a problem and set their result
// in one expression.
int CBinlogFileConverter::Problem(const std::string& file, uint64_t offset,
                                  const std::string& reason) {
    LastProblem = {file, offset, reason};
    ++Problems;
    OnProblem(LastProblem);
    return kRefused;
}

int CBinlogFileConverter::EmitLines(const char* const* statements, size_t count, int32_t version) {
    for (size_t i = 0; i < count; ++i) {
        if (output_.Emit(output_.WrapVersioned(statements[i], version, ";")) == 0)
            return kStopped;
    }
    return kConverted;
}

int CBinlogFileConverter::EmitOpening() {
    static const char* const kOpening[] = {
        "SET @OLD_COMPLETION_TYPE=@@COMPLETION_TYPE,COMPLETION_TYPE=0"};
    static const char* const kSaveCharsets[] = {
        "SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
        "SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS",
        "SET @OLD_CHARACTER_SET_CONNECTION=@@CHARACTER_SET_CONNECTION"};
    if (EmitLines(kOpening, 1, kCompletionTypeVersion) != kConverted)
        return kStopped;
    for (const COwnSessionSetting& s : kOwnSessionSettings) {
        if (output_.Emit(output_.WrapVersioned(s.Set, s.Version, ";")) == 0)
            return kStopped;
    }
    if (output_.Options.AddSetNamesCharacter != 0 && EmitLines(kSaveCharsets, 3, 0) != kConverted) {
        return kStopped;
    }
    return kConverted;
}

int CBinlogFileConverter::EmitClosing() {
    static const char* const kRestoreCharsets[] = {
        "SET CHARACTER_SET_CONNECTION=@OLD_CHARACTER_SET_CONNECTION",
        "SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS",
        "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT"};
    static const char* const kClosing[] = {"SET COMPLETION_TYPE = @OLD_COMPLETION_TYPE"};
    // The groups are undone in the reverse of the opening's order, with COMPLETION_TYPE last.
    // AddSetNamesCharacter must be the same in both calls, or these statements would read user
    // variables that were never set.
    if (output_.Options.AddSetNamesCharacter != 0 &&
        EmitLines(kRestoreCharsets, 3, 0) != kConverted) {
        return kStopped;
    }
    for (const COwnSessionSetting& s : kOwnSessionSettings) {
        if (output_.Emit(output_.WrapVersioned(s.Restore, s.Version, ";")) == 0)
            return kStopped;
    }
    return EmitLines(kClosing, 1, kCompletionTypeVersion);
}

int CBinlogFileConverter::ConvertFile(const std::string& path, MYSQL* connection) {
    CMappedFileReader file;
    if (file.Open(path) != 0)
        return Problem(path, 0, "the file cannot be opened");
    CBinlogFileReader reader(file);
    Decoder.SetOptions(output_.Options);
    int result = kConverted;
    std::vector<std::string> statements;
    std::vector<uint32_t> lengths;
    std::string_view event;
    uint64_t offset = 0;
    int rc = 0;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    while ((rc = reader.Next(event, offset)) == CBinlogFileReader::kEvent) {
        ++Events;
        // The position is the one just past the event: 120 bytes at offset 4 give 124.
        Decoder.SetLogPlace(BinlogPlace(name, offset + event.size()));
        const int converted = Decoder.EventToSql(
            statements, lengths, connection, reinterpret_cast<const unsigned char*>(event.data()),
            static_cast<uint32_t>(event.size()));
        // Nothing of a refused event is emitted, and later events that convert do not reset the
        // result.
        if (converted < 0) {
            result = Problem(path, offset, Decoder.ErrorText());
            continue;
        }
        if (converted != kBinlogConverted)
            continue;
        // An XA transaction that ends here gives what it held a part at a time.
        for (;;) {
            const size_t emitted =
                output_.EmitConverted(statements, Decoder.OwnDelimiterStatements());
            // Counted before the test, so statements that went out before a stop are included.
            Statements += emitted;
            if (emitted < statements.size())
                return kStopped;
            if (!Decoder.MoreStatements())
                break;
            // A failure here leaves the parts already emitted in the output; only the rest of this
            // event is dropped.
            if (Decoder.ContinueEvent(statements, lengths) != kBinlogConverted) {
                result = Problem(path, offset, Decoder.ErrorText());
                break;
            }
        }
    }
    // Replaces LastProblem even if an event was refused earlier; OnProblem has been called for
    // both.
    if (rc == CBinlogFileReader::kDamaged)
        result = Problem(path, reader.ErrorOffset(), reader.Error());
    return result;
}
