/*
 * Rewrites logged LOAD DATA events as statements that collect a file's bytes in a user variable
 * and then load from it. Each Read method keeps fields of its event, and BlockToSql, MakeLocal and
 * FreeStatement build text from them. They share one fileId_, so the text must be built before
 * another event is read.
 */
#include "engine/binlog/BinlogLoadData.h"

#include <string_view>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

std::string LoadFileName(uint32_t fileId) {
    return std::string(kFragmentLoadFile) + std::to_string(fileId);
}

}  // namespace

int CBinlogLoadData::ReadBlock(const unsigned char* event, uint32_t at, uint32_t end,
                               uint32_t postHeader) {
    // The order matters: with `at` past `end` the unsigned subtraction would wrap. For `at` 19,
    // `end` 123 and a post-header of 4, the block starts at 23 and has 100 bytes.
    if (postHeader < kLoadFileIdLength || at > end || end - at < postHeader)
        return -1;
    fileId_ = static_cast<uint32_t>(DecodeLE(event + at, kLoadFileIdLength));
    blockAt_ = at + postHeader;
    blockLength_ = end - blockAt_;
    return 0;
}

int CBinlogLoadData::ReadDeleteFile(const unsigned char* event, uint32_t at, uint32_t end) {
    if (at > end || end - at < kLoadFileIdLength)
        return -1;
    fileId_ = static_cast<uint32_t>(DecodeLE(event + at, kLoadFileIdLength));
    return 0;
}

// The name offsets are taken as they are; MakeLocal tests them once the statement's text is known.
void CBinlogLoadData::ReadQueryFields(const unsigned char* fields) {
    fileId_ = static_cast<uint32_t>(DecodeLE(fields, 4));
    nameStart_ = static_cast<uint32_t>(DecodeLE(fields + 4, 4));
    nameEnd_ = static_cast<uint32_t>(DecodeLE(fields + 8, 4));
    duplicates_ = fields[12];
}

void CBinlogLoadData::BlockToSql(int type, const unsigned char* event,
                                 std::vector<std::string>& statements) const {
    const std::string variable = "@" + LoadFileName(fileId_);
    if (type == kDeleteFileEvent) {
        statements.push_back("SET " + variable + " = NULL");
        return;
    }
    // Only offsets were kept, so `event` must be the same bytes that ReadBlock saw.
    const std::string bytes =
        HexLiteral(std::string_view(reinterpret_cast<const char*>(event + blockAt_), blockLength_));
    std::string& out = statements.emplace_back();
    out.reserve(bytes.size() + 2 * variable.size() + 24);
    out += "SET ";
    out += variable;
    if (type == kBeginLoadQueryEvent) {
        out += " = ";
        out += bytes;
        return;
    }
    // CONCAT with a NULL argument gives NULL, so the first block's plain assignment has to run
    // before this.
    out += " = CONCAT(";
    out += variable;
    out += ", ";
    out += bytes;
    out += ')';
}

bool CBinlogLoadData::MakeLocal(std::string& query) const {
    // The part naming the file runs from the blank before LOCAL or INFILE to the end of INTO.
    if (nameStart_ > nameEnd_ || nameEnd_ > query.size())
        return false;
    // In "LOAD DATA INFILE '/tmp/a' INTO TABLE t" the offsets are 9 and 30, leaving "LOAD DATA"
    // before the new part and " TABLE t" after it.
    std::string text = query.substr(0, nameStart_);
    text += " LOCAL INFILE '" + LoadFileName(fileId_) + "'";
    // REPLACE or IGNORE stood inside the part cut out, so it is written back from the event's
    // field.
    if (duplicates_ == kLoadDuplicatesReplace)
        text += " REPLACE";
    else if (duplicates_ == kLoadDuplicatesIgnore)
        text += " IGNORE";
    text += " INTO";
    text.append(query, nameEnd_, std::string::npos);
    query = std::move(text);
    return true;
}

std::string CBinlogLoadData::FreeStatement() const {
    return "SET @" + LoadFileName(fileId_) + " = NULL";
}
