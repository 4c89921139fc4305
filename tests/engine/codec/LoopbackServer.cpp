#include "tests/engine/codec/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

LoopbackServer::LoopbackServer()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        pipe2(m_wakeFds, O_CLOEXEC) != 0) {
        close(fd);
        return;
    }
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!write(m_wakeFds[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_listenFd, m_wakeFds[0], m_wakeFds[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

bool LoopbackServer::hasPendingConnection() const
{
    pollfd entry{m_listenFd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

void LoopbackServer::serve(std::string payload)
{
    if (!isListening() || m_thread.joinable())
        return;
    m_payload = std::move(payload);
    m_thread = std::thread([this] { run(); });
}

void LoopbackServer::run()
{
    struct Client
    {
        int fd;
        std::size_t sent;
    };
    std::vector<Client> clients;
    for (;;) {
        // Non-blocking sends under poll: a client that stops reading must
        // never keep the destructor from joining.
        std::vector<pollfd> entries = {{m_wakeFds[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const Client &client : clients)
            entries.push_back({client.fd, static_cast<short>(client.sent < m_payload.size() ? POLLOUT : 0), 0});
        if (poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR)
            break;
        if (entries[0].revents & POLLIN)
            break;
        if (entries[1].revents & POLLIN) {
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, 0});
        }
        for (std::size_t i = 0; i + 2 < entries.size(); ++i) {
            Client &client = clients[i];
            if (!(entries[i + 2].revents & POLLOUT))
                continue;
            const ssize_t written = send(client.fd, m_payload.data() + client.sent,
                                         m_payload.size() - client.sent, MSG_NOSIGNAL);
            if (written > 0)
                client.sent += static_cast<std::size_t>(written);
            else if (written < 0 && errno != EAGAIN && errno != EINTR)
                client.sent = m_payload.size(); // the peer went away; nothing more to send
        }
    }
    for (const Client &client : clients)
        close(client.fd);
}
