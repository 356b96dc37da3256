// One call of an entry point as the trace build records it: made when the
// entry point starts, filled with what it was given, read and returned,
// and written into the trace when it ends. Used only by the hooks of
// driver/trace_hooks_p.h; every method does nothing while tracing is off.
#ifndef TALVEN_TRACE_TRACE_CALL_H
#define TALVEN_TRACE_TRACE_CALL_H

#include "driver/talven_tcp.h"
#include "tracefile/trace_format.h"

#include <cstddef>

class TALVEN_TCP;

namespace trace {

class Call {
public:
    explicit Call(tracefile::Kind kind); // the first call of all starts the trace
    ~Call();                             // writes the record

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
    uint32_t size_ = tracefile::kPrefixBytes;
    unsigned char fixed_[tracefile::kDataComBytes] = {};
};

int32_t fixedResult(tracefile::Kind kind, int32_t result);
void constructed(const TALVEN_TCP *object, const TALVEN_TCP *theDriver);
// DataCom's steps, for the call running on this thread.
void replyRead(const char *bytes, int length, int count);
void triggerCleared();

} // namespace trace

#endif
