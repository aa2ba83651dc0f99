#pragma once
// The statements of an XA transaction held back until its end (BinlogXa.cpp): in memory while
// they are few, on the disk beyond that (CSpillFile), so that a transaction of any size takes
// little memory, and given back in their order a part at a time.
// Thread safety: one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/SpillFile.h"

class CHeldStatements {
  public:
    // Appends `statements` (emptied); those at the positions `ownDelimiter` lists need a
    // delimiter of their own (CBinlogDecoder::OwnDelimiterStatements). 0, or the errno value
    // of a failed write (nothing is taken after it).
    int Append(std::vector<std::string>& statements, const std::vector<size_t>& ownDelimiter);
    // Moves the next statements to the end of `out`, at least one and no more than about
    // `bytes` of text, and their positions in `out` that need a delimiter of their own to
    // `ownDelimiter`. 0, or the errno value of a failed read.
    int Take(size_t bytes, std::vector<std::string>& out, std::vector<size_t>& ownDelimiter);
    // Whether every statement appended has been taken.
    bool Empty() const { return taken_ == count_; }

  private:
    int Spill(const std::string& statement, bool ownDelimiter);

    std::vector<std::string> memory_;
    std::vector<uint8_t> memoryOwn_;
    size_t memoryBytes_ = 0;
    CSpillFile file_;  // once used, it holds every statement
    bool spilled_ = false;
    uint64_t readAt_ = 0;
    size_t count_ = 0;
    size_t taken_ = 0;
};
