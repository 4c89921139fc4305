#pragma once

#include <atomic>
#include <string>
#include <thread>

// A TCP listener on 127.0.0.1 (a free port) for network-input tests.
//
// Until serve() is called nobody accepts, so hasPendingConnection() tells
// whether anything tried to connect. After serve(payload) every connection
// receives `payload` and then nothing more: the connection stays open, as a
// stalled sender's would, until the server is destroyed.
class LoopbackServer
{
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    bool isListening() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    // Only meaningful before serve(): a connection waits in the queue.
    bool hasPendingConnection() const;

    void serve(std::string payload);

private:
    void run();

    int m_listenFd = -1;
    int m_port = 0;
    int m_wakeFds[2] = {-1, -1};
    std::string m_payload;
    std::thread m_thread;
};
