/*
 * Exercises the shared HttpSession against a local test server, each test with its own server. get
 * returns the head and the whole body, while send streams body chunks into a callback and returns
 * only the head. HTTP error statuses such as 404 and 500 come back as ordinary responses. Refused
 * connections, bad URLs, cancellation through a stop token and a missed deadline all surface as
 * NetworkError, and cancelled() tells cancellation apart. An exception thrown by the body callback
 * ends the transfer and reaches the caller unchanged.
 */
#include "basalt/download/http_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "testkit/http_server.h"
#include "testkit/wait.h"

namespace {

using basalt::HttpRequest;
using basalt::HttpResponseHead;
using basalt::HttpSession;
using basalt::NetworkError;
using testkit::HttpServer;
using testkit::Reply;

// 100,000 bytes of which only the first 1,000 come before a 60-second stall.
Reply stallingAnswer() {
  Reply reply = Reply::bytes(std::string(100000, 'x'));
  // The stall starts after the head and some body have arrived, so a test that finishes quickly
  // must have broken off a transfer already under way.
  reply.stallAfter = 1000;
  reply.stall = std::chrono::seconds(60);
  return reply;
}

TEST(HttpSession, GetReturnsStatusHeadersAndBodyWithoutThrowingForHttpErrors) {
  HttpServer server;
  Reply xml = Reply::bytes("<?xml version=\"1.0\"?><config/>", "application/xml");
  xml.headers = {{"X-Config-Version", "7"}};
  server.serve("/config.xml", xml);
  server.serve("/empty", Reply::withStatus(204));
  server.serve("/broken", Reply::withStatus(500, "oops"));

  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  // The missing path and the 500 show that error statuses do not throw and that an error
  // response's own body, "oops", is still delivered.
  for (const Case& c : {Case{"/config.xml", 200, "<?xml version=\"1.0\"?><config/>"}, Case{"/empty", 204, ""},
                        Case{"/broken", 500, "oops"}, Case{"/missing", 404, ""}}) {
    SCOPED_TRACE(c.path);
    auto response = HttpSession::shared().get(server.url(c.path));
    EXPECT_EQ(response.head.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
  auto response = HttpSession::shared().get(server.url("/config.xml"));
  // 30 is the byte length of the XML body above.
  EXPECT_EQ(response.head.contentLength, 30);
  // The header was served as "X-Config-Version" and is found in lower case, so lookup ignores
  // case; an absent header gives nullopt rather than an empty string.
  EXPECT_EQ(response.head.header("x-config-version"), "7");
  EXPECT_EQ(response.head.header("Content-Type"), "application/xml");
  EXPECT_EQ(response.head.header("X-Absent"), std::nullopt);
}

TEST(HttpSession, HeadAnnouncesTheLengthAndDeliversNoBody) {
  HttpServer server;
  server.serve("/file", Reply::bytes(std::string(1000, 'x')));
  bool bodySeen = false;
  // For HEAD the sink must never run, even though the server announces a 1,000-byte body.
  HttpResponseHead head =
      HttpSession::shared().send(HttpRequest{.url = server.url("/file"), .method = "HEAD"},
                                 [&](const HttpResponseHead&, std::string_view) { bodySeen = true; });
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentLength, 1000);
  EXPECT_EQ(head.header("Accept-Ranges"), "bytes");
  EXPECT_FALSE(bodySeen);
  // Exactly one HEAD request was logged: the session neither retried nor fell back to GET.
  EXPECT_EQ(server.requests("/file", "HEAD").size(), 1u);
}

TEST(HttpSession, FollowsRedirectsAndReportsTheFinalResponseOnly) {
  HttpServer server;
  Reply moved = Reply::withStatus(302);
  moved.headers = {{"Location", "/new"}, {"X-Step", "old"}};
  server.serve("/old", moved);
  Reply target = Reply::bytes("final");
  target.headers = {{"X-Step", "new"}};
  server.serve("/new", target);

  auto response = HttpSession::shared().get(server.url("/old"));
  EXPECT_EQ(response.head.status, 200);
  EXPECT_EQ(response.body, "final");
  // Both replies carry X-Step, and only "new" is seen, so the redirect's headers are not merged
  // into the result.
  EXPECT_EQ(response.head.header("X-Step"), "new");
}

TEST(HttpSession, SendsTheRequestHeadersAndTheUserAgent) {
  HttpServer server;
  server.serve("/file", Reply::bytes("0123456789"));
  std::string body;
  HttpResponseHead head =
      HttpSession::shared().send(HttpRequest{.url = server.url("/file"), .headers = {{"Range", "bytes=2-4"}}},
                                 [&](const HttpResponseHead&, std::string_view chunk) { body.append(chunk); });
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(body, "234");
  auto logged = server.requests("/file");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].range, "bytes=2-4");
  bool agentSent = false;
  for (const auto& [name, value] : logged[0].headers) {
    // rfind with position 0 is a prefix test against the expected agent name; with several
    // User-Agent headers the last one decides.
    if (name == "User-Agent") agentSent = value.rfind("Treadbox/", 0) == 0;
  }
  EXPECT_TRUE(agentSent);
}

TEST(HttpSession, TransportFailuresAreNetworkErrors) {
  std::string refusedUrl;
  {
    // The server is destroyed at the end of this block, so its port refuses connections while its
    // URL stays well formed.
    HttpServer gone;
    refusedUrl = gone.url("/file");
  }
  // A refused connection, an unsupported scheme and an unparsable URL must all give a
  // non-cancelled NetworkError whose message begins with the same fixed prefix.
  for (const std::string& url : {refusedUrl, std::string("ftp://127.0.0.1/file"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    try {
      HttpSession::shared().get(url);
      ADD_FAILURE() << "no error";
    } catch (const NetworkError& error) {
      EXPECT_FALSE(error.cancelled());
      EXPECT_EQ(std::string(error.what()).rfind("Сетевая ошибка при обращении к ", 0), 0u) << error.what();
    }
  }
}

TEST(HttpSession, AStopRequestAbortsAStalledTransferAtOnce) {
  HttpServer server;
  server.serve("/stalled", stallingAnswer());
  Reply late = Reply::bytes("late");
  late.delay = std::chrono::seconds(60);
  server.serve("/late", late);

  // "/stalled" breaks off mid-body and "/late" holds back its whole reply, so cancellation is
  // checked on both sides of the head.
  for (const char* path : {"/stalled", "/late"}) {
    SCOPED_TRACE(path);
    std::stop_source stop;
    // The canceller waits until the server has logged the request, then 100 ms more, so the stop
    // lands while get is blocked. The jthread is joined when it leaves scope at the end of each
    // iteration.
    std::jthread canceller([&] {
      testkit::waitUntil([&] { return !server.requests(path).empty(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    try {
      HttpSession::shared().get(server.url(path), stop.get_token());
      ADD_FAILURE() << "no error";
    } catch (const NetworkError& error) {
      EXPECT_TRUE(error.cancelled());
      // A cancellation carries its own fixed message, without the network-error prefix.
      EXPECT_STREQ(error.what(), "Загрузка отменена");
    }
    // Far below the server's 60 s pause: the wait was interrupted.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}

TEST(HttpSession, ADeadlineEndsAnExchangeThatKeepsTheConnectionAlive) {
  HttpServer server;
  server.serve("/stalled", stallingAnswer());

  auto started = std::chrono::steady_clock::now();
  try {
    // The fourth argument is a 1-second deadline for the whole exchange; the stalled server keeps
    // the connection open, so only the deadline can end it.
    HttpSession::shared().get(server.url("/stalled"), {}, std::nullopt, std::chrono::seconds(1));
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& error) {
    EXPECT_FALSE(error.cancelled());
    // The message names only the host, not the full URL, and states the deadline in seconds.
    EXPECT_EQ(std::string(error.what()), "Сетевая ошибка при обращении к 127.0.0.1: сервер не ответил за 1 с");
  }
  // Far below both the server's pause and the session's idle time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(HttpSession, AnExceptionFromTheSinkAbortsTheTransferAndIsRethrown) {
  HttpServer server;
  // 8 << 20 is 8,388,608 bytes, far more than one chunk, so the sink's first throw comes well
  // before the end.
  server.serve("/big", Reply::bytes(std::string(8 << 20, 'x')));
  size_t received = 0;
  auto sink = [&](const HttpResponseHead& head, std::string_view chunk) {
    EXPECT_EQ(head.status, 200);
    received += chunk.size();
    throw std::length_error("enough");
  };
  // The sink's own exception type propagates; it is not wrapped in NetworkError.
  EXPECT_THROW(HttpSession::shared().send(HttpRequest{.url = server.url("/big")}, sink), std::length_error);
  // Fewer bytes than the whole body were counted, so the transfer stopped at the throw.
  EXPECT_LT(received, size_t{8 << 20});
}

}  // namespace
