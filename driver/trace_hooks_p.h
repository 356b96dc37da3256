// Where the trace build of the library records a call. In the ordinary
// build each hook is empty or hands its value through unchanged, so that
// its objects are the same as without the hooks; the trace build compiles
// the same sources with TALVEN_TRACE_BUILD. Internal.
#ifndef TALVEN_DRIVER_TRACE_HOOKS_H
#define TALVEN_DRIVER_TRACE_HOOKS_H

#if defined(TALVEN_TRACE_BUILD)
#    include "trace/trace_call.h"
// A record of this call, written when the entry point returns.
#    define TALVEN_TRACE_CALL(point) trace::Call traceCall(tracefile::k##point)
// A statement of the trace build only.
#    define TALVEN_TRACE(statement) statement
// The entry point's result, as it leaves.
#    define TALVEN_TRACE_RESULT(value) traceCall.returned(value)
// A value that the entry point read from the host, as it was read.
#    define TALVEN_TRACE_READ(what, value) traceCall.what(value)
// A whole call of an entry point with a fixed result.
#    define TALVEN_TRACE_FIXED(point, value) trace::fixedResult(tracefile::k##point, value)
#else
#    define TALVEN_TRACE_CALL(point)
#    define TALVEN_TRACE(statement)
#    define TALVEN_TRACE_RESULT(value) (value)
#    define TALVEN_TRACE_READ(what, value) (value)
#    define TALVEN_TRACE_FIXED(point, value) (value)
#endif

#endif
