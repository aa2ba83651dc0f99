#pragma once
// The folder search behind "Add a folder": the backup files in a folder (and, when asked, its
// subfolders) whose names match one of a list of name rules such as "*.sql".
// Thread safety: SearchFilesThread runs on the search dialog's worker; the free functions
// have no shared state. CSearchState: see its groups.
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "model/TaskRecord.h"

// What the search dialog and its worker share.
struct CSearchState {
    // Fixed before the worker starts:
    std::string Folder;
    std::string Rules;  // name rules separated by ";"
    int IncludeSubfolders = 1;

    // Written by the worker; read by the dialog only after the worker has ended:
    std::vector<CSourceFileItem> Found;  // in the order found
    bool Completed = false;              // the search ran to its end
};

// Called with each folder as its search begins.
using ShowFolderFn = std::function<void(const std::string& folder)>;

// The rules of a ";"-separated list: each piece without the blanks (spaces and tabs) at its
// ends; empty pieces are dropped. " *.sql ;; ;*.gz" gives "*.sql" and "*.gz".
std::vector<std::string> SplitSearchRules(const std::string& rules);

// Whether the file name matches the rule: "*" stands for any run of characters, "?" for one
// character, every other character for itself with ASCII letters in any case ("*.sql" matches
// "DB.SQL").
bool MatchesSearchRule(const std::string& name, const std::string& rule);

// Searches `folder`: with `includeSubfolders` first each subfolder, depth first, then the
// folder's own files, rule by rule; entries in name order. A symbolic link to a folder is never
// followed (no loop); regular files and links to them are taken. Each match is appended to
// `found` as DetectBackupFileKind describes it; a file that matches two rules is appended twice.
// An unreadable or missing folder yields nothing. 0 done; -1 when `stop` was requested (checked
// before each entry).
int SearchFolder(std::vector<CSourceFileItem>& found, const std::string& folder,
                 const std::vector<std::string>& rules, bool includeSubfolders,
                 const ShowFolderFn& showFolder, const std::stop_token& stop);

// The search of `state`: the rules split, SearchFolder into Found, Completed set when it ran
// to its end. 0.
int SearchFilesThread(CSearchState& state, const ShowFolderFn& showFolder, std::stop_token stop);
