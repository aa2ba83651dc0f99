/*
 * Keeps a queue of statements that Append fills at the end and Take empties from the front. It
 * starts in memory and moves to a spill file when the text would pass 1 MiB; the move is one way,
 * and later statements go straight to the file. Both methods rely on count_ and taken_, which
 * number the statements in whichever store is in use.
 */
#include "engine/binlog/BinlogHeldStatements.h"

#include <algorithm>
#include <cerrno>

#include "engine/binlog/BinlogCoding.h"

namespace {

// Held in memory up to this many bytes of text; beyond it, on the disk.
constexpr size_t kMemoryBytes = 1 << 20;
// Each statement on the disk: its length (8 bytes, little-endian), whether it needs a delimiter
// of its own (1 byte), its text.
constexpr size_t kRecordHeader = 9;

}  // namespace

int CHeldStatements::Spill(const std::string& statement, bool ownDelimiter) {
    unsigned char header[kRecordHeader];
    uint64_t length = statement.size();
    // Low byte first, as Take decodes it: a length of 300 is written as 2C 01 and six zero bytes.
    for (size_t i = 0; i < 8; ++i, length >>= 8)
        header[i] = static_cast<unsigned char>(length & 0xFF);
    header[8] = ownDelimiter ? 1 : 0;
    if (const int rc = file_.Append(header, sizeof header); rc != 0)
        return rc;
    return file_.Append(statement.data(), statement.size());
}

int CHeldStatements::Append(std::vector<std::string>& statements,
                            const std::vector<size_t>& ownDelimiter) {
    // After a failed write the file may end in a partial record, so nothing more is added.
    if (file_.Error() != 0)
        return file_.Error();
    for (size_t i = 0; i < statements.size(); ++i) {
        const bool own =
            std::find(ownDelimiter.begin(), ownDelimiter.end(), i) != ownDelimiter.end();
        ++count_;
        // A statement that brings the total to exactly 1,048,576 bytes still stays in memory.
        if (!spilled_ && memoryBytes_ + statements[i].size() <= kMemoryBytes) {
            memoryBytes_ += statements[i].size();
            memory_.push_back(std::move(statements[i]));
            memoryOwn_.push_back(own ? 1 : 0);
            continue;
        }
        if (!spilled_) {
            // From here on everything is on the disk, in order.
            spilled_ = true;
            for (size_t m = taken_; m < memory_.size(); ++m) {
                if (const int rc = Spill(memory_[m], memoryOwn_[m] != 0); rc != 0)
                    return rc;
            }
            // Statements already taken are not copied, so the numbering restarts with the file.
            // With 5 held, 2 of them taken and a sixth arriving, 3 are copied, count_ goes from 6
            // to 4, and the sixth becomes the fourth record.
            count_ -= taken_;
            taken_ = 0;
            memory_.clear();
            memory_.shrink_to_fit();
            memoryOwn_.clear();
            memoryBytes_ = 0;
        }
        if (const int rc = Spill(statements[i], own); rc != 0)
            return rc;
    }
    statements.clear();
    return 0;
}

int CHeldStatements::Take(size_t bytes, std::vector<std::string>& out,
                          std::vector<size_t>& ownDelimiter) {
    size_t given = 0;
    // The size is tested before each statement, so the last one may pass the limit: with `bytes`
    // at 100, texts of 60, 70 and 10 give the first two.
    while (taken_ < count_ && (given == 0 || given < bytes)) {
        if (!spilled_) {
            if (memoryOwn_[taken_] != 0)
                ownDelimiter.push_back(out.size());
            given += memory_[taken_].size();
            out.push_back(std::move(memory_[taken_]));
            ++taken_;
            continue;
        }
        unsigned char header[kRecordHeader];
        if (const int rc = file_.ReadAt(readAt_, header, sizeof header); rc != 0)
            return rc;
        const uint64_t length = binlog::DecodeLE(header, 8);
        // Tested before the string is sized, so a bad length gives EIO and not a huge allocation.
        if (length > file_.Size() - readAt_ - sizeof header)
            return EIO;
        std::string& statement = out.emplace_back(static_cast<size_t>(length), '\0');
        if (const int rc =
                file_.ReadAt(readAt_ + sizeof header, statement.data(), statement.size());
            rc != 0)
            return rc;
        if (header[8] != 0)
            ownDelimiter.push_back(out.size() - 1);
        // Moves on only after both reads succeeded, so a failed read leaves the queue at the same
        // record.
        readAt_ += sizeof header + length;
        given += statement.size();
        ++taken_;
    }
    return 0;
}
