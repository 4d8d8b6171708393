// The HTTP layer of morvane-server seen from raw sockets: what it answers to requests a
// browser or a reader would not send, and how it treats clients that stall.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "common/loopback_socket.hpp"
#include "common/server_harness.hpp"
#include "platform/core/log.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Socket;
using tools_test::ServerHarness;

const std::filesystem::path kFixture = std::filesystem::path(MORVANE_FIXTURES_DIR) / "server";

std::string Status(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

std::string Header(const std::string& answer, const std::string& name) {
    const auto head = answer.substr(0, answer.find("\r\n\r\n"));
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string Body(const std::string& answer) {
    const auto split = answer.find("\r\n\r\n");
    return split == std::string::npos ? "" : answer.substr(split + 4);
}

std::string Get(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + headers + "\r\n";
}

TEST(HttpServerTest, MethodsOtherThanGetHeadPostAnswer405WithoutReadingTheBody) {
    ServerHarness server(kFixture);
    for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "PROPFIND"}) {
        // The declared body never comes: the answer must not wait for it.
        const auto answer = server.Exchange(std::string(method) +
                                                " /api/v1/events/ HTTP/1.1\r\nHost: a\r\n"
                                                "Content-Length: 100000\r\n\r\n",
                                            2s);
        EXPECT_EQ(Status(answer), "HTTP/1.1 405 Method Not Allowed") << method;
        EXPECT_EQ(Header(answer, "Allow"), "GET, HEAD, POST") << method;
        EXPECT_EQ(Body(answer), R"({"error":"method not allowed"})") << method;
    }
}

TEST(HttpServerTest, OversizedHeadersAnswer431AndOversizedBodies413) {
    ServerHarness server(kFixture);
    const std::string form =
        "POST /api/v1/events/ HTTP/1.1\r\nHost: a\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        const char* what;
        std::string request;
        std::string status, error;
    };
    const std::vector<Case> cases = {
        {"9 KiB cookie", Get("/api/v1/series/7/", "Cookie: " + std::string(9000, 'c') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large",
         R"({"error":"request header is larger than 8192 bytes"})"},
        {"9 KiB target", Get("/api/v1/series/7/?" + std::string(9000, 'q')),
         "HTTP/1.1 431 Request Header Fields Too Large",
         R"({"error":"request header is larger than 8192 bytes"})"},
        // Refused on its Content-Length, before any of the body is sent.
        {"declared 1 MB body", form + "Content-Length: 1000000\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large",
         R"({"error":"request body is larger than 65536 bytes"})"},
        // Sent in full at once: the answer must still arrive, not a reset connection.
        {"1 MB body sent", form + "Content-Length: 1000000\r\n\r\n" + std::string(1000000, 'a'),
         "HTTP/1.1 413 Payload Too Large",
         R"({"error":"request body is larger than 65536 bytes"})"},
        {"chunked body past the cap",
         form + "Transfer-Encoding: chunked\r\n\r\n10000\r\n" + std::string(0x10000, 'a') +
             "\r\n10\r\n" + std::string(16, 'a') + "\r\n0\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large",
         R"({"error":"request body is larger than 65536 bytes"})"},
        {"not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request",
         R"({"error":"malformed request"})"},
    };
    for (const auto& c : cases) {
        const auto answer = server.Exchange(c.request, 2s);
        EXPECT_EQ(Status(answer), c.status) << c.what;
        EXPECT_EQ(Body(answer), c.error) << c.what;
    }
    // A client that sends Expect: 100-continue (curl, for larger forms) gets it, then 201.
    const std::string body = "user_pseudo_id=a&name=open_lobby&value=%7B%7D";
    Socket socket(server.Port());
    ASSERT_TRUE(socket.Send(form + "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n"));
    ASSERT_TRUE(socket.ReceivedWithin("HTTP/1.1 100 Continue\r\n\r\n", 2s));
    ASSERT_TRUE(socket.Send(body));
    ASSERT_TRUE(socket.ClosedWithin(2s));
    EXPECT_EQ(socket.Received().rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created", 0), 0u)
        << socket.Received();
}

TEST(HttpServerTest, OneRangeAnswers206AndSeveralRangesTheWholeFile) {
    ServerHarness server(kFixture);
    std::ofstream(server.Content() / "digits.bin", std::ios::binary) << "0123456789";
    const auto whole = server.Exchange(Get("/content/digits.bin"));
    ASSERT_EQ(Status(whole), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(whole, "Accept-Ranges"), "bytes");
    const auto tag = Header(whole, "ETag");

    struct Case {
        std::string headers;
        std::string status, contentRange, body;
    };
    const std::string ok = "HTTP/1.1 200 OK", partial = "HTTP/1.1 206 Partial Content";
    std::string manyRanges = "Range: bytes=0-0";
    for (int i = 1; i < 60; ++i) manyRanges.append(",").append(std::to_string(i % 10)).append("-9");
    const std::vector<Case> cases = {
        {"Range: bytes=0-3", partial, "bytes 0-3/10", "0123"},
        {"Range: bytes=7-", partial, "bytes 7-9/10", "789"},
        {"Range: bytes=-2", partial, "bytes 8-9/10", "89"},
        {"Range: bytes=5-100", partial, "bytes 5-9/10", "56789"},
        {"Range: bytes=-100", partial, "bytes 0-9/10", "0123456789"},
        {"Range: bytes=9-9", partial, "bytes 9-9/10", "9"},
        {"Range: bytes=10-", "HTTP/1.1 416 Range Not Satisfiable", "bytes */10",
         R"({"error":"range not satisfiable"})"},
        // Several ranges, or a range we do not understand: the whole file.
        {"Range: bytes=0-1,4-5", ok, "", "0123456789"},
        {manyRanges, ok, "", "0123456789"},
        {"Range: bytes=3-1", ok, "", "0123456789"},
        {"Range: bytes=x-2", ok, "", "0123456789"},
        {"Range: items=0-1", ok, "", "0123456789"},
        // A range of a file that changed since the client's copy: the whole new file.
        {"Range: bytes=0-3\r\nIf-Range: \"other\"", ok, "", "0123456789"},
        {"Range: bytes=0-3\r\nIf-Range: " + tag, partial, "bytes 0-3/10", "0123"},
    };
    for (const auto& c : cases) {
        const auto answer = server.Exchange(Get("/content/digits.bin", c.headers + "\r\n"));
        EXPECT_EQ(Status(answer), c.status) << c.headers;
        EXPECT_EQ(Header(answer, "Content-Range"), c.contentRange) << c.headers;
        EXPECT_EQ(Body(answer), c.body) << c.headers;
        EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(c.body.size())) << c.headers;
    }
}

TEST(HttpServerTest, HeadAnswersTheHeadersOfGetWithoutTheBodyOnAKeptConnection) {
    ServerHarness server(kFixture);
    for (const char* target : {"/api/v1/series/7/?lang=en", "/content/series/7/pictures/banner.png",
                               "/api/v1/series/8/"}) {
        const auto get = server.Exchange(Get(target));
        // HEAD then GET on one connection: the HEAD answer carries no body to confuse the next.
        const auto both = server.Exchange(std::string("HEAD ") + target +
                                          " HTTP/1.1\r\nHost: a\r\n\r\n" + Get(target));
        const auto split = both.find("HTTP/1.1", 1);
        ASSERT_NE(split, std::string::npos) << target << ": " << both;
        const auto head = both.substr(0, split);
        EXPECT_EQ(Status(head), Status(get)) << target;
        EXPECT_EQ(Header(head, "Content-Length"), std::to_string(Body(get).size())) << target;
        EXPECT_EQ(Body(head), "") << target;
        EXPECT_EQ(both.substr(split), get) << target;
    }
}

// A CR/LF decoded from a request path went into the log as is and forged a line of its own.
TEST(HttpServerTest, ControlCharactersInRequestPathsCannotForgeLogLines) {
    platform::LogCapture log;
    ServerHarness server(kFixture);
    server.RawGet("/content/a%0D%0A[error]%20forged%1B[31m%01?x=%0A");
    server.RawGet("/api/v1/series/7/%0A[info]%20forged");
    // A refused event's reason quotes the form, which may hold any bytes.
    server.Exchange(
        "POST /api/v1/events/ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 27\r\n\r\n"
        "x%0D%0A%5Berror%5D+forged=1");
    bool sawEscaped = false;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find_first_of("\r\n\x1b\x01"), std::string::npos) << line.text;
        EXPECT_NE(line.text.rfind("[", 0), 0u) << line.text;
        sawEscaped |=
            line.text.find("/content/a\\x0d\\x0a[error] forged\\x1b[31m") != std::string::npos;
    }
    EXPECT_TRUE(sawEscaped);
}

// A token put in the query string was written to the request log with the rest of the query.
TEST(HttpServerTest, ATokenInTheQueryStringIsNotWrittenToTheLog) {
    platform::LogCapture log;
    ServerHarness server(kFixture);
    struct Case {
        const char* target;
        const char* logged;
    } cases[] = {
        {"/dashboard/?token=s3cret-1&lang=en", "GET /dashboard/?token=-&lang=en -> 404"},
        {"/api/v1/series/7/?lang=en&Access_Token=s3cret-2", "?lang=en&Access_Token=- -> 200"},
        {"/api/v1/series/7/?%74oken=s3cret-3&api_key=s3cret-4&x", "?%74oken=-&api_key=-&x -> 200"},
        {"/api/v1/series/7/?password=s3cret-5&&secret", "?password=-&&secret -> 200"},
    };
    for (const auto& c : cases) server.RawGet(c.target);
    for (const auto& c : cases) EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
    }
}

TEST(HttpServerTest, StalledClientsAreClosedAfterTheirTimeoutWhileOthersAreServed) {
    server::HttpLimits limits;
    limits.idleTimeout = 300ms;
    limits.headerTimeout = 300ms;
    limits.bodyTimeout = 300ms;
    ServerHarness server(kFixture, {.limits = limits});
    Socket idle(server.Port());
    Socket halfHeader(server.Port());
    ASSERT_TRUE(halfHeader.Send("GET /api/v1/series/7/ HTTP/1.1\r\nHost:"));
    Socket halfBody(server.Port());
    ASSERT_TRUE(
        halfBody.Send("POST /api/v1/events/ HTTP/1.1\r\nHost: a\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 50\r\n\r\nuser_pseudo_id="));
    EXPECT_EQ(server.RawGet("/api/v1/series/7/").first, 200);
    // Stalled clients get no answer: they are simply closed.
    for (Socket* socket : {&idle, &halfHeader, &halfBody}) {
        EXPECT_TRUE(socket->ClosedWithin(3s));
        EXPECT_EQ(socket->Received(), "");
    }
    // A client that sends a byte at a time within the header timeout is not a stalled one.
    Socket slow(server.Port());
    for (char c : Get("/api/v1/series/8/")) {
        ASSERT_TRUE(slow.Send(std::string(1, c)));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(slow.ClosedWithin(3s));
    EXPECT_EQ(Status(slow.Received()), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(server.Events().Count(), 0);
}

TEST(HttpServerTest, StopEndsWithinASecondWhateverTheClientsDo) {
    ServerHarness server(kFixture);
    // A large file a client asks for and never reads, idle and half-sent requests.
    {
        std::ofstream file(server.Content() / "large.bin", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) file << block;
    }
    std::vector<std::unique_ptr<Socket>> clients;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<Socket>(server.Port()));
        if (i % 3 == 1) clients.back()->Send("GET /api/v1/series/7/ HTTP/1.1\r\nHo");
        if (i % 3 == 2) clients.back()->Send(Get("/content/large.bin"));
    }
    // The server is busy with every kind: the large file's answer has begun.
    for (int i = 2; i < 50; i += 3) ASSERT_TRUE(clients[i]->ReceivedWithin("HTTP/1.1 200", 2s));
    const auto took = server.Stop();
    EXPECT_LT(took, 1000ms);
}

}  // namespace
