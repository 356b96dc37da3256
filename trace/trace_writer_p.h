// SPDX-License-Identifier: MIT
// The process's one trace: started by the first entry point call (settings
// read, trace file created), written by every traced call on its own
// thread (trace_file_p.h: how each platform writes it), stopped at unload,
// or earlier where the file is no longer the trace, with the reason in the
// status file. Internal.
#ifndef TALVEN_TRACE_RECORDER_H
#define TALVEN_TRACE_RECORDER_H

#include <stdint.h>

namespace trace {

// True while tracing is on; the first call of all starts it.
bool recording();

// Replies of up to this many bytes keep their bytes; 0 for lengths only.
uint32_t maxKeptReplyBytes();

// A record's prefix but for its size, position and check.
void fillPrefix(unsigned char *record, uint16_t kind, uint16_t flags, uint64_t startNs,
                uint32_t thread, uint32_t durationNs, uint32_t fixedBytes);

// Appends a record whose prefix is filled but for its position and check,
// `tail` (outside the check) after its fixed part, and counts the call.
// A configuration call's record also goes into its slot of the header.
void recordCall(unsigned char *fixed, const void *tail, uint32_t tailBytes);

// A ComCommunication that offered nothing: extends the newest record if it
// is a run of such polls from this thread with the same trigger value,
// otherwise starts a run. Allocates nothing.
void recordIdlePoll(int triggerSeen, uint32_t thread, uint64_t startNs, uint32_t durationNs);

} // namespace trace

#endif
