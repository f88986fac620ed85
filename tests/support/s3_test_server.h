#pragma once

#include "common/utils/process_utils.h"
#include "tests/support/scoped_environment.h"

#include <memory>
#include <string>
#include <vector>

namespace quillon::test {

// An S3 server (moto) on a free loopback port, started with the object and
// stopped by its process id. While it lives, the environment lets rclone
// reach it two ways: the named remote "QS3" and, through an HTTP proxy
// setting that sends the virtual-host requests of the fixed AWS provider to
// the server, "s3://BUCKET/..." paths.
class S3TestServer {
public:
    static constexpr const char* REMOTE_NAME = "QS3";

    S3TestServer();
    ~S3TestServer();
    S3TestServer(const S3TestServer&) = delete;
    S3TestServer& operator=(const S3TestServer&) = delete;

    int port() const { return serverPort; }
    // Runs the machine's rclone with the server's environment; throws on failure.
    void rclone(const std::vector<std::string>& args) const;
    void createBucket(const std::string& bucket) const;

private:
    int serverPort = 0;
    std::unique_ptr<lumora::ChildProcess> server;
    ScopedEnvironment environment;
};

} // namespace quillon::test
