// SPDX-License-Identifier: MIT
// The server: a listening socket served by one accept thread, and one
// thread per connection, all with blocking sockets (net_platform.h).
// stop() wakes every thread through a wake-up pair that it makes
// readable, shuts every connection's socket down (which ends a blocked
// send or recv) and joins them all.
#include "simulator/sim_server.h"

#include "cli/endpoint.h"
#include "simulator/faults_p.h"
#include "simulator/scan_clock.h"
#include "simulator/scene.h"
#include "wire/reply_format.h"

#include "simulator/net_platform_p.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace simulator {

namespace {

using Clock = std::chrono::steady_clock;

// Limits an unfinished line. serve() checks it after a receive and after taking out the complete
// lines, so the buffer may for a moment hold up to one chunk more.
constexpr std::size_t kMaxRequestLine = 1024;
// Four bytes every 250 us make 16 bytes a millisecond.
constexpr int kDripBytesPerPause = 4;
constexpr auto kDripPause = std::chrono::microseconds(250);
// Segments have 1 to 600 bytes and pauses last 0 to 2000 us, both ends included.
constexpr uint64_t kSplitMaxSegment = 600;
constexpr uint64_t kSplitMaxPauseUs = 2000;

// The address as the log and address() show it; families other than IPv4 and IPv6 give "?".
std::string endpointText(const sockaddr_storage &address)
{
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        const sockaddr_in *in = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const sockaddr_in6 *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
    } else {
        return "?";
    }
    return cli::endpointText(host, port);
}

// One accepted connection. The list in Impl owns it and its serve() thread uses it through a raw
// pointer, so once that thread runs, the object may go only after a join, in reapFinished() or
// stop().
struct Connection {
    uint64_t number = 0;
    std::string peer;
    std::mutex fdMutex; // guards fd against stop()'s shutdown
    Socket fd = kNoSocket;
    // Set as the last act of serve(), so a join after it hardly waits.
    std::atomic<bool> done{false};
    std::thread thread;
    std::size_t replayConversation = 0;
    std::chrono::nanoseconds waitsLate{0}; // how late a replay's wait ends, about
};

// Caps waitsLate, so that one long stall of the machine cannot make the next pieces aim more than
// 1 ms early.
constexpr std::chrono::nanoseconds kMaxWaitLate = std::chrono::milliseconds(1);

} // namespace

// The state that the accept thread, the connection threads and the callers of Server share. The
// options, cycle and scene are const and read without a lock; scanMutex guards the numbering, the
// scan clock and the truth file, connectionsMutex the list, and the counters are atomic.
struct Server::Impl {
    explicit Impl(const ServerOptions &o)
        : options(o), scene(sceneOptions(o)), scanClock(o.scanPeriod)
    {
    }

    // Static, as the constructor calls it while the members are still being made.
    static SceneOptions sceneOptions(const ServerOptions &o)
    {
        SceneOptions s;
        s.kind = o.scene;
        s.seed = o.seed;
        s.maxRangeMm = o.maxRangeMm;
        s.noiseMm = o.noiseMm;
        s.geometry = o.geometry;
        return s;
    }

    const ServerOptions options;
    const std::vector<Fault> cycle = faultCycle(); // what Fault::Cycle takes, in turn
    const Scene scene;

    // Set by a successful start() and never cleared, so a stopped server cannot be started again.
    bool started = false;
    Socket listenFd = kNoSocket;
    // No thread reads the byte that stop() writes; they only poll, so one byte wakes them all.
    Socket wakeRead = kNoSocket, wakeWrite = kNoSocket;
    std::atomic<bool> stopping{false};
    uint16_t boundPort = 0;
    std::string boundAddress;
    std::thread acceptThread;

    std::mutex connectionsMutex;
    // Each entry keeps its address while the list changes, which the raw pointer in its thread
    // relies on.
    std::list<std::unique_ptr<Connection>> connections;

    // One scan at a time: its number, its time, its truth line.
    std::mutex scanMutex;
    // Counts the scans of all connections together, the first being 1.
    uint64_t scanCount = 0;
    ScanClock scanClock;
    std::FILE *truth = nullptr;

    std::atomic<uint64_t> repliesSent{0};
    std::atomic<uint64_t> faultsInjected{0};
    std::atomic<uint64_t> faultsByMode[kFaultModeCount] = {};
    std::atomic<uint64_t> scansRequested{0};
    std::atomic<uint64_t> connectionsAccepted{0};
    // Borrowed from options.replay, which keeps it alive, so it must be declared after options.
    // Null means simulated scans.
    replay::ReplaySource *const replay = options.replay.get();
    std::atomic<bool> replayUsedUp{false};
    std::atomic<uint64_t> exchangesReplayed{0};

    bool bindListener(std::string *error);
    void acceptLoop();
    void reapFinished();
    void serve(Connection *connection);
    bool handleRequest(Connection *connection, const std::string &line);
    // What a scan request gets, and when.
    struct ScanAnswer {
        uint64_t number = 0;
        Fault fault = Fault::None;
        Clock::time_point ready;
        std::string reply; // the good reply; the fault works on it
    };
    ScanAnswer takeScan();
    // The recorded conversation a new connection replays; false when the
    // recording refused it or is used up, and the connection is closed.
    bool openReplayed(Socket *fd, uint64_t number, const sockaddr_storage &peer,
                      std::size_t *conversation);
    bool replayRequest(Connection *connection);
    bool sendReplayed(Connection *connection, const replay::ReplayExchange &exchange);
    bool waitForPiece(Connection *connection, Clock::time_point due);
    void noteReplayUsedUp()
    {
        // Several connections can reach the end at once; exchange() lets one through, so the
        // callback runs at most once.
        if (!replayUsedUp.exchange(true) && options.replayUsedUp)
            options.replayUsedUp(exchangesReplayed.load());
    }
    // Sends the good reply, or what `fault` makes of it; false closes the connection.
    bool sendReply(Connection *connection, const std::string &good, Fault fault, Random *random);
    // Each counts the reply once it went out whole; false when sending failed.
    bool sendWhole(Socket fd, const std::string &reply);
    bool sendDripped(Socket fd, const std::string &good);
    bool sendSplit(Socket fd, const std::string &good, Random *random);
    // Waits until `when`, or less when stop() comes; false when stopping.
    bool waitUntil(Clock::time_point when);
    bool faultApplies(uint64_t number) const
    {
        const uint64_t every =
            options.faultEvery > 0 ? static_cast<uint64_t>(options.faultEvery) : 1;
        // Numbers start at 1: with faultEvery 3 the faults fall on 3, 6 and 9.
        return number % every == 0;
    }
    // The fault of scan request `number`; Refuse works on connections.
    Fault scanFault(uint64_t number) const
    {
        if (options.fault == Fault::Refuse || !faultApplies(number))
            return Fault::None;
        if (options.fault != Fault::Cycle)
            return options.fault;
        // The number is a multiple of faultEvery here, so turns count from 0: with faultEvery 5,
        // scan 5 takes cycle[0] and scan 10 cycle[1], and after the last entry it starts over.
        const uint64_t turn = number / static_cast<uint64_t>(options.faultEvery) - 1;
        return cycle[turn % cycle.size()];
    }
    void countFault(Fault fault)
    {
        // Two separate steps: a reader in between sees the total ahead of the mode's own count.
        ++faultsInjected;
        ++faultsByMode[static_cast<std::size_t>(fault)];
    }
    void log(const Connection *connection, const std::string &text) const
    {
        if (options.verbose)
            std::fprintf(stderr, "rangefinder-sim: connection %llu (%s): %s\n",
                         static_cast<unsigned long long>(connection->number),
                         connection->peer.c_str(), text.c_str());
    }
};

// Takes the first resolved address on which socket, bind and listen all succeed. If none does, the
// error names the reason of the last attempt, and listenFd stays kNoSocket.
bool Server::Impl::bindListener(std::string *error)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE turns the null host of an empty name into the address of all interfaces;
    // AI_NUMERICSERV skips the lookup of service names.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(options.port);
    // An IPv6 address may come in brackets, as address() writes it ("[::1]").
    const std::string hostName = cli::unbracketed(options.bindAddress);
    const int rc = ::getaddrinfo(hostName.empty() ? nullptr : hostName.c_str(), service.c_str(),
                                 &hints, &found);
    if (rc != 0) {
        *error = "cannot resolve bind address '" + options.bindAddress + "': " + ::gai_strerror(rc);
        return false;
    }
    std::string reason = "no address";
    for (addrinfo *a = found; a; a = a->ai_next) {
        Socket fd = openSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd == kNoSocket) {
            reason = lastError();
            continue;
        }
        allowQuickRebind(fd);
        if (::bind(fd, a->ai_addr, static_cast<AddressLength>(a->ai_addrlen)) != 0 ||
            ::listen(fd, 64) != 0) {
            // Taken before closeSocket(), which may change the last error.
            reason = lastError();
            closeSocket(&fd);
            continue;
        }
        listenFd = fd;
        break;
    }
    ::freeaddrinfo(found);
    if (listenFd == kNoSocket) {
        *error = "cannot listen on " + options.bindAddress + ":" + service + ": " + reason;
        return false;
    }
    sockaddr_storage bound;
    AddressLength boundLength = sizeof bound;
    std::memset(&bound, 0, sizeof bound);
    // With port 0 the system chose the port, so the address and port in use are read back from the
    // socket.
    if (::getsockname(listenFd, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0) {
        *error = "getsockname: " + lastError();
        closeSocket(&listenFd);
        return false;
    }
    boundAddress = endpointText(bound);
    boundPort = bound.ss_family == AF_INET
                    ? ntohs(reinterpret_cast<const sockaddr_in *>(&bound)->sin_port)
                    : ntohs(reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port);
    return true;
}

// Sleeps on the wake pair instead of a plain timer, so that stop() ends the wait at once. The loop
// looks at the clock again because waitReadable() may return early.
bool Server::Impl::waitUntil(Clock::time_point when)
{
    while (!stopping.load()) {
        const auto left = when - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        // The wake-up is readable from stop() on.
        waitReadable(wakeRead, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    }
    return false;
}

// Runs in the accept thread. Without it, ended connections would keep their threads and entries
// until stop().
void Server::Impl::reapFinished()
{
    std::lock_guard<std::mutex> lock(connectionsMutex);
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Impl::acceptLoop()
{
    while (!stopping.load()) {
        PollEntry fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        // A bounded wait, so that finished connections are joined now and
        // then even when nobody connects.
        const int ready = pollSockets(fds, 2, 500);
        // The wake-up is checked before the listener, so no connection is accepted once stop() was
        // noticed.
        if (stopping.load() || (ready > 0 && (fds[1].revents & POLLIN)))
            break;
        reapFinished();
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            continue;
        sockaddr_storage peer;
        Socket fd = acceptConnection(listenFd, &peer);
        if (fd == kNoSocket) {
            if (outOfResources())
                waitUntil(Clock::now() +
                          std::chrono::milliseconds(10)); // don't spin while out of descriptors
            continue;
        }
        // Nagle's algorithm could merge the small sends of a dripped or split reply into larger
        // segments.
        setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        // Taken before any refusal, so refused connections count too and faultEvery counts all
        // that were accepted.
        const uint64_t number = ++connectionsAccepted;
        if (options.fault == Fault::Refuse && faultApplies(number)) {
            countFault(Fault::Refuse);
            if (options.verbose)
                std::fprintf(stderr, "rangefinder-sim: connection %llu (%s): refused\n",
                             static_cast<unsigned long long>(number), endpointText(peer).c_str());
            closeSocket(&fd);
            continue;
        }
        std::size_t replayConversation = 0;
        // On false, openReplayed() has already closed the socket.
        if (replay && !openReplayed(&fd, number, peer, &replayConversation))
            continue;
        std::unique_ptr<Connection> connection(new Connection);
        // The fields are filled in before the thread starts, since it reads them without a lock.
        connection->number = number;
        connection->replayConversation = replayConversation;
        connection->peer = endpointText(peer);
        connection->fd = fd;
        Connection *raw = connection.get();
        std::lock_guard<std::mutex> lock(connectionsMutex);
        try {
            connection->thread = std::thread(&Impl::serve, this, raw);
        } catch (const std::system_error &) {
            // The connection is not in the list yet, so its unique_ptr deletes it here and the
            // server goes on with the others.
            closeSocket(&connection->fd); // no thread to serve it
            continue;
        }
        // Listed only once its thread exists, so that each entry has one to join.
        connections.push_back(std::move(connection));
    }
}

bool Server::Impl::openReplayed(Socket *fd, uint64_t number, const sockaddr_storage &peer,
                                std::size_t *conversation)
{
    const replay::ReplaySource::Opening opening = replay->open();
    // An end that stop() brought about does not mean that the recording is used up.
    if (opening.ended && !stopping.load())
        noteReplayUsedUp();
    if (!opening.ended && !opening.refused) {
        *conversation = opening.conversation;
        return true;
    }
    if (options.verbose)
        std::fprintf(stderr, "rangefinder-sim: connection %llu (%s): %s\n",
                     static_cast<unsigned long long>(number), endpointText(peer).c_str(),
                     opening.ended ? "closed, the capture is used up" : "refused, as recorded");
    // Must come before the close, which then sends the reset; a used-up recording gets a plain
    // close.
    if (opening.refused)
        resetOnClose(*fd);
    closeSocket(fd);
    return false;
}

// The body of a connection's thread: it answers the complete lines in the buffer, then waits for
// more bytes. A request may arrive in several pieces, and one receive may bring several requests,
// which are answered in order.
void Server::Impl::serve(Connection *connection)
{
    log(connection, "open");
    // The setting belongs to the calling thread, so each connection has to make it for itself.
    if (replay && options.replayPacing == replay::ReplayPacing::Recorded)
        waitPrecisely();
    std::string buffer;
    char chunk[4096];
    bool open = true;
    while (open && !stopping.load()) {
        std::size_t lf;
        while (open && (lf = buffer.find('\n')) != std::string::npos) {
            // The '\n' stays in the line, because handleRequest() compares the line whole.
            const std::string line = buffer.substr(0, lf + 1);
            buffer.erase(0, lf + 1);
            open = handleRequest(connection, line);
        }
        if (!open)
            break;
        // Only an unfinished line is left here. Without a limit, a client that never sends '\n'
        // would make the buffer grow for ever.
        if (buffer.size() > kMaxRequestLine) {
            log(connection, "request line longer than 1024 bytes, closing");
            break;
        }
        // The wait has no time limit and needs none: either new bytes or stop() end it.
        PollEntry fds[2] = {{connection->fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (pollSockets(fds, 2, -1) < 0)
            break;
        if (fds[1].revents & POLLIN)
            break;
        const long n = receive(connection->fd, chunk, sizeof chunk);
        if (n <= 0)
            break; // closed by the peer, or shut down by stop()
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    log(connection, "closed");
    if (replay)
        replay->closed(connection->replayConversation);
    {
        // Under the lock, so that stop() cannot shut down a descriptor number that was closed here
        // and has since gone to another socket.
        std::lock_guard<std::mutex> lock(connection->fdMutex);
        closeSocket(&connection->fd);
    }
    // Must stay last: from here on reapFinished() may join the thread and delete the connection.
    connection->done.store(true);
}

bool Server::Impl::handleRequest(Connection *connection, const std::string &line)
{
    // In a replay any line takes the next recorded exchange, whatever it says; the comparison
    // serves only the count.
    if (replay) {
        if (line == scan::kScanRequest)
            ++scansRequested;
        return replayRequest(connection);
    }
    if (line != scan::kScanRequest) {
        const std::string answer = wire::encodeStatusReply(line, kUnknownRequestStatus);
        if (!sendAll(connection->fd, answer.data(), answer.size()))
            return false;
        // An unknown request takes no scan number, so it does not shift which scans get a fault.
        ++repliesSent;
        log(connection, "unknown request, answered \"" + std::string(kUnknownRequestStatus) + "\"");
        return true;
    }

    ++scansRequested;
    const ScanAnswer answer = takeScan();
    if (answer.fault != Fault::None) {
        // Counted when chosen, even if stop() ends the wait below before the client sees the
        // fault.
        countFault(answer.fault);
        log(connection,
            "scan " + std::to_string(answer.number) + ": fault " + faultName(answer.fault));
    }
    // False here means stopping: the scan was taken, but its reply is not sent.
    if (!waitUntil(answer.ready))
        return false;
    // Seeded from the options and the scan's number, so a scan's random draws do not depend on how
    // the threads interleave.
    Random random(scanRandomSeed(options.seed, answer.number));
    return sendReply(connection, answer.reply, answer.fault, &random);
}

// Takes the number, the time, the values and the fault of a scan under one lock, so that the lines
// of the truth file follow the scan numbers and ready times do not fall as numbers rise.
Server::Impl::ScanAnswer Server::Impl::takeScan()
{
    ScanAnswer answer;
    wire::Scan scan;
    {
        std::lock_guard<std::mutex> lock(scanMutex);
        answer.number = ++scanCount;
        const ScanClock::Slot slot = scanClock.next(Clock::now());
        answer.ready = slot.ready;
        // Only the bits of the mask are kept, so the timestamp wraps round; the truth file gets
        // the same wrapped value as the reply.
        scan.timestamp = static_cast<uint32_t>(slot.timestampMs & wire::kTimestampMask);
        // The scene counts scans from 0, the server from 1.
        scan.distances = scene.distances(answer.number - 1);
        answer.fault = scanFault(answer.number);
        // Drip and Split change only the pace, so the client still gets every value. The other
        // faults deliver no good reply, and their scans leave a gap in the truth file's numbers.
        const bool intact = answer.fault == Fault::None || answer.fault == Fault::Drip ||
                            answer.fault == Fault::Split;
        if (truth && intact) {
            std::fprintf(truth, "%llu %lu", static_cast<unsigned long long>(answer.number),
                         static_cast<unsigned long>(scan.timestamp));
            for (uint32_t d : scan.distances)
                std::fprintf(truth, " %lu", static_cast<unsigned long>(d));
            std::fputc('\n', truth);
            // Flushed line by line, so that a reader of the file sees a scan before its reply goes
            // out.
            std::fflush(truth);
        }
    }
    // Outside the lock, since encoding needs only the local scan and other requests need not wait
    // for it.
    answer.reply = wire::encodeReply(scan);
    return answer;
}

// The recorded reply to this request, piece by piece, then the recorded
// ending; a request past the end of the capture closes the connection.
bool Server::Impl::replayRequest(Connection *connection)
{
    replay::ReplayExchange exchange;
    if (!replay->nextExchange(&connection->replayConversation, &exchange)) {
        if (!stopping.load())
            noteReplayUsedUp();
        log(connection, "the capture is used up, closing");
        return false;
    }
    // Counted before sending, so an exchange whose sending fails is included.
    ++exchangesReplayed;
    if (!sendReplayed(connection, exchange))
        return false;
    switch (exchange.ending) {
    case replay::ReplayEnding::StayOpen: return true;
    case replay::ReplayEnding::Reset: resetOnClose(connection->fd); return false;
    case replay::ReplayEnding::Close: break;
    }
    return false;
}

// A wait ends some microseconds late (the wake-up): each aims that much
// earlier, as the connection's last ones ran late, so that the pieces go
// when due on the average.
bool Server::Impl::waitForPiece(Connection *connection, Clock::time_point due)
{
    // A piece already due goes at once and leaves waitsLate alone, since its lateness says nothing
    // about wake-ups.
    if (due <= Clock::now())
        return !stopping.load();
    if (!waitUntil(due - connection->waitsLate))
        return false;
    // Early (negative) when it aimed too far ahead.
    const auto late = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - due);
    // A quarter of each error is added: with waitsLate at 40 us and a wait that ended 20 us late,
    // the next one aims 45 us ahead. The lower limit of 0 keeps it from aiming past the due time.
    connection->waitsLate = std::clamp(connection->waitsLate + late / 4,
                                       std::chrono::nanoseconds::zero(), kMaxWaitLate);
    return true;
}

bool Server::Impl::sendReplayed(Connection *connection, const replay::ReplayExchange &exchange)
{
    // The delays of all pieces count from this moment, not from the piece before, so that late
    // ones do not add up.
    const auto arrived = Clock::now();
    for (const replay::ReplayPiece &piece : exchange.reply) {
        // Bounded, so that the sum stays within the clock's range.
        const auto after = std::min<std::chrono::microseconds>(piece.after, replay::kMaxReplyDelay);
        if (options.replayPacing == replay::ReplayPacing::Recorded &&
            !waitForPiece(connection, arrived + after))
            return false;
        if (!sendAll(connection->fd, piece.bytes.data(), piece.bytes.size()))
            return false;
    }
    // An exchange may consist of its ending alone, which is no reply.
    if (!exchange.reply.empty())
        ++repliesSent;
    return true;
}

// The result tells serve() whether to keep the connection. Stall keeps it open without counting a
// reply; Short and Refuse close it without counting one.
bool Server::Impl::sendReply(Connection *connection, const std::string &good, Fault fault,
                             Random *random)
{
    // Read without fdMutex: once the thread runs, only that thread changes fd.
    const Socket fd = connection->fd;
    switch (fault) {
    case Fault::Stall: return true; // never answered; the connection stays open
    case Fault::Short: {
        const std::size_t length = shortLength(random);
        // The result is not needed, as the connection closes either way.
        sendAll(fd, good.data(), length);
        return false; // close
    }
    case Fault::Garble: {
        std::string reply = good;
        garbleReply(&reply, static_cast<int>(random->between(0, wire::kDataChars - 1)));
        return sendWhole(fd, reply);
    }
    case Fault::ErrorStatus:
        return sendWhole(fd, wire::encodeStatusReply(scan::kScanRequest, kErrorStatus));
    case Fault::Drip: return sendDripped(fd, good);
    case Fault::Split: return sendSplit(fd, good, random);
    case Fault::Refuse: return false; // the device drops the connection before any byte
    // scanFault() has already replaced Cycle by one of the faults in turn; the case is here so
    // that the switch names each mode.
    case Fault::None:
    case Fault::Cycle: break;
    }
    return sendWhole(fd, good);
}

bool Server::Impl::sendWhole(Socket fd, const std::string &reply)
{
    if (!sendAll(fd, reply.data(), reply.size()))
        return false;
    ++repliesSent;
    return true;
}

// Each pause ends at its time from the first byte, so that late wake-ups on
// a busy machine do not add up: the reply takes ~0.15 s.
bool Server::Impl::sendDripped(Socket fd, const std::string &good)
{
    const Clock::time_point first = Clock::now();
    for (std::size_t i = 0; i < good.size(); ++i) {
        if (!sendAll(fd, good.data() + i, 1))
            return false;
        const std::size_t sent = i + 1;
        // No pause follows the last byte. A reply of 10 bytes pauses after byte 4 until 250 us and
        // after byte 8 until 500 us from the start.
        if (sent % kDripBytesPerPause == 0 && sent < good.size() &&
            !waitUntil(first + kDripPause * static_cast<int64_t>(sent / kDripBytesPerPause)))
            return false;
    }
    ++repliesSent;
    return true;
}

bool Server::Impl::sendSplit(Socket fd, const std::string &good, Random *random)
{
    std::size_t at = 0;
    while (at < good.size()) {
        // The draw is cut to what is left: with 100 bytes to go, a draw of 450 sends 100.
        const std::size_t length = std::min<std::size_t>(
            good.size() - at, static_cast<std::size_t>(random->between(1, kSplitMaxSegment)));
        if (!sendAll(fd, good.data() + at, length))
            return false;
        at += length;
        if (at < good.size() && !waitUntil(Clock::now() + std::chrono::microseconds(random->between(
                                                              0, kSplitMaxPauseUs))))
            return false;
    }
    ++repliesSent;
    return true;
}

Server::Server(const ServerOptions &options) : d(new Impl(options)) {}

// The threads use the Impl, so they must be joined before it is destroyed.
Server::~Server() { stop(); }

// Checks the options, then opens the wake pair, the truth file and the listener, and starts the
// accept thread last. When the file or the listener fails, what was opened before is closed again,
// and `started` stays false.
bool Server::start(std::string *error)
{
    std::string ignored;
    // Lets the caller pass null for `error`; the text then goes into a local string.
    std::string &message = error ? *error : ignored;
    if (d->started) {
        message = "the server was already started";
        return false;
    }
    // scanFault() divides by faultEvery, so 0 must not get past this point.
    if (d->options.faultEvery < 1) {
        message = "fault-every must be at least 1";
        return false;
    }
    // A period of 0 is allowed and means unpaced.
    if (d->options.scanPeriod.count() < 0) {
        message = "the scan period must not be negative";
        return false;
    }
    if (!startUp(&message) || !makeWakePair(&d->wakeRead, &d->wakeWrite, &message))
        return false;
    if (!d->options.truthFile.empty()) {
        d->truth = openForWriting(d->options.truthFile); // the same bytes on every platform
        if (!d->truth) {
            message =
                "cannot write the truth file '" + d->options.truthFile + "': " + errnoText(errno);
            closeSocket(&d->wakeRead);
            closeSocket(&d->wakeWrite);
            return false;
        }
    }
    if (!d->bindListener(&message)) {
        if (d->truth) {
            std::fclose(d->truth);
            d->truth = nullptr;
        }
        closeSocket(&d->wakeRead);
        closeSocket(&d->wakeWrite);
        return false;
    }
    // Set before the accept thread exists, because this write does not hold scanMutex.
    d->scanClock.start(Clock::now());
    d->started = true;
    d->acceptThread = std::thread(&Impl::acceptLoop, d.get());
    return true;
}

// 0 until start() has bound the listener. Like address(), it keeps its value after stop().
uint16_t Server::port() const { return d->boundPort; }

std::string Server::address() const { return d->boundAddress; }

// The order matters: the accept thread is joined first, so that no connection can be added while
// the others are shut down and joined.
void Server::stop()
{
    // exchange() lets the first call through; later ones, such as the destructor's, return at
    // once.
    if (!d->started || d->stopping.exchange(true))
        return;
    signalWake(d->wakeWrite);
    if (d->replay)
        d->replay->stop(); // the accept thread may wait for the next conversation
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    // Only now, as the accept thread polled this socket until its join.
    closeSocket(&d->listenFd);
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(d->connectionsMutex);
        // Moved out of the member, so that the joins below run without connectionsMutex.
        connections.swap(d->connections);
    }
    for (auto &connection : connections) {
        std::lock_guard<std::mutex> lock(connection->fdMutex);
        // The thread may have closed its socket already. Here it is only shut down; closing it
        // stays with the thread that may still be using it.
        if (connection->fd != kNoSocket)
            shutdownSocket(connection->fd);
    }
    for (auto &connection : connections)
        if (connection->thread.joinable())
            connection->thread.join();
    connections.clear();
    // Closed after the joins, since the connection threads poll wakeRead until they end.
    closeSocket(&d->wakeRead);
    closeSocket(&d->wakeWrite);
    // No thread is left that could write a truth line.
    if (d->truth) {
        std::fclose(d->truth);
        d->truth = nullptr;
    }
}

// The counters are atomic, so they can be read while the server runs, and they keep their values
// after stop().
uint64_t Server::repliesSent() const { return d->repliesSent.load(); }
uint64_t Server::faultsInjected() const { return d->faultsInjected.load(); }
uint64_t Server::faultsInjected(Fault fault) const
{
    return d->faultsByMode[static_cast<std::size_t>(fault)].load();
}
uint64_t Server::scansRequested() const { return d->scansRequested.load(); }
uint64_t Server::connectionsAccepted() const { return d->connectionsAccepted.load(); }

} // namespace simulator
