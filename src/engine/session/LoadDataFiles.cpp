/*
 * Collects the file blocks that a fragment's statements carry and hands them to the client library
 * when the server asks for a LOCAL INFILE. Take picks the blocks out of the statements and appends
 * them to files_; the callbacks that ServeOn registers look the requested name up in the same map
 * and pass one CServed along from Init to Read, Error and End. A request holds a pointer into
 * files_, so Release has to wait until the LOAD DATA has run.
 */
#include "engine/session/LoadDataFiles.h"

#include <errmsg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/session/FragmentReader.h"
#include "engine/session/SqlQuoting.h"

namespace {

// Appends the bytes of a literal as the converter writes them (0x and hexadecimal digits, or
// '' for none) to `bytes`; false, with `bytes` as it was, for anything else.
bool AppendLiteral(std::string_view literal, std::string& bytes) {
    if (literal == "''")
        return true;
    return TakePrefix(literal, "0x") && !literal.empty() && AppendHexDigits(literal, bytes);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ';' || text.back() == ' ' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// What one LOCAL INFILE request reads.
struct CServed {
    // Points into files_ and owns nothing; it stays null when Init refuses the request.
    CSpillFile* Bytes = nullptr;
    uint64_t At = 0;
    std::string Name;
    std::string Error;
};

std::string KeepingFailed(const std::string& name, int error) {
    return "LOAD DATA LOCAL INFILE '" + name + "': the bytes of the file could not be kept " +
           "in a temporary file: " + std::strerror(error);
}

}  // namespace

CLoadDataFiles::Taken CLoadDataFiles::Take(std::string_view statement) {
    std::string_view text = Trimmed(statement);
    std::string_view name;
    if (!TakeLoadDataAssignment(text, name))
        return Taken::kNone;
    if (text == "NULL")
        return Taken::kRelease;
    // The first block starts the file; each block after it is appended.
    const std::string concat = "CONCAT(@" + std::string(name) + ", ";
    // For "CONCAT(@<name>, 0xAB)" this leaves "0xAB)", whose parenthesis is cut below; a text
    // without the prefix is read as a first block.
    const bool append = TakePrefix(text, concat);
    if (append) {
        if (text.empty() || text.back() != ')')
            return Taken::kNone;
        text.remove_suffix(1);
    }
    // A later block with no first block kept is left to run as a statement, since keeping it would
    // serve a file that lacks its beginning.
    auto file = files_.find(name);
    if (append && file == files_.end())
        return Taken::kNone;
    // Decoded before the map changes, so an unreadable literal neither replaces a kept file nor
    // adds an empty one.
    std::string bytes;
    if (!AppendLiteral(text, bytes))
        return Taken::kNone;
    // A first block under a name already kept replaces the earlier bytes.
    if (!append)
        file = files_.insert_or_assign(std::string(name), CSpillFile()).first;
    // A block that cannot be kept fails the LOAD DATA of the file (Init), never loads part of it.
    file->second.Append(bytes.data(), bytes.size());
    return Taken::kKept;
}

void CLoadDataFiles::Release(std::string_view statement) {
    std::string_view text = Trimmed(statement);
    std::string_view name;
    if (TakeLoadDataAssignment(text, name)) {
        if (const auto file = files_.find(name); file != files_.end())
            files_.erase(file);
    }
}

void CLoadDataFiles::ServeOn(MYSQL* handle) {
    const my_bool on = 1;
    mysql_options(handle, MYSQL_OPT_LOCAL_INFILE, &on);
    mysql_set_local_infile_handler(handle, &CLoadDataFiles::Init, &CLoadDataFiles::Read,
                                   &CLoadDataFiles::End, &CLoadDataFiles::Error, this);
}

int CLoadDataFiles::Init(void** state, const char* name, void* files) {
    auto served = std::make_unique<CServed>();
    auto& kept = static_cast<CLoadDataFiles*>(files)->files_;
    const auto file = kept.find(std::string_view(name != nullptr ? name : ""));
    if (file == kept.end())
        served->Error = std::string("LOAD DATA LOCAL INFILE '") + (name != nullptr ? name : "") +
                        "': only the files of a binary-log fragment are sent, and the fragment "
                        "holds no such file";
    else if (file->second.Error() != 0)
        served->Error = KeepingFailed(file->first, file->second.Error());
    else
        served->Bytes = &file->second;
    served->Name = name != nullptr ? name : "";
    // The state is handed over on failure too: the client library then calls Error, which takes
    // the message from it, and End, which frees it.
    const bool failed = served->Bytes == nullptr;
    *state = served.release();
    return failed ? 1 : 0;
}

int CLoadDataFiles::Read(void* state, char* buffer, unsigned int length) {
    auto* served = static_cast<CServed*>(state);
    // With 10 bytes kept and a buffer of 4, successive calls return 4, 4, 2 and then 0, which the
    // client library takes as the end of the file.
    const uint64_t left = served->Bytes->Size() - served->At;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(left, length));
    if (const int error = served->Bytes->ReadAt(served->At, buffer, count); error != 0) {
        served->Error = KeepingFailed(served->Name, error);
        return -1;
    }
    served->At += count;
    return static_cast<int>(count);
}

void CLoadDataFiles::End(void* state) {
    delete static_cast<CServed*>(state);
}

int CLoadDataFiles::Error(void* state, char* message, unsigned int length) {
    const auto* served = static_cast<CServed*>(state);
    if (length > 0) {
        // One byte is reserved for the terminator, so a longer message is cut.
        const size_t count =
            served != nullptr ? std::min<size_t>(served->Error.size(), length - 1) : 0;
        if (count > 0)
            std::memcpy(message, served->Error.data(), count);
        message[count] = '\0';
    }
    return CR_UNKNOWN_ERROR;
}
