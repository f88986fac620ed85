/*
 * Runs a moto server as a child process on loopback and drives it through the rclone command. The
 * constructor picks a port, points the environment at it, starts the server and returns once a
 * connection succeeds, so buckets can be created right away. Both the server and the rclone calls
 * depend on the variables that are set first.
 */
#include "tests/support/s3_test_server.h"

#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quillon::test {

namespace {

constexpr int STARTUP_TIMEOUT_SECONDS = 60;
// Host name of the S3 endpoint for "s3://" paths; it is never resolved, the
// proxy setting hands every request to the test server.
constexpr const char* VIRTUAL_ENDPOINT = "http://s3.quillon.test";

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back; the
// socket is closed before returning so that the server can bind that port.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Only tests that something listens on the port: the connection is closed without sending a
// request.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

} // namespace

// If this throws, the members already built are destroyed, which also restores the variables set
// so far.
S3TestServer::S3TestServer() : serverPort(freeLoopbackPort()) {
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(serverPort);
    // Gives "RCLONE_CONFIG_QS3_"; with "TYPE" and the other suffixes, rclone reads a remote from
    // such variables without a config file.
    const std::string prefix = std::string("RCLONE_CONFIG_") + REMOTE_NAME + "_";
    environment.set("AWS_ACCESS_KEY_ID", "testing");
    environment.set("AWS_SECRET_ACCESS_KEY", "testing");
    environment.set("AWS_REGION", "us-east-1");
    environment.set("AWS_CA_BUNDLE", std::nullopt); // rclone's S3 client fails with it set
    // An empty configuration keeps the user's own remotes out of the tests.
    environment.set("RCLONE_CONFIG", "/dev/null");
    environment.set("RCLONE_RETRIES", "1");
    environment.set("RCLONE_LOW_LEVEL_RETRIES", "1");
    environment.set(prefix + "TYPE", "s3");
    environment.set(prefix + "PROVIDER", "Other");
    // Makes the named remote take its credentials from the AWS variables above.
    environment.set(prefix + "ENV_AUTH", "true");
    environment.set(prefix + "ENDPOINT", endpoint);
    environment.set("RCLONE_S3_ENDPOINT", VIRTUAL_ENDPOINT);
    // Both spellings are set because programs differ in which one they read.
    environment.set("HTTP_PROXY", endpoint);
    environment.set("http_proxy", endpoint);
    environment.set("NO_PROXY", "127.0.0.1");

    // The script lies beside the interpreter: /venv/bin/python gives /venv/bin/moto_server.
    const std::filesystem::path motoServer = std::filesystem::path(venvPython()).parent_path() / "moto_server";
    lumora::ProcessOptions options;
    options.output = lumora::ChildOutput::Discard;
    options.discardStderr = true;
    server = std::make_unique<lumora::ChildProcess>(
        std::vector<std::string>{motoServer.string(), "-H", "127.0.0.1", "-p", std::to_string(serverPort)}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(STARTUP_TIMEOUT_SECONDS);
    while (!accepts(serverPort)) {
        // Checking the child as well ends the wait early instead of after the full 60 seconds.
        if (server->poll() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the S3 test server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The ChildProcess destructor stops the server by its process id.
S3TestServer::~S3TestServer() = default;

// args must not be empty, since the failure message reads its first element.
void S3TestServer::rclone(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"rclone", "-q"};
    command.insert(command.end(), args.begin(), args.end());
    lumora::ProcessOptions options;
    options.output = lumora::ChildOutput::Capture;
    // Puts rclone's error text into the output that the exception quotes.
    options.mergeStderr = true;
    const lumora::ProcessResult result = lumora::runProcess(command, options);
    if (!result.success()) {
        throw std::runtime_error("rclone " + args.front() + " failed: " + result.output);
    }
}

void S3TestServer::createBucket(const std::string& bucket) const {
    // The bucket "data" becomes the rclone path "QS3:data".
    rclone({"mkdir", std::string(REMOTE_NAME) + ":" + bucket});
}

} // namespace quillon::test
