#pragma once

namespace orvi {

// The filter sees a call's arguments but not what they point to, so it cannot tell a status call
// on a descriptor (the C library's fstat names it with an empty path) from one that looks a file
// up by its name: it traps them all, and the thread that made one answers it here, in the
// handler of the signal a trap raises (SIGSYS), without looking any name up. A descriptor's status
// is read with the call that takes the descriptor alone; a name is told it finds nothing, on every
// machine, whatever its root. Set once, before the filter; throws Exception when the handler cannot
// be set.
void AnswerTrappedStatusCalls();

}  // namespace orvi
