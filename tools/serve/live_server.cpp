// SPDX-License-Identifier: MIT
// Boost.Asio and Boost.Beast's WebSocket, in this one file: they take long
// to compile.
#include "serve/live_server.h"

#include "cli/endpoint.h"
#include "serve/request_reader_p.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace serve {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using boost::beast::error_code;
using tcp = net::ip::tcp;

namespace {

constexpr auto kTick = std::chrono::milliseconds(1000 / kFramesPerSecond);
// For a request to come whole, and for a response or the WebSocket's
// handshake to go.
constexpr auto kRequestTime = std::chrono::seconds(5);
// A client that answers no ping for so long is gone.
constexpr auto kIdleTime = std::chrono::seconds(20);
constexpr auto kEndingTime = std::chrono::milliseconds(1000);
constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr std::size_t kClientMessageBytes = 1024;
// What the system may hold for a client beyond the frame on its way: about
// half a second of scans. A slow client then sees scans that are at most
// that old, and one that stalls holds no more than that.
constexpr int kClientSendBuffer = 32 * 1024;

using Frame = std::shared_ptr<const std::string>;

// A WebSocket client of the scans. At most one frame is on its way to it
// and one of each kind waits, a newer one replacing it: a client that
// does not read holds no more than that.
class Client : public std::enable_shared_from_this<Client> {
public:
    enum Slot { Hello, Figures, Scan };

    explicit Client(tcp::socket socket) : ws(std::move(socket)) {}

    void start(const Request &request, const std::array<Frame, 3> &first);
    void offer(const Frame &frame, Slot slot);
    // Once what waits is sent.
    void end();

private:
    void readNext();
    void writeNext();

    // Without permessage-deflate: the frames go as they are, and none of
    // its code is built.
    websocket::stream<boost::beast::tcp_stream, false> ws;
    boost::beast::flat_buffer incoming;
    std::array<Frame, 3> waiting;
    Frame writing;
    bool open = false;
    bool ending = false;
    bool closing = false;
    bool gone = false;
};

void Client::start(const Request &request, const std::array<Frame, 3> &first)
{
    ws.set_option(websocket::stream_base::timeout{kRequestTime, kIdleTime, true});
    ws.set_option(websocket::stream_base::decorator([](websocket::response_type &response) {
        response.set(boost::beast::http::field::server, "talven-host");
    }));
    ws.read_message_max(kClientMessageBytes);
    waiting = first;
    ws.async_accept(request, [self = shared_from_this()](error_code error) {
        if (error) {
            self->gone = true;
            return;
        }
        self->open = true;
        self->readNext();
        self->writeNext();
    });
}

// The page sends nothing; whatever comes is dropped. Reading keeps the
// pings, pongs and the closing handshake going.
void Client::readNext()
{
    ws.async_read(incoming, [self = shared_from_this()](error_code error, std::size_t) {
        if (error) {
            self->gone = true;
            return;
        }
        self->incoming.clear();
        self->readNext();
    });
}

void Client::offer(const Frame &frame, Slot slot)
{
    if (gone || ending)
        return;
    waiting[slot] = frame;
    writeNext();
}

void Client::end()
{
    ending = true;
    writeNext();
}

void Client::writeNext()
{
    if (!open || gone || writing || closing)
        return;
    const auto next =
        std::find_if(waiting.begin(), waiting.end(), [](const Frame &f) { return f; });
    if (next == waiting.end()) {
        if (ending) {
            closing = true;
            ws.async_close(websocket::close_reason(websocket::close_code::normal, "the run ended"),
                           [self = shared_from_this()](error_code) { self->gone = true; });
        }
        return;
    }
    writing = std::move(*next);
    next->reset();
    ws.text(next - waiting.begin() != Scan);
    ws.async_write(net::buffer(*writing),
                   [self = shared_from_this()](error_code error, std::size_t) {
                       self->writing.reset();
                       if (error) {
                           self->gone = true;
                           return;
                       }
                       self->writeNext();
                   });
}

} // namespace

// The server's state, all of it on its thread.
class LiveServer::Hub {
public:
    Hub(const PageSettings &page, const host_run::LiveFeed &board)
        : board(board), page(page), hello(std::make_shared<const std::string>(helloText(page)))
    {
    }

    bool listen(const ServeEndpoint &at, std::string *error);
    void run();
    void welcome(tcp::socket socket, const Request &request);
    void end();

    net::io_context io{1};
    tcp::acceptor acceptor{io};
    tcp::endpoint listening;
    std::thread thread;

private:
    void accept();
    void tick();
    void publish();
    void offerAll(const Frame &frame, Client::Slot slot);
    void closeWhenQuiet(std::chrono::steady_clock::time_point deadline);
    std::size_t openConnections();

    const host_run::LiveFeed &board;
    const PageSettings page;
    const Frame hello;
    Frame figures;
    Frame scan;
    int shownScan = 0;
    RecentRate rate;
    net::steady_timer ticker{io};
    net::steady_timer retry{io};
    net::steady_timer ending{io};
    std::vector<std::weak_ptr<void>> connections; // of the requests read and the clients
    std::vector<std::weak_ptr<Client>> clients;
    bool closing = false;
};

namespace {

// One HTTP request: read, within its time, and answered; or, for the
// WebSocket, handed to a Client.
class Visit : public std::enable_shared_from_this<Visit> {
public:
    Visit(LiveServer::Hub &hub, tcp::socket socket) : hub(hub), socket(std::move(socket)) {}

    void start();
    // Answers at once, reading nothing.
    void respond(const Answer &answer);

private:
    void readSome();
    void took(error_code error, std::size_t size);
    void linger();
    void drain();

    LiveServer::Hub &hub;
    tcp::socket socket;
    net::steady_timer deadline{socket.get_executor()};
    RequestReader reader;
    std::array<char, 2048> chunk{};
    std::string response;
    bool late = false;
};

// The deadline's wait holds the visit weakly: a visit that has handed its
// socket on, or finished, is gone at once and no longer counts as a
// connection.
void Visit::start()
{
    deadline.expires_after(kRequestTime);
    deadline.async_wait([weak = weak_from_this()](error_code error) {
        const std::shared_ptr<Visit> self = weak.lock();
        if (error || !self)
            return;
        self->late = true;
        self->socket.cancel(error);
    });
    readSome();
}

void Visit::readSome()
{
    socket.async_read_some(net::buffer(chunk),
                           [self = shared_from_this()](error_code error, std::size_t size) {
                               self->took(error, size);
                           });
}

void Visit::took(error_code error, std::size_t size)
{
    if (late) {
        respond(slowAnswer());
        return;
    }
    if (error) {
        deadline.cancel();
        return; // gone before its request was whole
    }
    switch (reader.take(chunk.data(), size)) {
    case RequestReader::State::NeedMore: readSome(); return;
    case RequestReader::State::Refused: respond(reader.answer()); return;
    case RequestReader::State::Complete: break;
    }
    const Answer answer = reader.answer();
    if (answer.kind != Answer::Kind::Live) {
        respond(answer);
        return;
    }
    deadline.cancel();
    hub.welcome(std::move(socket), reader.request());
}

void Visit::respond(const Answer &answer)
{
    response = responseBytes(answer);
    deadline.expires_after(kRequestTime);
    deadline.async_wait([weak = weak_from_this()](error_code error) {
        const std::shared_ptr<Visit> self = weak.lock();
        if (!error && self)
            self->socket.close(error);
    });
    net::async_write(socket, net::buffer(response),
                     [self = shared_from_this()](error_code error, std::size_t) {
                         if (error) {
                             self->deadline.cancel();
                             self->socket.close(error);
                             return;
                         }
                         self->linger();
                     });
}

// Closing with unread bytes would reset the connection and could lose the
// response on its way: what the client still sends is read first, for a
// while.
void Visit::linger()
{
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    deadline.expires_after(kLingerTime);
    deadline.async_wait([weak = weak_from_this()](error_code error) {
        const std::shared_ptr<Visit> self = weak.lock();
        if (!error && self)
            self->socket.close(error);
    });
    drain();
}

void Visit::drain()
{
    socket.async_read_some(net::buffer(chunk),
                           [self = shared_from_this()](error_code error, std::size_t) {
                               if (!error) {
                                   self->drain();
                                   return;
                               }
                               self->deadline.cancel();
                               self->socket.close(error);
                           });
}

} // namespace

bool LiveServer::Hub::listen(const ServeEndpoint &at, std::string *error)
{
    error_code failed;
    const net::ip::address address = net::ip::make_address(at.address, failed);
    if (failed) {
        *error = "--serve: '" + at.address +
                 "' is not an IP address (127.0.0.1 for this machine alone, 0.0.0.0 for its "
                 "networks)";
        return false;
    }
    const tcp::endpoint endpoint(address, at.port);
    acceptor.open(endpoint.protocol(), failed);
#ifndef _WIN32
    // A host started again takes its port back at once. On Windows the
    // option would let two servers share the port instead.
    if (!failed)
        acceptor.set_option(tcp::acceptor::reuse_address(true), failed);
#endif
    if (!failed)
        acceptor.bind(endpoint, failed);
    if (!failed)
        acceptor.listen(net::socket_base::max_listen_connections, failed);
    if (!failed)
        listening = acceptor.local_endpoint(failed);
    if (failed) {
        *error = "--serve: cannot listen on " + cli::endpointText(address.to_string(), at.port) +
                 ": " + failed.message();
        return false;
    }
    return true;
}

void LiveServer::Hub::run()
{
    accept();
    tick();
    thread = std::thread([this] { io.run(); });
}

void LiveServer::Hub::accept()
{
    acceptor.async_accept([this](error_code error, tcp::socket socket) {
        if (closing)
            return;
        if (error) {
            // Out of file descriptors, say: again in a while, not in a spin.
            retry.expires_after(kAcceptRetry);
            retry.async_wait([this](error_code cancelled) {
                if (!cancelled)
                    accept();
            });
            return;
        }
        auto visit = std::make_shared<Visit>(*this, std::move(socket));
        if (openConnections() >= static_cast<std::size_t>(kMostConnections)) {
            visit->respond(busyAnswer());
        } else {
            connections.push_back(visit);
            visit->start();
        }
        accept();
    });
}

std::size_t LiveServer::Hub::openConnections()
{
    const auto expired = [](const auto &weak) { return weak.expired(); };
    connections.erase(std::remove_if(connections.begin(), connections.end(), expired),
                      connections.end());
    clients.erase(std::remove_if(clients.begin(), clients.end(), expired), clients.end());
    return connections.size();
}

void LiveServer::Hub::welcome(tcp::socket socket, const Request &request)
{
    error_code ignored;
    socket.set_option(net::socket_base::send_buffer_size(kClientSendBuffer), ignored);
    socket.set_option(tcp::no_delay(true), ignored);
    auto client = std::make_shared<Client>(std::move(socket));
    openConnections();
    connections.push_back(client);
    clients.push_back(client);
    client->start(request, {hello, figures, scan});
}

void LiveServer::Hub::tick()
{
    publish();
    ticker.expires_after(kTick);
    ticker.async_wait([this](error_code error) {
        if (!error && !closing)
            tick();
    });
}

void LiveServer::Hub::publish()
{
    wire::Scan taken;
    int number = 0;
    if (board.takeNewer(shownScan, &taken, &number)) {
        shownScan = number;
        scan = std::make_shared<const std::string>(scanFrame(number, taken, page.plotRangeMm));
        offerAll(scan, Client::Scan);
    }
    const host_run::LiveFigures now = board.figures();
    // To a tenth: the figures go again only when they change.
    const double recent =
        std::round(rate.sample(std::chrono::steady_clock::now(), now.scansDone) * 10) / 10;
    std::string text = figuresText(now, recent);
    if (!figures || *figures != text) {
        figures = std::make_shared<const std::string>(std::move(text));
        offerAll(figures, Client::Figures);
    }
}

void LiveServer::Hub::offerAll(const Frame &frame, Client::Slot slot)
{
    for (const std::weak_ptr<Client> &weak : clients) {
        if (const std::shared_ptr<Client> client = weak.lock())
            client->offer(frame, slot);
    }
}

void LiveServer::Hub::end()
{
    closing = true;
    error_code ignored;
    acceptor.close(ignored);
    ticker.cancel();
    retry.cancel();
    publish();
    for (const std::weak_ptr<Client> &weak : clients) {
        if (const std::shared_ptr<Client> client = weak.lock())
            client->end();
    }
    closeWhenQuiet(std::chrono::steady_clock::now() + kEndingTime);
}

// Stops once every client has had its end, or at the deadline.
void LiveServer::Hub::closeWhenQuiet(std::chrono::steady_clock::time_point deadline)
{
    openConnections();
    if (clients.empty() || std::chrono::steady_clock::now() >= deadline) {
        io.stop();
        return;
    }
    ending.expires_after(std::chrono::milliseconds(10));
    ending.async_wait([this, deadline](error_code) { closeWhenQuiet(deadline); });
}

std::unique_ptr<LiveServer> LiveServer::start(const ServeEndpoint &at, const PageSettings &page,
                                              const host_run::LiveFeed &board, std::string *error)
{
    auto hub = std::make_unique<Hub>(page, board);
    if (!hub->listen(at, error))
        return nullptr;
    hub->run();
    return std::unique_ptr<LiveServer>(new LiveServer(std::move(hub)));
}

LiveServer::LiveServer(std::unique_ptr<Hub> hub) : hub(std::move(hub)) {}

LiveServer::~LiveServer()
{
    net::post(hub->io, [this] { hub->end(); });
    hub->thread.join();
}

std::string LiveServer::url() const
{
    return "http://" + cli::endpointText(hub->listening.address().to_string(), port()) + "/";
}

uint16_t LiveServer::port() const { return hub->listening.port(); }

bool LiveServer::openToNetwork() const { return !hub->listening.address().is_loopback(); }

} // namespace serve
