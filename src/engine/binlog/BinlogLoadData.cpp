// LOAD DATA logged as a statement. The log holds the loaded file's bytes (begin-load-query and
// append-block events) and then the statement (execute-load-query), which names a file of the
// source's computer. The fragment carries the bytes as assignments of a user variable named
// after the file (FragmentStatements.h) and replays the statement as a LOAD DATA LOCAL INFILE
// of that name: the session that replays the fragment serves the bytes it kept (CLoadDataFiles)
// and the destination server reads them with the statement's own field and line options,
// character set, column list and SET clause, as the source did. LOCAL makes a statement without
// REPLACE or IGNORE skip rows with duplicate keys as IGNORE does: it ran on the source without
// a duplicate-key error, so that changes nothing the source did.
#include <string_view>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

std::string LoadFileName(uint32_t fileId) {
    return std::string(kFragmentLoadFile) + std::to_string(fileId);
}

}  // namespace

int CBinlogDecoder::ParseLoadBlock(int type) {
    const uint32_t postHeader = PostHeaderLength(type, kLoadFileIdLength);
    uint64_t fileId = 0;
    if (postHeader < kLoadFileIdLength || !Need(postHeader) || !ReadLE(kLoadFileIdLength, fileId))
        return Fail("LOAD DATA block event too short");
    Cursor += postHeader - kLoadFileIdLength;
    Load_.FileId = static_cast<uint32_t>(fileId);
    Load_.BlockAt = Cursor;
    Load_.BlockLength = Length_ - Cursor;
    Cursor = Length_;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseDeleteFile() {
    uint64_t fileId = 0;
    if (!ReadLE(kLoadFileIdLength, fileId))
        return Fail("LOAD DATA delete-file event too short");
    Load_.FileId = static_cast<uint32_t>(fileId);
    Cursor = Length_;
    return kBinlogParsed;
}

int CBinlogDecoder::LoadBlockToSql(std::vector<std::string>& statements) const {
    const std::string variable = "@" + LoadFileName(Load_.FileId);
    if (EventType == kDeleteFileEvent) {
        statements.push_back("SET " + variable + " = NULL");
        return kBinlogConverted;
    }
    const std::string bytes = HexLiteral(
        std::string_view(reinterpret_cast<const char*>(Event_ + Load_.BlockAt), Load_.BlockLength));
    std::string& out = statements.emplace_back();
    out.reserve(bytes.size() + 2 * variable.size() + 24);
    out += "SET ";
    out += variable;
    if (EventType == kBeginLoadQueryEvent) {
        out += " = ";
        out += bytes;
        return kBinlogConverted;
    }
    out += " = CONCAT(";
    out += variable;
    out += ", ";
    out += bytes;
    out += ')';
    return kBinlogConverted;
}

int CBinlogDecoder::LoadQueryToSql(std::vector<std::string>& statements) {
    // The part naming the file runs from the blank before LOCAL or INFILE to the end of INTO.
    if (Load_.NameStart > Load_.NameEnd || Load_.NameEnd > Query.size())
        return Fail("LOAD DATA statement whose file name lies outside its text");
    const std::string name = LoadFileName(Load_.FileId);
    std::string text = Query.substr(0, Load_.NameStart);
    text += " LOCAL INFILE '" + name + "'";
    if (Load_.Duplicates == kLoadDuplicatesReplace)
        text += " REPLACE";
    else if (Load_.Duplicates == kLoadDuplicatesIgnore)
        text += " IGNORE";
    text += " INTO";
    text.append(Query, Load_.NameEnd, std::string::npos);
    Query = std::move(text);
    const int rc = QueryToSql(statements);
    if (rc != kBinlogConverted)
        return rc;
    statements.push_back("SET @" + name + " = NULL");
    return kBinlogConverted;
}
