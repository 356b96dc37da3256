// SPDX-License-Identifier: MIT
// Where the trace build of the library records a call. The hooks are
// declared here, in the driver's own terms, and defined by the trace
// writer (trace/), which the trace build links in; the driver includes
// nothing of it. In the ordinary build each hook is empty or hands its
// value through unchanged, so that its objects are the same as without the
// hooks; the trace build compiles the same sources with TALVEN_TRACE_BUILD.
// Internal.
#ifndef TALVEN_DRIVER_TRACE_HOOKS_H
#define TALVEN_DRIVER_TRACE_HOOKS_H

#if defined(TALVEN_TRACE_BUILD)
#    include "talven_tcp.h"

#    include <cstddef>

class TALVEN_TCP;

namespace trace {

// The calls a trace tells apart: the entry points, as TALVEN_ENTRY_POINTS
// names them, and the exported constructor called on the host's memory.
#    define TALVEN_TRACE_POINT(name) name,
enum class Point { TALVEN_ENTRY_POINTS(TALVEN_TRACE_POINT) Constructor };
#    undef TALVEN_TRACE_POINT

// One call as the trace records it: made when the entry point starts,
// given what the call was handed, read and returned, and written into the
// trace when it ends. Every method does nothing while tracing is off.
class Call {
public:
    explicit Call(Point point); // the first call of all starts the trace
    ~Call();                    // writes the record

    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Arguments, as values.
    void address(const void *address); // SetComInfo, the constructor
    void flash(const uint8_t *trigger, const int16_t *area, int32_t count);
    void callbacks(TalvenHostCallback first, TalvenHostCallback second);
    void dataComArguments(const QByteArray *reply, int32_t check);

    // What the call read of the host's memory, as read.
    uint8_t triggerSeen(uint8_t value);
    void outstanding();
    void replyRead(const char *bytes, int length, int count);
    void triggerCleared();

    template <typename T> T returned(T value)
    {
        note(value);
        return value;
    }

    static Call *current(); // the call running on this thread, if traced

    // Room for the largest fixed part of a record; the trace writer holds
    // its format to it.
    static const unsigned kRecordRoom = 88;

private:
    void note(int32_t result);
    void note(const ComFrame *frame);
    void note(std::nullptr_t) { note(static_cast<const ComFrame *>(nullptr)); }
    void note(const VarItem *statusItem);
    void finishDataCom(uint32_t *tailBytes);

    bool on_;
    bool returned_ = false;
    uint16_t kind_;
    uint16_t flags_ = 0;
    uint64_t startNs_ = 0;
    Call *outer_ = nullptr;
    const char *replyBytes_ = nullptr;
    int replyLength_ = -1;
    int registersWritten_ = 0;
    int triggerSeen_ = -1;
    uint32_t size_;
    unsigned char fixed_[kRecordRoom] = {};
};

int32_t fixedResult(Point point, int32_t result);
void constructed(const TALVEN_TCP *object, const TALVEN_TCP *theDriver);
// DataCom's steps, for the call running on this thread.
void replyRead(const char *bytes, int length, int count);
void triggerCleared();

} // namespace trace

// A record of this call, written when the entry point returns.
#    define TALVEN_TRACE_CALL(point) trace::Call traceCall(trace::Point::point)
// A statement of the trace build only.
#    define TALVEN_TRACE(statement) statement
// The entry point's result, as it leaves.
#    define TALVEN_TRACE_RESULT(value) traceCall.returned(value)
// A value that the entry point read from the host, as it was read.
#    define TALVEN_TRACE_READ(what, value) traceCall.what(value)
// A whole call of an entry point with a fixed result.
#    define TALVEN_TRACE_FIXED(point, value) trace::fixedResult(trace::Point::point, value)
#else
#    define TALVEN_TRACE_CALL(point)
#    define TALVEN_TRACE(statement)
#    define TALVEN_TRACE_RESULT(value) (value)
#    define TALVEN_TRACE_READ(what, value) (value)
#    define TALVEN_TRACE_FIXED(point, value) (value)
#endif

#endif
