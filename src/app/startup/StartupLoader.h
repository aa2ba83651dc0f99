#pragma once
// The start-up loader: reads every data file of the data folder into the program's lists while
// the splash shows its progress. The tasks go to g_TaskItemList through the task host (which
// numbers them and computes their next runs), each with its run-log entry in g_LogIndexTable;
// the saved connections, the error reports and the options follow.
// Thread safety: runs on the splash's loader thread while the UI thread only serves the
// splash; no window reads these lists before the loader has ended. The callbacks are called
// on the loader thread.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/DataFileGuard.h"

class CTaskHost;

// How long the splash stays up after the last step.
inline constexpr std::chrono::milliseconds kSplashPause{3000};

// The captions of the loader's steps.
inline constexpr char kLoadingCaption[] = "Loading...";
inline constexpr char kLoadingTasksCaption[] = "Loading the tasks...";
inline constexpr char kLoadingConnectionsCaption[] = "Loading the connections...";
inline constexpr char kLoadingErrorsCaption[] = "Loading the error reports...";
inline constexpr char kLoadingOptionsCaption[] = "Loading the system options...";

struct CStartupLoadCallbacks {
    // The number of progress steps, once before the first step (at least 1).
    std::function<void(int range)> setRange;
    // A step's caption and the position reached (0 to the range).
    std::function<void(const std::string& caption, int position)> progress;
};

// What the loader found.
struct CStartupLoadResult {
    // Data files that exist but cannot be read, each with why (the unreadable-file guard
    // keeps them).
    std::vector<CKeptDataFile> unreadable;
    // The task list exists but cannot be read.
    bool taskListUnreadable = false;
};

// Reads the data folder (g_DataFolder): the task count, the connection count and the error
// report count, each at least 0, plus one give the range. Every data file is read first; when
// one that exists cannot be read, nothing is taken in (no task, connection or report: the
// window holds none of them, see CDataFileGuard) and nothing is written, and the bar goes to
// its end at once. Otherwise the steps follow in that order: the tasks go to the host, runs
// cut off by the end of their process are marked so, and an error report whose task is not in
// the list is removed from "errors.rpt". Ends with `pause`.
CStartupLoadResult LoadStartupData(CTaskHost& host, const CStartupLoadCallbacks& callbacks,
                                   std::chrono::milliseconds pause = kSplashPause);

// The percent a position shows: position × 100 / range, within 0 to 100; 0 while the range is
// not above 0.
int SplashPercent(int position, int range);
