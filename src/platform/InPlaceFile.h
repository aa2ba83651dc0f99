#pragma once
// A small file rewritten in place from its start, many times a second: the running record
// of a long piece of work that must outlive the process when it is killed. Each Write is one
// system call into the file as it stands (no temporary file, no flush to the disk), so a
// killed process leaves either the old bytes or the new ones; an end of the operating system
// may leave older ones. Bytes of a longer earlier write stay behind the new ones: the content
// must tell its own end.
// Thread safety: one thread at a time per object.
#include <string>
#include <string_view>

class CInPlaceFile {
  public:
    CInPlaceFile() = default;
    ~CInPlaceFile() { Close(); }
    CInPlaceFile(const CInPlaceFile&) = delete;
    CInPlaceFile& operator=(const CInPlaceFile&) = delete;

    // Opens `path`, creating it (owner only, whatever the umask; in a folder its group shares,
    // for that group too) when missing, and writes `bytes` at its start and cuts it there; a
    // symbolic link at `path` is not followed (ELOOP). 0, or the errno value of the failure
    // (nothing is open then).
    int Create(const std::string& path, std::string_view bytes);
    // Writes `bytes` at the start of the open file. 0, or the errno value (-1 when none is
    // open); a failed write may have left part of them.
    int Write(std::string_view bytes);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};
