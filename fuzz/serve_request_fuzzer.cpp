// SPDX-License-Identifier: MIT
// What talven-host --serve makes of any bytes a connection sends: read in
// pieces as the network hands them over (the first byte sets their size),
// and whole. It must finish and answer both alike (read in pieces, a
// request whose header never ends may wait for the rest where the whole
// one is refused at once: its time runs out then), refuse with a status
// of its own and a well-formed response, and grant the page or the
// scans' WebSocket only to a request that asks for them as the rules say.
#include "fuzz_check.h"
#include "serve/request_reader_p.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using serve::Answer;
using serve::RequestReader;

std::string lowered(boost::beast::string_view text)
{
    std::string lower(text.begin(), text.end());
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

void checkGranted(const RequestReader &reader)
{
    namespace http = boost::beast::http;
    const serve::Request &request = reader.request();
    const Answer answer = reader.answer();
    const std::string path(request.target().substr(0, request.target().find('?')));
    FUZZ_CHECK(request.method() == http::verb::get || request.method() == http::verb::head);
    FUZZ_CHECK(std::distance(request.begin(), request.end()) <= serve::kHeaderFields);
    if (answer.kind == Answer::Kind::Page) {
        FUZZ_CHECK(answer.status == 200 && path == "/");
        return;
    }
    FUZZ_CHECK(answer.kind == Answer::Kind::Live && path == serve::kLivePath);
    FUZZ_CHECK(boost::beast::websocket::is_upgrade(request));
    FUZZ_CHECK(lowered(request[http::field::origin]) ==
               "http://" + lowered(request[http::field::host]));
}

void checkRefused(const Answer &answer)
{
    FUZZ_CHECK(answer.kind == Answer::Kind::Refusal && !answer.reason.empty());
    const int statuses[] = {400, 403, 404, 405, 413, 426, 431};
    FUZZ_CHECK(std::find(std::begin(statuses), std::end(statuses), answer.status) !=
               std::end(statuses));
    const std::string response = serve::responseBytes(answer);
    FUZZ_CHECK(response.rfind("HTTP/1.1 " + std::to_string(answer.status) + " ", 0) == 0);
    const std::size_t end = response.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string::npos);
    const std::string length = "Content-Length: " + std::to_string(response.size() - end - 4);
    FUZZ_CHECK(response.find(length) < end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] == 0 ? 1 : data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;

    RequestReader pieces;
    for (std::size_t at = 0; at < length && pieces.state() == RequestReader::State::NeedMore;
         at += piece)
        pieces.take(bytes + at, std::min(piece, length - at));
    RequestReader whole;
    whole.take(bytes, length);
    for (const RequestReader *reader : {&pieces, &whole}) {
        if (reader->state() == RequestReader::State::Complete)
            checkGranted(*reader);
        else if (reader->state() == RequestReader::State::Refused)
            checkRefused(reader->answer());
    }
    const bool waiting = pieces.state() == RequestReader::State::NeedMore ||
                         whole.state() == RequestReader::State::NeedMore;
    FUZZ_CHECK(waiting ? pieces.state() != RequestReader::State::Complete &&
                             whole.state() != RequestReader::State::Complete
                       : pieces.state() == whole.state() &&
                             pieces.answer().status == whole.answer().status);
    return 0;
}
