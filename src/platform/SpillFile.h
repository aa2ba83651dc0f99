#pragma once
// Bytes kept on the disk instead of in memory while a run needs them (a transaction held back
// until its end, a file a statement loads). The file has no name from the moment it is made
// (an unnamed file in the temporary folder, TMPDIR or /tmp), so nothing of it is left on any way
// out of the run, a crash or a kill included: closing it gives its space back.
// Thread safety: one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

class CSpillFile {
  public:
    CSpillFile() = default;
    ~CSpillFile();
    CSpillFile(CSpillFile&& other) noexcept;
    CSpillFile& operator=(CSpillFile&& other) noexcept;
    CSpillFile(const CSpillFile&) = delete;
    CSpillFile& operator=(const CSpillFile&) = delete;

    // Appends `size` bytes (the file is made by the first call). 0, or the errno value of the
    // failure (the file then takes nothing more).
    int Append(const void* data, size_t size);
    // Reads `size` bytes from `offset`, which with `size` lies within Size(). 0, or the errno
    // value of the failure (EIO for a file shorter than it should be).
    int ReadAt(uint64_t offset, void* data, size_t size);
    // The bytes appended.
    uint64_t Size() const { return size_; }
    // The errno value of the first failure; 0 while there was none.
    int Error() const { return error_; }

  private:
    int Open();
    int Flush();
    void Close();

    int fd_ = -1;
    uint64_t size_ = 0;
    int error_ = 0;
    std::string pending_;  // appended, not yet written
};
