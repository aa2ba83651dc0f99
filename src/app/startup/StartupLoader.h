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
    // Data files that exist but cannot be read (the unreadable-file guard keeps them).
    std::vector<std::string> unreadableFiles;
    // The task list exists but cannot be read: no error report is taken for an orphan then.
    bool taskListUnreadable = false;
};

// Reads the data folder (g_DataFolder): the task count, the connection count and the error
// report count, each at least 0, plus one give the range; then the steps in that order, each
// file that cannot be read skipped. An error report whose task is not in the list is removed
// from "errors.rpt", unless the task list could not be read (its tasks are unknown, not gone):
// such reports then stay in the file and in g_ErrorReports. Ends with `pause`.
CStartupLoadResult LoadStartupData(CTaskHost& host, const CStartupLoadCallbacks& callbacks,
                                   std::chrono::milliseconds pause = kSplashPause);

// The percent a position shows: position × 100 / range, within 0 to 100; 0 while the range is
// not above 0.
int SplashPercent(int position, int range);
