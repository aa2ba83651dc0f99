#pragma once
// The files that cut runs of one task left and that could not be removed when the cut was
// found (a writer still held them, the folder refused): the list beside the task's claim
// ("Runs/<task id>.left", CTaskRunClaim::LeftFilesPath) that later looks go through. Each entry
// is the run log of the run that left the file (its tail path; "" for none) and the file's
// path, each ended by a zero byte in the file (a path may hold any other byte).
// Thread safety: one thread at a time per object; the claim of the task keeps other processes
// off its list meanwhile.
#include <string>
#include <vector>

class CKeptFiles {
  public:
    struct CEntry {
        std::string RunLog;  // the run log of the run that left the file
        std::string Path;    // the file
    };

    // The list of the file `listPath`, read now: empty when it is missing, cannot be read, or
    // `listPath` is "" (no claim held: Save then writes nothing).
    explicit CKeptFiles(std::string listPath);

    const std::vector<CEntry>& Entries() const { return entries_; }
    // True when any file is kept.
    bool AnythingKept() const { return !entries_.empty(); }

    // Lists `path`, left by the run of the run log `runLog`, unless it is listed already.
    void Add(const std::string& runLog, const std::string& path);
    // Takes `path` off the list.
    void Remove(const std::string& path);

    // Writes the list back when it changed since it was read: whole and atomically, or removes
    // its file once nothing is kept. 0 (also when nothing changed); -1 when it could not be
    // written or removed: the files are then only left for the task's next run to remove.
    int Save();

  private:
    const std::string listPath_;
    std::vector<CEntry> entries_;
    bool changed_ = false;
};
