// The range finder simulator as a component: rangefinder-sim runs it on its
// own, talven-host runs it in-process when no --device is given.
#ifndef TALVEN_SIM_SERVER_H
#define TALVEN_SIM_SERVER_H

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

enum class Fault { None, Stall, Short, Garble, ErrorStatus, Drip, Split, Refuse };

// "stall", "short", ... ; false for an unknown name.
bool parseFault(const std::string &name, Fault *fault);
const char *faultName(Fault fault);

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;          // 0: pick one
    uint32_t seed = 1;
    Fault fault = Fault::None;
    int faultEvery = 1;         // fault on every K-th scan reply (1: all)
    std::string truthFile;      // empty: none
    double fieldOfViewDeg = 240.0;
    double maxRangeMm = 5600.0;
};

class Server {
public:
    explicit Server(const ServerOptions &options);
    ~Server(); // stops

    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool start(std::string *error); // binds and starts serving in the background
    uint16_t port() const;          // the bound port, after start()
    void stop();                    // closes the listener and every connection

    uint64_t repliesSent() const;
    uint64_t faultsInjected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim

#endif
