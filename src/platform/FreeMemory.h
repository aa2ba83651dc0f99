#pragma once
// Hands memory a thread no longer uses back to the system. A long-lived process whose threads
// each did a large piece of work and then wait (the service's scheduled runs, each on a thread of
// its own with an allocator arena of its own) otherwise keeps every arena's high-water mark and
// every thread's deepest stack resident for good.
// Thread safety: safe from any thread.

// Returns the free pages of every allocator arena to the system (glibc's malloc_trim; nothing
// elsewhere), and the pages of the calling thread's stack below the frame that calls it (the
// kernel gives them back zeroed when the stack grows there again).
void ReturnFreeMemory();

// Lets every allocator arena shrink to what it holds once its blocks are freed (glibc's
// M_TOP_PAD; nothing elsewhere). The allocator otherwise keeps a margin of 128 KB at the free
// end of each arena, which neither a trim nor the end of the arena's thread hands back: in a
// process whose many threads each ran once (the scheduled tasks of the service), that margin
// times every arena is most of what the runs leave resident. Call before the threads start; a
// margin set in the environment (MALLOC_TOP_PAD_) stands.
void ShrinkArenasWhenFreed();
