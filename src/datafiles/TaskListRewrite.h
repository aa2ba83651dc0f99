#pragma once
// What a streamed rewrite of the task list did (TaskListRunEnd.h, TaskListUpdate.h): each one
// rewrites only a file in the form it knows and leaves any other to the loading writer.
// Thread safety: a plain value.

enum class TaskListRewrite : int {
    kSaved = 0,         // the file holds the change
    kWriteFailed = -1,  // the file was fit for it, but the new one could not be written; the
                        // old file is as it was
    kNotStreamed = 1,   // nothing was written: no file, no password, a file or an element in
                        // another form, one that cannot be read, or no element of the task
};
