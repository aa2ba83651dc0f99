#pragma once
// The results of the engine's steps and backups, shared by the dump and the binary-log backup.
// Thread safety: constants and pure functions.

// Engine results.
constexpr int kEngineDone = 0;
constexpr int kEngineStopped = 2;
constexpr int kEngineNothingToDo = -1;
// A binary-log backup met a change that no fragment can hold (an event kind the conversion
// does not know, an incident the server logged, history removed from a system-versioned
// table): reading the same range again would end the same way, so the chain cannot go on from
// there. The backup gives nothing for the range; its CBinlogRange names the event (NotHeld).
constexpr int kEngineCannotHold = 3;

// The result of a step that runs several statements: the first failure code. A sum would
// turn two failures into 2, which callers read as "stopped by the sink".
constexpr int FirstFailure(int a, int b) {
    return a != 0 ? a : b;
}
