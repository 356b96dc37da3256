// SPDX-License-Identifier: MIT
// One HTTP request to the server, read from the bytes as they come, and
// what it gets: the page, the WebSocket of the scans, or a refusal. Its
// size and its header count are capped, it may carry no body, and an
// upgrade to the WebSocket needs the page's own origin.
#ifndef TALVEN_SERVE_REQUEST_READER_P_H
#define TALVEN_SERVE_REQUEST_READER_P_H

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <string>

namespace serve {

using Request = boost::beast::http::request<boost::beast::http::empty_body>;

constexpr std::size_t kRequestBytes = 8192; // the request line and the header fields
constexpr int kHeaderFields = 64;
constexpr char kLivePath[] = "/live";

struct Answer {
    enum class Kind {
        Page,    // the page; with `head`, its header alone
        Live,    // the WebSocket handshake of the scans
        Refusal, // `status` and `reason`, then the connection closes
    };
    Kind kind = Kind::Refusal;
    int status = 400;
    std::string reason;
    bool head = false;
};

class RequestReader {
public:
    enum class State { NeedMore, Complete, Refused };

    RequestReader();

    // Takes the next bytes of the connection.
    State take(const char *bytes, std::size_t size);
    State state() const { return current; }
    // Once complete or refused.
    Answer answer() const;
    // Once complete.
    const Request &request() const { return parser.get(); }

private:
    State refuse(int status, std::string reason);
    State refuseBody();

    boost::beast::http::request_parser<boost::beast::http::empty_body> parser;
    std::string unread; // taken, not yet parsed
    State current = State::NeedMore;
    Answer refusal;
};

// The bytes of the answer's response, unless it is the WebSocket's.
std::string responseBytes(const Answer &answer);

// What a connection gets that comes while the server is full, or whose
// request does not come whole in time.
Answer busyAnswer();
Answer slowAnswer();

} // namespace serve

#endif
