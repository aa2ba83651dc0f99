#pragma once
// A changed task stored in its element of the task list (TaskListFile.h's UpdateTaskInFile)
// without loading the file's tree.
//
// The first run of a backup task over a database of many tables takes every table into the
// task's selection and stores the task again: loading the list's tree, rebuilding the task's
// lists in it and saving it held the whole file several times over, tens of megabytes at
// 50,000 tables. Here the file is rewritten as a stream: read element by element
// (CPrintedElementReader), every other element printed again as the tree prints it, the task's
// element printed from the record (CElementPrinter); the new file then replaces the old one.
//
// Only a file laid out as the printer writes it is rewritten so, and only when the task's
// element holds exactly the layout's groups and keys, each once and in order, with each list
// once in its group (ElementShape.h): the bytes are then the ones the loading writer writes.
// Anything else (another writer's file, a damaged one, one without the task, an element with
// keys of its own or missing ones) is left to the loading writer.
// Thread safety: safe to call from any thread; the caller holds the file's data-file lock.
#include <string>

#include "datafiles/TaskListRewrite.h"
#include "model/TaskRecord.h"

// Stores `task` in the first element "Task<ID>" under the root of the task list at `path`, as
// UpdateTaskInFile's loading writer stores it.
TaskListRewrite StreamTaskUpdate(const std::string& path, const CTaskRecord& task);
