// rangefinder-sim as a program: its command line, the "listening on" line,
// a scan over TCP, and a clean exit on SIGINT and SIGTERM.
#include "sim_client.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

using simtest::Client;
using simtest::Clock;

class Program {
public:
    explicit Program(const std::vector<std::string> &args)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<std::string> all = {RANGEFINDER_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid, RANGEFINDER_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdoutFd = out[0];
    }

    ~Program()
    {
        if (pid > 0 && exitCode(0) == kRunning) {
            ::kill(pid, SIGKILL);
            exitCode(5000);
        }
        if (stdoutFd >= 0)
            ::close(stdoutFd);
    }

    // One line of its stdout, within timeoutMs; empty if none.
    std::string readLine(int timeoutMs)
    {
        std::string line;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (line.size() < 1000 && Clock::now() < deadline) {
            pollfd p = {stdoutFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char c;
            if (::read(stdoutFd, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return std::string();
    }

    static constexpr int kRunning = -1000;

    // Its exit code once it has exited (within timeoutMs), -signal if
    // killed, kRunning if still running.
    int exitCode(int timeoutMs)
    {
        if (pid <= 0)
            return -2000;
        if (reaped)
            return status;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int s = 0;
            const pid_t r = ::waitpid(pid, &s, WNOHANG);
            if (r == pid) {
                reaped = true;
                status = WIFEXITED(s) ? WEXITSTATUS(s) : -WTERMSIG(s);
                return status;
            }
            if (Clock::now() >= deadline)
                return kRunning;
            ::usleep(5000);
        }
    }

    pid_t pid = -1;
    int stdoutFd = -1;

private:
    bool reaped = false;
    int status = 0;
};

uint16_t portOf(const std::string &listening)
{
    const std::string prefix = "listening on 127.0.0.1:";
    if (listening.rfind(prefix, 0) != 0)
        return 0;
    return static_cast<uint16_t>(std::stoi(listening.substr(prefix.size())));
}

wire::DecodeResult scanOnce(Client &client)
{
    EXPECT_TRUE(client.send(wire::kScanRequest));
    const simtest::Received r = client.read(wire::kReplyLength, 3000, [](const std::string &b) {
        return wire::isCompleteErrorReply(reinterpret_cast<const uint8_t *>(b.data()), b.size());
    });
    return wire::decodeReply(reinterpret_cast<const uint8_t *>(r.bytes.data()), r.bytes.size());
}

TEST(SimProgram, ServesAndStopsOnSigterm)
{
    Program sim({"--port", "0", "--seed", "7"});
    ASSERT_GT(sim.pid, 0);
    const std::string listening = sim.readLine(5000);
    const uint16_t port = portOf(listening);
    ASSERT_NE(port, 0) << "stdout: " << listening;
    {
        Client a, b;
        ASSERT_TRUE(a.connectTo(port));
        ASSERT_TRUE(b.connectTo(port));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(scanOnce(a).status, wire::DecodeStatus::Ok);
            EXPECT_EQ(scanOnce(b).status, wire::DecodeStatus::Ok);
        }
        // Still connected when the signal comes.
        ::kill(sim.pid, SIGTERM);
        EXPECT_EQ(sim.exitCode(3000), 0);
        EXPECT_TRUE(a.closesWithin(1000));
    }
}

TEST(SimProgram, StopsOnSigint)
{
    Program sim({"--bind=127.0.0.1", "--fault", "stall"});
    const uint16_t port = portOf(sim.readLine(5000));
    ASSERT_NE(port, 0);
    Client client;
    ASSERT_TRUE(client.connectTo(port));
    ASSERT_TRUE(client.send(wire::kScanRequest)); // stalls
    EXPECT_TRUE(client.read(1, 200).bytes.empty());
    ::kill(sim.pid, SIGINT);
    EXPECT_EQ(sim.exitCode(3000), 0);
}

TEST(SimProgram, FaultFromTheCommandLine)
{
    Program sim({"--fault", "error-status", "--fault-every", "2"});
    const uint16_t port = portOf(sim.readLine(5000));
    ASSERT_NE(port, 0);
    Client client;
    ASSERT_TRUE(client.connectTo(port));
    EXPECT_EQ(scanOnce(client).status, wire::DecodeStatus::Ok);
    const wire::DecodeResult second = scanOnce(client);
    EXPECT_EQ(second.status, wire::DecodeStatus::DeviceError);
    EXPECT_EQ(second.deviceStatus, "50");
    ::kill(sim.pid, SIGTERM);
    EXPECT_EQ(sim.exitCode(3000), 0);
}

TEST(SimProgram, BadUsage)
{
    const std::vector<std::vector<std::string>> bad = {
            {"--fault", "explode"}, {"--port", "70000"}, {"--port"},        {"--fault-every", "0"},
            {"--frobnicate"},       {"--seed", "-1"},    {"--fov", "400"}, {"--verbose=1"},
    };
    for (const auto &args : bad) {
        Program sim(args);
        EXPECT_EQ(sim.exitCode(5000), 2) << args[0];
    }
    Program help({"--help"});
    EXPECT_EQ(help.readLine(5000).rfind("usage: rangefinder-sim", 0), 0u);
    EXPECT_EQ(help.exitCode(5000), 0);
}

TEST(SimProgram, CannotBind)
{
    Program first({});
    const uint16_t port = portOf(first.readLine(5000));
    ASSERT_NE(port, 0);
    Program second({"--port", std::to_string(port)});
    EXPECT_EQ(second.exitCode(5000), 1);
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(first.exitCode(3000), 0);
}

} // namespace
