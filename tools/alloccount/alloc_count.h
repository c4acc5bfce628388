// Counts every allocation of the program that links it: its operator new and delete replace
// the standard ones, so a frame that allocates shows as a change of the count. Linked only
// by programs that check for allocations (the soak, the traversal, demo allocation and
// extra-mode tests).
#pragma once

#include <atomic>

// Calls of every form of operator new since the program started.
extern std::atomic<long> Allocations;
