#pragma once
// g_DataFolder: the folder that holds every data file, ending with "/". Start-up sets it and
// creates its Logs/, History/ and Temp/ folders before any data file is used; moving the data
// folder from the options changes it. Every data-file path is built from it.
// Thread safety: safe to share; every member takes mutex_, readers get a copy.
#include <mutex>
#include <string>

inline constexpr const char* kLogsFolderName = "Logs/";
inline constexpr const char* kHistoryFolderName = "History/";
inline constexpr const char* kTempFolderName = "Temp/";

class CDataFolder {
  public:
    // A copy of the path ("" until start-up sets it).
    std::string Get() const;
    // Sets the path; a "/" is appended when it lacks one (an empty path stays empty).
    void Set(std::string path);

  private:
    mutable std::mutex mutex_;
    std::string path_;  // guarded by mutex_
};

extern CDataFolder g_DataFolder;

// Creates a data folder with its missing parents, owner only (0700). 0 on success (also when
// it exists), otherwise the errno value of the failed step. Callers that write a whole data
// file return that value as their own result.
int CreateDataFolder(const std::string& path);
