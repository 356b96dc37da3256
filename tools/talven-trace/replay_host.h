// SPDX-License-Identifier: MIT
// The host side of a replay: memory laid out as the trace's settings say
// (a settings record, a trigger byte and a register area of the recorded
// count, each null where the host's was, and callbacks), and each recorded
// call made again on the ordinary library with what the host gave it then.
// A call answers how the library's results differ from the record's.
#ifndef TALVEN_TRACE_TOOL_REPLAY_HOST_H
#define TALVEN_TRACE_TOOL_REPLAY_HOST_H

#include "loader/library_loader.h"
#include "tracefile/trace_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talven_trace {

class ReplayHost {
public:
    explicit ReplayHost(const loader::EntryPoints &api);

    // The call of `record` made again; the first difference found, if any.
    std::optional<std::string> replay(const tracefile::Record &record);

    // Idle polls past this many in one run of them are not made again.
    static constexpr uint64_t kMaxIdlePollsReplayed = uint64_t(1) << 20;
    uint64_t idlePollsNotReplayed() const { return idlePollsNotReplayed_; }

private:
    std::optional<std::string> flash(const tracefile::Record &record);
    std::optional<std::string> callbacks(const tracefile::Record &record);
    std::optional<std::string> poll(const tracefile::Record &record);
    std::optional<std::string> idlePolls(const tracefile::Record &record);
    std::optional<std::string> dataCom(const tracefile::Record &record);
    std::optional<std::string> compareDataCom(const tracefile::Record &record, const VarItem *item,
                                              std::size_t filled);
    std::optional<std::string> fixedResult(const tracefile::Record &record);
    void setTrigger(int32_t value);

    const loader::EntryPoints &api_;
    alignas(8) unsigned char comInfo_[64] = {};
    uint8_t trigger_ = 0;
    bool hasTrigger_ = false;
    std::vector<int16_t> registers_; // at least one, so that its address is never null
    bool hasRegisters_ = false;
    uint64_t idlePollsNotReplayed_ = 0;
};

} // namespace talven_trace

#endif
