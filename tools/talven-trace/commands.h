// SPDX-License-Identifier: MIT
// talven-trace's four commands, each on a trace opened for it; each prints
// its findings on standard output and why it could not on standard error,
// and answers its exit code (options.h).
#ifndef TALVEN_TRACE_TOOL_COMMANDS_H
#define TALVEN_TRACE_TOOL_COMMANDS_H

#include "talven-trace/trace_input.h"

#include <cstdint>
#include <string>

namespace talven_trace {

// summary: what the trace says of the host's run, in a page; gaps between
// calls longer than gapUs are listed.
int summarise(TraceInput &input, uint64_t gapUs);

// calls: every call, one line each, as text or JSON Lines; with `follow`,
// a trace still being written, as a live view of who called what, until
// the library is unloaded or a stop signal.
int printCalls(TraceInput &input, bool json, bool follow);

// replay: the trace's calls made again, in their order, on the ordinary
// library at `libraryPath`, and the first whose results differ; no success
// when it made no call or the file is cut short.
int replayTrace(TraceInput &input, const std::string &libraryPath);

// capture: the exchanges of the trace as a packet capture of the host's
// connection, which rangefinder-sim --replay serves: each frame's request
// when ComCommunication offered it, each reply when DataCom took it. The
// trace knows nothing of the connection itself, so it gets endpoints of
// its own (127.0.0.1 to 127.0.0.1:10001); an exchange the host gave up
// ends its connection, as talven-host reconnects after one. The file is a
// pcapng that names talven-trace capture as its application: the replay
// then serves the exchanges in one run, whatever connections a host opens.
// It is checked as talven-host checks its outputs, never the trace itself,
// and a regular file is replaced only once the capture is whole.
int traceToCapture(TraceInput &input, const std::string &capturePath);

} // namespace talven_trace

#endif
