/*
 * Carries one request and reply between the loaded library and the device, and returns either a
 * scan or the first failure met. The scan is decoded from the registers the library filled, not
 * from the reply itself, so a mistake in the library's copying shows up in the result. The trigger
 * byte frames the pass: the host sets it to 1, and it must be back at 0 after DataCom.
 */
#include "host/exchange.h"

#include <QtCore/QElapsedTimer>

namespace host {

namespace {

Failure libraryFault(const std::string &what)
{
    return {FailureKind::Library, "the library misdrove the exchange: " + what};
}

bool isCompleteErrorAnswer(const QByteArray &bytes)
{
    return wire::isCompleteErrorReply(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size()));
}

} // namespace

ExchangeResult runExchange(const EntryPoints &entries, HostMemory &memory, DeviceLink &link,
                           int timeoutMs)
{
    ExchangeResult result;
    QElapsedTimer clock;
    clock.start();

    memory.triggerByte() = 1;
    const ComFrame *frame = entries.comCommunication();
    if (!frame) {
        result.failure = libraryFault("no frame offered with the trigger byte at 1");
        return result;
    }
    // Checked before sending, because a sendLength beyond the buffer would make the link read past
    // its end, and a reply of no bytes could not be decoded.
    if (frame->sendLength <= 0 || frame->sendLength > frame->sendBytes.size()
        || frame->replyLength <= 0) {
        result.failure = libraryFault("frame with sendLength " + std::to_string(frame->sendLength)
                                      + " of " + std::to_string(frame->sendBytes.size())
                                      + " bytes, replyLength " + std::to_string(frame->replyLength));
        return result;
    }

    QByteArray reply;
    result.failure = link.request(frame->sendBytes.constData(), frame->sendLength,
                                  frame->replyLength, timeoutMs, isCompleteErrorAnswer, &reply);
    if (result.failure)
        return result;

    entries.dataCom(&reply, 0);
    // Taken before the registers are read back and decoded, so that work is not counted;
    // 25,000,000 ns gives 25 ms.
    result.exchangeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (memory.triggerByte() != 0) {
        result.failure = libraryFault("trigger byte still " + std::to_string(memory.triggerByte())
                                      + " after DataCom");
        return result;
    }

    // readBack stops at the last register, so a reply longer than the register block reaches the
    // decoder cut short.
    const std::vector<uint8_t> bytes = memory.readBack(reply.size());
    wire::DecodeResult decoded = wire::decodeReply(bytes.data(), bytes.size());
    switch (decoded.status) {
    case wire::DecodeStatus::Ok:
        result.scan = std::move(decoded.scan);
        break;
    case wire::DecodeStatus::DeviceError:
        // The decoder's own text wins; the bare status is quoted only when that text is empty.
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

} // namespace host
