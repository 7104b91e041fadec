// Keep-alive HTTP/1.1 load for the scripts of bench/web: n connections to 127.0.0.1 spread over
// a few threads, each with one GET in flight at a time, like wrk. Unlike wrk's figures, the rate
// and the latencies are those of the answers to requests sent in the window after the ramp
// (while the accept loop is still taking connections a request can wait in the listen queue),
// every one of them counted. Prints one line; fails on an answer that is not 200 or a socket
// error.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SConnection
{
    int fd = -1;
    std::string in;
    double sentAt = 0;
};

struct SThreadFigures
{
    std::vector<unsigned> latencyUs;
    long notOk = 0;
    long errors = 0;
};

// The length of a complete answer at the front of the text, or 0 while it is incomplete.
size_t AnswerLength(const std::string& text)
{
    const size_t head = text.find("\r\n\r\n");
    if (head == std::string::npos)
        return 0;
    size_t body = 0;
    for (size_t at = 0; at < head;)
    {
        size_t end = std::min(text.find("\r\n", at), head);
        if (end - at > 15 && strncasecmp(text.data() + at, "content-length:", 15) == 0)
            body = std::strtoul(text.data() + at + 15, nullptr, 10);
        at = end + 2;
    }
    return text.size() >= head + 4 + body ? head + 4 + body : 0;
}

void Drive(int port, const std::string& request, int connections, double from, double to, SThreadFigures& out)
{
    const int poller = epoll_create1(0);
    std::vector<SConnection> links(static_cast<size_t>(connections));
    auto send = [&](SConnection& c) {
        c.sentAt = Now();
        if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            ++out.errors;
    };
    for (int i = 0; i < connections; ++i)
    {
        SConnection& c = links[size_t(i)];
        c.fd = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        {
            ++out.errors;
            continue;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = unsigned(i);
        epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &event);
        send(c);
    }
    std::vector<char> buffer(65536);
    epoll_event ready[256];
    while (Now() < to)
    {
        const int n = epoll_wait(poller, ready, 256, 100);
        for (int k = 0; k < n; ++k)
        {
            SConnection& c = links[ready[k].data.u32];
            const ssize_t got = recv(c.fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
            {
                ++out.errors;
                epoll_ctl(poller, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            c.in.append(buffer.data(), size_t(got));
            while (const size_t length = AnswerLength(c.in))
            {
                const double at = Now();
                if (c.in.compare(0, 12, "HTTP/1.1 200") != 0)
                    ++out.notOk;
                if (c.sentAt >= from && at < to)
                    out.latencyUs.push_back(unsigned((at - c.sentAt) * 1e6));
                c.in.erase(0, length);
                send(c);
            }
        }
    }
    for (SConnection& c : links)
        if (c.fd >= 0)
            close(c.fd);
    close(poller);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf(stderr, "usage: %s port path connections seconds ramp-seconds [threads]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string path = argv[2];
    const int connections = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const double ramp = std::atof(argv[5]);
    const int threads = argc > 6 ? std::max(1, std::atoi(argv[6])) : 2;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    const double from = Now() + ramp;
    const double to = from + seconds;
    std::vector<SThreadFigures> figures(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back(Drive, port, std::cref(request), connections / threads + (t < connections % threads),
                             from, to, std::ref(figures[size_t(t)]));
    for (std::thread& t : running)
        t.join();
    std::vector<unsigned> all;
    long notOk = 0;
    long errors = 0;
    for (const SThreadFigures& f : figures)
    {
        all.insert(all.end(), f.latencyUs.begin(), f.latencyUs.end());
        notOk += f.notOk;
        errors += f.errors;
    }
    if (all.empty())
    {
        std::printf("no answers in the window\n");
        return 1;
    }
    std::sort(all.begin(), all.end());
    const size_t n = all.size();
    std::printf("rate=%.0f p50=%.2fms p99=%.2fms max=%.2fms not200=%ld errors=%ld\n", double(n) / seconds,
                all[n / 2] / 1e3, all[size_t(double(n) * 0.99)] / 1e3, all[n - 1] / 1e3, notOk, errors);
    return notOk || errors ? 1 : 0;
}
