#pragma once
// Keeps a process that holds passwords (a server's, an archive's, the data-file password) from
// leaving them where another process or user could read them after the fact or meanwhile.
// Thread safety: call once, first thing in main(), before other threads start.

// Makes the process write no core dump and leaves it closed to the processes of its own user:
// the core file size limit goes to 0 (soft and hard, inherited by any child), and the process
// is marked not dumpable (prctl PR_SET_DUMPABLE 0), which also keeps other processes of the
// same user from attaching to it or reading its memory and environment (/proc/PID/mem,
// environ; only root may) and makes root the owner of its /proc/PID entries. The mark holds
// until the process runs another program. 0 when both took effect; otherwise the errno value
// of the first step that failed (the other is still made).
int ForbidCoreDumps();
