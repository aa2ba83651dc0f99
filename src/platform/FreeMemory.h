#pragma once
// Hands memory the allocator holds but no longer uses back to the system. A long-lived process
// whose threads each did a large piece of work (the service's scheduled runs, each on a thread
// of its own with an allocator arena of its own) otherwise keeps every arena's high-water mark
// resident for good.
// Thread safety: safe from any thread.

// Returns the free pages of every allocator arena to the system (glibc's malloc_trim; nothing
// elsewhere).
void ReturnFreeMemory();
