// SPDX-License-Identifier: MIT
#include "host_run/exchange.h"

namespace host_run {

namespace {

// The scan loop gives up on a Library failure at once, whatever retries remain, so this is for
// faults that another attempt would not cure.
Failure libraryFault(const std::string &what)
{
    return {FailureKind::Library, "the library misdrove the exchange: " + what};
}

// Adapts the types to the plain function pointer that collect takes; it lets an error answer
// shorter than replyLength end the wait early.
bool isCompleteErrorAnswer(const char *bytes, int length)
{
    return wire::isCompleteErrorReply(reinterpret_cast<const uint8_t *>(bytes),
                                      static_cast<std::size_t>(length));
}

} // namespace

ExchangeSteps::ExchangeSteps(const loader::EntryPoints &entries, HostMemory &memory,
                             DeviceLink &link)
    : entries(entries), memory(memory), link(link)
{
}

Failure ExchangeSteps::begin()
{
    clock.start();
    memory.triggerByte() = 1;
    const ComFrame *frame = entries.ComCommunication();
    if (!frame)
        return libraryFault("no frame offered with the trigger byte at 1");
    // send gets a bare pointer and a length, so a length beyond sendBytes would read past the
    // buffer; one equal to its size is fine.
    if (frame->sendLength <= 0 || frame->sendLength > frame->sendBytes.size())
        return libraryFault("the frame's sendLength is " + std::to_string(frame->sendLength) +
                            ", its sendBytes hold " + std::to_string(frame->sendBytes.size()) +
                            " bytes");
    // A reply lands in the register area, one byte per register, so no
    // longer one can be meant; taken at its word it could exhaust memory.
    if (frame->replyLength <= 0 || frame->replyLength > memory.registerCount())
        return libraryFault("the frame's replyLength is " + std::to_string(frame->replyLength) +
                            ", the register area holds " + std::to_string(memory.registerCount()) +
                            " registers");
    return link.send(frame->sendBytes.constData(), frame->sendLength, frame->replyLength);
}

// taken() is fit to use only after a finish without failure, because an early return leaves the
// bytes of an earlier exchange in it.
Failure ExchangeSteps::finish()
{
    if (Failure failure = link.collect(isCompleteErrorAnswer, &reply))
        return failure;

    entries.DataCom(&reply, 0);
    // Stored here because the next begin restarts the clock, possibly before this reply is
    // decoded; 2,500,000 ns gives 2.5 ms.
    lastTaken.exchangeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (memory.triggerByte() != 0)
        return libraryFault("trigger byte still " + std::to_string(memory.triggerByte()) +
                            " after DataCom");
    // After a short error answer only that many registers are read, not what a longer reply may
    // have left beyond them.
    memory.readBack(reply.size(), &lastTaken.bytes);
    return {};
}

ExchangeResult decodeTakenReply(const TakenReply &taken)
{
    ExchangeResult result;
    result.exchangeMs = taken.exchangeMs;
    wire::DecodeResult decoded = wire::decodeReply(taken.bytes.data(), taken.bytes.size());
    switch (decoded.status) {
    case wire::DecodeStatus::Ok: result.scan = std::move(decoded.scan); break;
    // The device's own status goes into the message when the decoder gives no error text.
    case wire::DecodeStatus::DeviceError:
        result.failure = {FailureKind::DeviceError,
                          decoded.error.empty()
                              ? "device error status \"" + decoded.deviceStatus + "\""
                              : decoded.error};
        break;
    case wire::DecodeStatus::Invalid:
        result.failure = {FailureKind::InvalidReply, "invalid reply: " + decoded.error};
        break;
    }
    return result;
}

} // namespace host_run
