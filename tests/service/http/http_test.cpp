/*
 * Runs the program's HTTP calls against servers on loopback: an httplib server on its own thread
 * for normal, redirect and error replies, a raw-socket server that cuts a body short, and ports
 * where nobody answers. HttpGetText must return the body with every CR and LF removed, follow
 * redirects only within HTTP and not endlessly, and throw HttpError on failure. HttpPostForm must
 * return false on failure with the response untouched, not follow redirects, and cut its answer at
 * the first zero byte. WriteToMemory and a cancel flag are checked on their own.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "service/http.h"

namespace {

using namespace std::string_literals;

// "\r\n", "\n\r", runs of breaks, breaks at both ends and long runs without any.
const std::string& BrokenBody() {
  // Built once on first use and shared by the server and the test, so both see the same bytes.
  static const std::string body = [] {
    const std::string pieces[] = {"\r\n",     "\n\r", "\r",     "\n",
                                  "\r\r\n\n", "x",    "A|B|C,", std::string(300, 'y')};
    std::string text = "\r\n";
    unsigned next = 1;
    while (text.size() < 200000) {
      // A fixed-seed linear congruential step makes the body identical on every run. For example,
      // the first step gives 1103527590, whose bits from 16 up are 16838, and 16838 % 8 is 6, so
      // the body begins "\r\nA|B|C,".
      next = next * 1103515245u + 12345u;
      text += pieces[(next >> 16) % std::size(pieces)];
    }
    return text + "\n";
  }();
  return body;
}

// A real HTTP server on a free loopback port, answering each path with a fixed body.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.Get("/crlf", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("a\r\nb\r\n", "text/plain");
    });
    server_.Get("/cr", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("a\rb", "text/plain");
    });
    server_.Get("/nolf", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("first\nlast line", "text/plain");
    });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("", "text/plain");
    });
    // Breaks of every kind and in every arrangement, streamed in blocks of odd sizes so that
    // breaks fall on the edges of what libcurl hands over.
    server_.Get("/breaks", [](const httplib::Request&, httplib::Response& r) {
      // The provider receives the offset already sent. Blocks alternate by offset: 7 bytes at 0,
      // then 4093 at 7, 4093 at 4100, 7 at 8193. Breaks therefore land on chunk edges, and a
      // failed write ends the response.
      r.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        const std::string& body = BrokenBody();
        // Once the whole body is sent, done() closes the chunked response.
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        const size_t block = offset % 3 == 0 ? 7 : 4093;
        return sink.write(body.data() + offset, std::min(block, body.size() - offset));
      });
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("not\r\nhere", "text/plain");
    });
    // Redirects: to the list, in a circle, and away from HTTP.
    const auto redirect = [this](const std::string& from, const std::string& to) {
      server_.Get(from, [to](const httplib::Request&, httplib::Response& r) {
        r.set_redirect(to, 302);
        r.set_content("<html>moved</html>", "text/html");
      });
    };
    redirect("/moved", "/crlf");
    redirect("/twice", "/moved");
    redirect("/circle", "/circle");
    redirect("/to-file", "file:///etc/hostname");
    // POST /moved points to /echo, which records what it receives; PostDoesNotFollowARedirect
    // relies on lastBody_ staying empty.
    server_.Post("/moved", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("/echo", 302);
      r.set_content("moved", "text/plain");
    });
    server_.Get("/agent", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("User-Agent"), "text/plain");
    });
    // The body and content type are stored on the server thread and read by the test after the
    // call has returned.
    server_.Post("/echo", [this](const httplib::Request& q, httplib::Response& r) {
      lastBody_ = q.body;
      lastType_ = q.get_header_value("Content-Type");
      r.set_content("got:" + q.body, "text/plain");
    });
    server_.Post("/zero", [](const httplib::Request&, httplib::Response& r) {
      // The string literal with s keeps the embedded zero byte, which a plain char array would end
      // at.
      r.set_content("before\0after"s, "text/plain");
    });
    server_.Post("/error", [](const httplib::Request&, httplib::Response& r) {
      r.status = 500;
      r.set_content("server broke", "text/plain");
    });
    server_.Post("/empty", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("", "text/plain");
    });
    // Binding here makes Url valid as soon as the constructor returns, while serving runs on its
    // own thread until stop.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    // stop ends listen_after_bind, so the join below returns.
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string lastBody_, lastType_;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback port with nobody listening: bound and closed again.
std::string UnreachableUrl() {
  // Binding to port 0 picks a free port, which getsockname reads back; the socket is then closed,
  // so a connection to that port finds no listener.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
}

// A one-shot server that promises a longer body than it sends, then hangs up.
class TruncatingServer {
 public:
  // Serves one connection: it reads with a single recv, announces 100 bytes of body, sends 12 and
  // closes.
  TruncatingServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 1);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      [[maybe_unused]] const ssize_t got = recv(client, request, sizeof request, 0);
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nA|B|C|D|E|F,";
      [[maybe_unused]] const ssize_t sent = send(client, answer.data(), answer.size(), 0);
      close(client);
    });
  }
  ~TruncatingServer() {
    // shutdown makes a blocked accept return if no client ever came, so the join cannot hang.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/ServerList.txt";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpFailure, BodyCutShortIsAnErrorNotAPartialText) {
  TruncatingServer server;
  // The 12 bytes that did arrive must not be returned as the text.
  EXPECT_THROW(HttpGetText(server.Url()), HttpError);
}

class Http : public ::testing::Test {
 protected:
  LoopbackServer server_;
};

TEST_F(Http, GetRemovesEveryCarriageReturnAndLineFeed) {
  EXPECT_EQ(HttpGetText(server_.Url("/crlf")), "ab");
  EXPECT_EQ(HttpGetText(server_.Url("/cr")), "ab");
  EXPECT_EQ(HttpGetText(server_.Url("/nolf")), "firstlast line");
  EXPECT_EQ(HttpGetText(server_.Url("/empty")), "");
}

TEST_F(Http, GetRemovesBreaksWhereverTheyFallInALongBody) {
  std::string expected = BrokenBody();
  // The expected text is the same body with its breaks removed.
  std::erase_if(expected, [](char c) { return c == '\r' || c == '\n'; });
  const std::string text = HttpGetText(server_.Url("/breaks"));
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);  // a 200 KB text is not worth printing
}

TEST_F(Http, GetReturnsAnErrorPageLikeAnyBody) {
  // A 404 is not an error for GET: its body comes back with the breaks removed.
  EXPECT_EQ(HttpGetText(server_.Url("/missing")), "nothere");
}

TEST_F(Http, GetFollowsRedirectsOverHttpOnlyAndNotForever) {
  EXPECT_EQ(HttpGetText(server_.Url("/moved")), "ab");
  EXPECT_EQ(HttpGetText(server_.Url("/twice")), "ab");
  // /circle redirects to itself without end, and /to-file leaves HTTP; both must throw.
  for (const char* refused : {"/circle", "/to-file"}) {
    EXPECT_THROW(HttpGetText(server_.Url(refused)), HttpError) << refused;
  }
}

TEST_F(Http, PostDoesNotFollowARedirect) {
  std::string response;
  // The POST succeeds with the 302's own body.
  EXPECT_TRUE(HttpPostForm(server_.Url("/moved"), "x", response));
  EXPECT_EQ(response, "moved");
  EXPECT_EQ(server_.lastBody_, "");  // /echo never saw the form
}

TEST_F(Http, GetSendsTheProgramNameAsUserAgent) {
  // The header carries the running program's name, which for this test binary is
  // test_http_server_list.
  EXPECT_EQ(HttpGetText(server_.Url("/agent")), "test_http_server_list");
}

TEST(HttpFailure, UnreachableServiceRaisesAnErrorWithADescription) {
  try {
    HttpGetText(UnreachableUrl());
    FAIL() << "no error raised";
  } catch (const HttpError& e) {
    // The error carries a nonzero code and a non-empty message.
    EXPECT_NE(e.code(), 0);
    EXPECT_STRNE(e.what(), "");
  }
  std::string response = "untouched";
  // A failed POST returns false and leaves the response as it was.
  EXPECT_FALSE(HttpPostForm(UnreachableUrl(), "a=b", response));
  EXPECT_EQ(response, "untouched");
}

TEST_F(Http, PostSendsTheBodyAsGivenAndReturnsTheAnswer) {
  std::string response;
  const std::string body = "Account=j doe&Version=1.3.0.0";  // not URL-encoded on purpose
  EXPECT_TRUE(HttpPostForm(server_.Url("/echo"), body, response));
  EXPECT_EQ(server_.lastBody_, body);
  // The form is sent as URL-encoded form data without being encoded by the call.
  EXPECT_EQ(server_.lastType_, "application/x-www-form-urlencoded");
  EXPECT_EQ(response, "got:" + body);
}

TEST_F(Http, PostResponseIsCutAtItsFirstZeroByte) {
  std::string response;
  EXPECT_TRUE(HttpPostForm(server_.Url("/zero"), "x", response));
  EXPECT_EQ(response, "before");
}

TEST_F(Http, PostWithErrorStatusStillSucceedsWithItsBody) {
  std::string response;
  EXPECT_TRUE(HttpPostForm(server_.Url("/error"), "x", response));
  EXPECT_EQ(response, "server broke");
}

TEST_F(Http, PostWithEmptyBodyLeavesTheResponseAsPassed) {
  std::string response = "as passed";
  EXPECT_TRUE(HttpPostForm(server_.Url("/empty"), "x", response));
  // An empty answer leaves the response as passed rather than clearing it.
  EXPECT_EQ(response, "as passed");
}

// Used as a write callback taking size and count: 2 bytes then 1 give size 3, and the zero kept
// after the data lets "abc" be read as a C string. The buffer is released with free.
TEST(WriteToMemory, GrowsByEachBlockAndKeepsAZeroAfterTheData) {
  MemoryBuffer buffer;
  char first[] = {'a', 'b'};
  char second[] = {'c'};
  EXPECT_EQ(WriteToMemory(first, 1, 2, &buffer), 2u);
  EXPECT_EQ(WriteToMemory(second, 1, 1, &buffer), 1u);
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 3u);
  EXPECT_STREQ(buffer.data, "abc");
  std::free(buffer.data);
}

TEST(WriteToMemory, RefusesABodyBeyondTheLimitInsteadOfEndingTheProgram) {
  MemoryBuffer buffer;
  buffer.size = kHttpMaxBodyBytes;  // as if that much had arrived
  char more[] = {'x'};
  // With the size already at kHttpMaxBodyBytes, one more byte is refused by returning 0, which
  // makes libcurl abort the transfer; nothing is allocated, so data stays null.
  EXPECT_EQ(WriteToMemory(more, 1, 1, &buffer), 0u);
  EXPECT_EQ(buffer.data, nullptr);
}

}  // namespace

namespace {

// The program's end stops a transfer to a service that took the connection and never answers,
// instead of waiting out the time-out: both calls give up as failed, and the failure reads as
// words, libcurl's own text aside.
TEST(HttpFailure, CancelStopsATransferToASilentService) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket listens but never accepts: the client's connection completes in the backlog and
  // then waits for an answer that never comes.
  ASSERT_EQ(listen(fd, 4), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

  std::atomic<bool> cancel{false};
  // The flag is set after 300 ms, while the GET is still waiting.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  int code = 0;
  try {
    HttpGetText(url, &cancel);
  } catch (const HttpError& e) {
    code = e.code();
  }
  canceller.join();
  EXPECT_EQ(code, 42);  // CURLE_ABORTED_BY_CALLBACK, not the time-out
  std::string response = "untouched";
  // The flag is still set, so the POST fails too and leaves the response unchanged.
  EXPECT_FALSE(HttpPostForm(url, "a=b", response, &cancel));
  EXPECT_EQ(response, "untouched");
  close(fd);

  for (const int failure : {7, 6, 28, 99}) {  // connect, resolve, time-out, any other
    // Each code, including an unlisted one, gives a whole sentence that starts with "The service"
    // and ends with a period.
    const std::string sentence = HttpFailureSentence(failure);
    EXPECT_TRUE(sentence.starts_with("The service")) << failure << ": " << sentence;
    EXPECT_TRUE(sentence.ends_with(".")) << failure;
  }
}

}  // namespace
