#pragma once
// The results of the engine's steps and backups, shared by the dump and the binary-log backup.
// Thread safety: constants and pure functions.

// Engine results.
constexpr int kEngineDone = 0;
constexpr int kEngineStopped = 2;
constexpr int kEngineNothingToDo = -1;
// A binary-log backup met an event it cannot turn into SQL (an event kind the conversion does
// not know, an incident the server logged, a damaged event): no backup of the range can hold
// it, now or on a later try. The backup gives nothing for the range; its CBinlogRange names
// the event (NotHeld).
constexpr int kEngineEventNotHeld = 3;

// The result of a step that runs several statements: the first failure code. A sum would
// turn two failures into 2, which callers read as "stopped by the sink".
constexpr int FirstFailure(int a, int b) {
    return a != 0 ? a : b;
}
