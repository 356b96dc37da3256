// SPDX-License-Identifier: MIT
#include "serve/request_reader_p.h"

#include "serve/live_page_p.h"

#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>

namespace serve {

namespace http = boost::beast::http;

namespace {

// What the page may do: draw, and talk to its own server. Nothing is
// fetched from anywhere.
constexpr char kPagePolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "connect-src 'self'; img-src data: blob:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Ignores ASCII case, as scheme and host names do. The sizes are compared first because std::equal
// reads as many characters of b as a has. The casts matter: std::tolower is undefined for a
// negative char.
bool sameText(boost::beast::string_view a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The path without the query.
boost::beast::string_view pathOf(boost::beast::string_view target)
{
    // "/live?x=1" gives "/live", and "/?" gives "/".
    const std::size_t query = target.find('?');
    return query == boost::beast::string_view::npos ? target : target.substr(0, query);
}

Answer refusal(int status, std::string reason)
{
    Answer answer;
    answer.status = status;
    answer.reason = std::move(reason);
    return answer;
}

// Needs a parsed header. The first rule that fails picks the status, so the order decides what a
// client with several faults is told.
Answer judge(const Request &request)
{
    // Repeated fields count one by one: 64 pass, 65 are refused.
    if (std::distance(request.begin(), request.end()) > kHeaderFields)
        return refusal(431, "more than " + std::to_string(kHeaderFields) + " header fields");
    // Version 11 is HTTP/1.1, which requires Host; an HTTP/1.0 request may come without one.
    if (request.version() >= 11 && request.find(http::field::host) == request.end())
        return refusal(400, "no Host header");
    const bool head = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head)
        return refusal(405, "this server only shows: GET or HEAD");
    const boost::beast::string_view path = pathOf(request.target());
    if (path == "/") {
        Answer page;
        page.kind = Answer::Kind::Page;
        page.status = 200;
        page.head = head;
        return page;
    }
    if (path != kLivePath)
        return refusal(404, "no such page: the live view is at /");
    // A HEAD for the live path ends here too, since an upgrade has to be a GET.
    if (!boost::beast::websocket::is_upgrade(request))
        return refusal(426, "the scans come over a WebSocket");
    // A page of another site must not read the scans in its visitor's
    // browser: the upgrade comes from this server's own page, or not at all.
    const std::string own = "http://" + std::string(request[http::field::host]);
    if (!sameText(request[http::field::origin], own))
        return refusal(403, "the scans are for the page of this server, " + own + "/");
    Answer live;
    live.kind = Answer::Kind::Live;
    live.status = 101;
    return live;
}

} // namespace

RequestReader::RequestReader()
{
    parser.header_limit(static_cast<std::uint32_t>(kRequestBytes));
    // With no body allowed, a Content-Length above zero fails as body_limit, which take() turns
    // into refuseBody().
    parser.body_limit(0);
    parser.eager(false);
}

RequestReader::State RequestReader::take(const char *bytes, std::size_t size)
{
    // Once decided, the state stands and later bytes are ignored.
    if (current != State::NeedMore)
        return current;
    unread.append(bytes, size);
    while (!unread.empty() && !parser.is_header_done()) {
        boost::beast::error_code error;
        // The parser may use only part of what it is given. The rest stays in `unread` and is
        // offered again with the next bytes.
        const std::size_t used =
            parser.put(boost::asio::buffer(unread.data(), unread.size()), error);
        unread.erase(0, used);
        // Leaving the loop is essential: the same bytes offered again would ask for more forever.
        if (error == http::error::need_more)
            break;
        if (error == http::error::header_limit)
            return refuse(431, "a request is at most " + std::to_string(kRequestBytes) + " bytes");
        if (error == http::error::body_limit || error == http::error::unexpected_body)
            return refuseBody();
        if (error)
            return refuse(400, "not an HTTP request: " + error.message());
    }
    if (!parser.is_header_done())
        return current;
    // The header is whole but the message is not, so a body is to follow. A chunked one shows up
    // here, having no length to hold against the limit.
    if (!parser.is_done())
        return refuseBody();
    // Despite its name, `refusal` holds whichever answer was reached, the page and the WebSocket
    // included.
    refusal = judge(parser.get());
    current = refusal.kind == Answer::Kind::Refusal ? State::Refused : State::Complete;
    return current;
}

RequestReader::State RequestReader::refuse(int status, std::string reason)
{
    // Qualified because the member `refusal` hides the function of that name.
    refusal = serve::refusal(status, std::move(reason));
    current = State::Refused;
    return current;
}

// What the request asks, once its header is read, may be refused for more
// than its body.
RequestReader::State RequestReader::refuseBody()
{
    // A POST with a body gets 405 for its method; a GET of "/" with one passes judge() and gets
    // 413.
    const Answer judged = judge(parser.get());
    if (judged.kind == Answer::Kind::Refusal) {
        refusal = judged;
        current = State::Refused;
        return current;
    }
    return refuse(413, "a request to this server has no body");
}

Answer RequestReader::answer() const { return refusal; }

std::string responseBytes(const Answer &answer)
{
    http::response<http::string_body> response(static_cast<http::status>(answer.status), 11);
    response.set(http::field::server, "talven-host");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    // Tells the client that the connection closes after this response, as Visit does.
    response.keep_alive(false);
    if (answer.kind == Answer::Kind::Page) {
        response.set(http::field::content_type, "text/html; charset=utf-8");
        response.set("Content-Security-Policy", kPagePolicy);
        response.set("Referrer-Policy", "no-referrer");
        response.body() = std::string(livePage());
    } else {
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        if (answer.status == 405)
            response.set(http::field::allow, "GET, HEAD");
        response.body() = answer.reason + "\n";
    }
    // Sets Content-Length from the body, so it has to come after the body is filled in.
    response.prepare_payload();
    std::ostringstream bytes;
    if (answer.head) {
        // Copied after prepare_payload(), so a HEAD reports the length of the page it leaves out.
        http::response<http::empty_body> header(response.base());
        bytes << header.base();
    } else {
        bytes << response;
    }
    return bytes.str();
}

// Hub::accept() sends this without reading the request, once 64 connections are open.
Answer busyAnswer()
{
    return refusal(503, "the live view has as many viewers as it takes; try again later");
}

// Visit sends this when its deadline has cancelled the read.
Answer slowAnswer() { return refusal(408, "the request did not come whole in time"); }

} // namespace serve
