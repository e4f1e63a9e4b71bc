#include "updater/release/download.hpp"
#include "updater/release/update_flow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.hpp"
#include "support/https_server.hpp"
#include "support/scripted_server.hpp"

namespace vesprin::updater {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

TEST(Download, LimitsAllowLongTransfers) {
  PendingUpdate pending;
  const HttpOptions options = download_http_options(pending);
  EXPECT_EQ(options.total_timeout, std::nullopt);
  EXPECT_EQ(options.body_timeout, std::nullopt);
  EXPECT_EQ(options.connect_timeout, HttpOptions::Duration(30s));
  EXPECT_EQ(options.head_timeout, HttpOptions::Duration(30s));
  EXPECT_EQ(options.stall_timeout, HttpOptions::Duration(30s));
  EXPECT_EQ(options.max_body_bytes, std::nullopt);  // the build's, added by the update flow's defaults
  EXPECT_EQ(default_download_http_options(pending).max_body_bytes, MAX_INSTALLER_BYTES);
  EXPECT_EQ(MAX_INSTALLER_BYTES, 512u << 20);  // the default build setting
  ASSERT_TRUE(options.min_body_rate);
  EXPECT_EQ(options.min_body_rate->bytes, 65536u);
  EXPECT_EQ(options.min_body_rate->window, 60s);
  pending.request_time_limit = 5s;
  const HttpOptions limited = default_download_http_options(pending);
  EXPECT_EQ(limited.head_timeout, HttpOptions::Duration(5s));
  EXPECT_EQ(limited.stall_timeout, HttpOptions::Duration(5s));
  ASSERT_TRUE(limited.min_body_rate);
  EXPECT_EQ(limited.min_body_rate->window, 60s);
  EXPECT_EQ(download_user_agent("0.1.3"), "vesprin-launcher-updater/0.1.3");
  EXPECT_FALSE(reserve_installer_buffer(download_http_options(pending)));
}

// What the callbacks of one download saw.
struct DownloadRun {
  platform::GrowingBuffer installer;
  // Starts as a failure, so a run that never reaches the download cannot pass for a success.
  Expected<void> result = fail("not run");
  // The sizes in the order they arrived. A size of 0 is the end mark, sent once after the last
  // data of a complete body.
  std::vector<std::size_t> chunks;
  std::string chunk_bytes;  // the chunks' bytes, one after the other
  // One entry for each chunk, the end mark included, so this stays as long as `chunks`.
  std::vector<std::optional<std::uint64_t>> totals;
  int finished = 0;
  // Taken inside the finish callback, because the order of the two callbacks cannot be told from
  // the lists afterwards.
  bool finished_after_last_chunk = false;

  [[nodiscard]] std::string error() const { return result ? "no error" : result.error().message; }
  // Gives an empty string for a failed run, even if the buffer still holds bytes that arrived
  // before the failure.
  [[nodiscard]] std::string body() const {
    return result ? std::string(installer.bytes().begin(), installer.bytes().end()) : std::string{};
  }
};

// `stall_limit` stands in for the 30 seconds a body may be silent.
DownloadRun download_trusting(const std::string& ca_file, const std::string& url,
                              std::chrono::milliseconds stall_limit = 20s,
                              const std::vector<std::pair<std::string, std::string>>& extra_headers = {},
                              std::chrono::milliseconds head_limit = 20s,
                              std::optional<HttpOptions::MinimumRate> min_rate = std::nullopt) {
  PendingUpdate pending;
  pending.running_version = std::string(CURRENT_VERSION);
  pending.installer_url = url;
  pending.extra_headers = extra_headers;
  HttpOptions options = default_download_http_options(pending);
  options.extra_ca_file = ca_file;
  options.stall_timeout = stall_limit;
  options.connect_timeout = head_limit;
  options.head_timeout = head_limit;
  if (min_rate) options.min_body_rate = min_rate;
  DownloadRun run;
  auto installer = reserve_installer_buffer(options);
  if (!installer) {
    run.result = std::unexpected(installer.error());
    return run;
  }
  run.installer = std::move(*installer);
  run.result = download_update(
      pending, run.installer,
      [&](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total) {
        run.chunks.push_back(chunk.size());
        run.chunk_bytes.append(chunk.begin(), chunk.end());
        run.totals.push_back(total);
      },
      [&] {
        ++run.finished;
        run.finished_after_last_chunk = !run.chunks.empty() && run.chunks.back() == 0;
      },
      options);
  return run;
}

DownloadRun download(const TestServer& server, const std::string& url, std::chrono::milliseconds stall_limit = 20s,
                     const std::vector<std::pair<std::string, std::string>>& extra_headers = {},
                     std::chrono::milliseconds head_limit = 20s,
                     std::optional<HttpOptions::MinimumRate> min_rate = std::nullopt) {
  // The CA file always comes from `server`, even when `url` points to another host or port, as
  // some failure tests do.
  return download_trusting(server.ca_file(), url, stall_limit, extra_headers, head_limit, min_rate);
}

// A server on 127.0.0.1 that answers every request with the same bytes,
// exactly as given, and then closes the connection: for answers whose
// framing cpp-httplib would put right.
class RawServer {
 public:
  explicit RawServer(std::string answer)
      : server_(test::ScriptedServer::Scheme::Https, [answer = std::move(answer)](test::ScriptedExchange& x) {
          x.send(answer);
          return test::ScriptedExchange::End::Close;
        }) {}

  [[nodiscard]] std::string url(const std::string& path) const { return server_.url(path); }
  [[nodiscard]] std::string ca_file() const { return server_.ca_file(); }

 private:
  test::ScriptedServer server_;
};

// States what a complete download looks like: data chunks that are not empty, one end mark, the
// same total throughout and one finish call after the end mark. The ASSERT lines leave only this
// function, so the calling test goes on after a failure. The body must not be empty, since at
// least one data chunk is required.
void expect_complete(const DownloadRun& run, const std::string& body, std::optional<std::uint64_t> total,
                     const std::string& name) {
  ASSERT_TRUE(run.result) << name << ": " << run.error();
  EXPECT_EQ(run.body(), body) << name;
  ASSERT_GE(run.chunks.size(), 2u) << name;
  EXPECT_EQ(run.chunks.back(), 0u) << name;
  std::size_t sum = 0;
  // Leaves out the last entry, the end mark. Writing the bound as `i + 1 < size` also avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < run.chunks.size(); ++i) {
    EXPECT_GT(run.chunks[i], 0u) << name;
    sum += run.chunks[i];
  }
  EXPECT_EQ(sum, body.size()) << name;
  // Compares the bytes given to the callback as well as those in the buffer, so neither path can
  // lose or reorder data unnoticed.
  EXPECT_EQ(run.chunk_bytes, body) << name;
  for (const auto& t : run.totals) EXPECT_EQ(t, total) << name;
  EXPECT_EQ(run.finished, 1) << name;
  EXPECT_TRUE(run.finished_after_last_chunk) << name;
}

TEST(Download, AnnouncedSizes) {
  TestServer server;
  const std::string body = TestServer::pattern(1000);
  server.serve("/exact", 200, body, "application/octet-stream");
  // Chunked bodies, so that the announced size does not frame the body.
  auto chunked = [&](const std::string& path, std::optional<std::string> length) {
    // The handler copies `body` and `length` because it runs later, when the arguments of
    // `chunked` are gone.
    server.on(path, [body, length](const httplib::Request&, httplib::Response& res) {
      if (length) res.set_header("Content-Length", *length);
      res.set_chunked_content_provider("application/octet-stream",
                                       [body, sent = false](std::size_t, httplib::DataSink& sink) mutable {
                                         // The provider is called again until it reports the end:
                                         // the first call writes the body, the next one calls
                                         // done(). The flag is created anew for each request, so
                                         // every response starts from the beginning.
                                         if (!sent) {
                                           sink.write(body.data(), body.size());
                                           sent = true;
                                         } else {
                                           sink.done();
                                         }
                                         return true;
                                       });
    });
  };
  chunked("/none", std::nullopt);
  chunked("/plus", "+1000");
  chunked("/exponent", "1e3");

  struct Case {
    std::string path;
    std::optional<std::uint64_t> total;
  };
  // "1e3" only loses the total here. The body still arrives whole, because the chunked framing
  // marks its end; the same length without that framing is refused in BodiesFramedByTheirLength.
  const Case cases[] = {{"/exact", 1000}, {"/none", std::nullopt}, {"/plus", 1000}, {"/exponent", std::nullopt}};
  for (const Case& c : cases) expect_complete(download(server, server.url(c.path)), body, c.total, c.path);
}

// The announced size is passed on for progress and sizes nothing: memory
// follows the bytes that arrive, a commit step at a time, in one buffer.
TEST(Download, MemoryFollowsTheBytesNotTheAnnouncedSize) {
  TestServer server;
  const std::string small = TestServer::pattern(1000);
  const std::string large = TestServer::pattern(5 << 20);
  // 500 MiB is 524288000 bytes, which stays under the 512 MiB limit, so the size limit does not
  // refuse the announcement.
  const std::string announced = std::to_string(std::uint64_t{500} << 20);
  server.on("/announced-500-mib", [small, announced](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Length", announced);
    res.set_chunked_content_provider("application/octet-stream",
                                     [small, sent = false](std::size_t, httplib::DataSink& sink) mutable {
                                       if (sent) {
                                         sink.done();
                                       } else {
                                         sink.write(small.data(), small.size());
                                         sent = true;
                                       }
                                       return true;
                                     });
  });
  server.serve("/large", 200, large, "application/octet-stream");

  const DownloadRun hinted = download(server, server.url("/announced-500-mib"));
  // The callbacks still get the announced 524288000 as the total, although only 1000 bytes come.
  expect_complete(hinted, small, std::uint64_t{500} << 20, "500 MiB announced, 1000 bytes sent");
  // 1000 bytes need no more than the first commit. The capacity below is address space that was
  // reserved, not memory in use.
  EXPECT_EQ(hinted.installer.committed(), platform::GrowingBuffer::FIRST_COMMIT);
  EXPECT_EQ(hinted.installer.capacity(), MAX_INSTALLER_BYTES);

  const DownloadRun whole = download(server, server.url("/large"));
  expect_complete(whole, large, large.size(), "5 MiB");
  // The body is 5242880 bytes, and memory for it was committed in whole steps, well short of the
  // capacity.
  EXPECT_EQ(whole.installer.committed(), 3 * platform::GrowingBuffer::COMMIT_STEP);
}

// The body may take what is left of the caller's buffer, and no more, also
// when the options would allow more.
TEST(Download, TheBufferBoundsTheBody) {
  TestServer server;
  server.serve("/1000", 200, TestServer::pattern(1000), "application/octet-stream");
  server.serve("/1001", 200, TestServer::pattern(1001), "application/octet-stream");
  PendingUpdate pending;
  HttpOptions options = default_download_http_options(pending);
  options.extra_ca_file = server.ca_file();
  for (const std::string path : {"/1000", "/1001"}) {
    pending.installer_url = server.url(path);
    auto installer = platform::GrowingBuffer::reserve(1000);
    ASSERT_TRUE(installer);
    const auto result = download_update(pending, *installer, {}, {}, options);
    if (path == "/1000") {
      EXPECT_TRUE(result) << result.error().message;
      EXPECT_EQ(installer->size(), 1000u);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, "response body larger than 1000 bytes for url (" + server.url(path) + ")");
      EXPECT_EQ(installer->size(), 0u);
    }
  }
}

// Without Transfer-Encoding, the Content-Length (or the connection's end)
// marks the end of the body.
TEST(Download, BodiesFramedByTheirLength) {
  const std::string body = TestServer::pattern(1000);
  // Builds a full response by hand. The blank line that ends the head is added after the optional
  // length, so the header lands inside the head either way.
  auto answer = [&](std::optional<std::string> length) {
    std::string text =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Connection: close\r\n";
    if (length) text += "Content-Length: " + *length + "\r\n";
    return text + "\r\n" + body;
  };
  {
    RawServer server(answer(std::nullopt));
    expect_complete(download_trusting(server.ca_file(), server.url("/setup.exe")), body, std::nullopt,
                    "no length, up to the end of the connection");
  }
  {
    // The plus sign is accepted both for the total and for the framing: the body ends after 1000
    // bytes.
    RawServer server(answer("+1000"));
    expect_complete(download_trusting(server.ca_file(), server.url("/setup.exe")), body, 1000, "+1000");
  }
  // A length that is not a size leaves no sound end: refused rather than
  // cut short ("1e3" would otherwise end the body after one byte).
  for (const char* length : {"1e3", "1000abc", "-1"}) {
    RawServer server(answer(length));
    const DownloadRun run = download_trusting(server.ca_file(), server.url("/setup.exe"));
    EXPECT_EQ(run.error(), "error sending request for url (" + server.url("/setup.exe") + ")") << length;
    // The refusal comes at the head, so the callback never sees a byte of the body.
    EXPECT_TRUE(run.chunks.empty()) << length;
    EXPECT_EQ(run.finished, 0) << length;
  }
}

TEST(Download, SendsItsHeaders) {
  TestServer server;
  server.serve("/installer", 200, "MZ", "application/octet-stream");
  expect_complete(download(server, server.url("/installer")), "MZ", 2, "plain");
  // The name "user-agent" is written in lower case on purpose of the check below: it must replace
  // the default User-Agent, while Accept keeps its default.
  expect_complete(download(server, server.url("/installer"), 20s, {{"X-Channel", "beta"}, {"user-agent", "custom/1"}}),
                  "MZ", 2, "extra headers");
  const auto requests = server.requests();
  // Stops the test here if a request is missing, since the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("User-Agent"), "vesprin-launcher-updater/0.1.3");
  // The request does not offer to take a compressed body, so the installer is asked for as it is.
  EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(requests[1].header("X-Channel"), "beta");
  EXPECT_EQ(requests[1].header("User-Agent"), "custom/1");
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
}

TEST(Download, Failures) {
  TestServer server;
  server.serve("/missing", 404, "nope", "text/plain");
  server.serve("/teapot", 418, "", "text/plain");
  server.serve("/odd", 299, "fine", "text/plain");
  // The end of the redirect chain would succeed, so the failure of "/eleven" can only come from
  // the number of redirects.
  server.serve("/final", 200, "MZ", "application/octet-stream");
  server.redirect_chain("/eleven", 11, "/final");
  server.on("/negative", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Length", "-1");
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
      sink.write("MZ", 2);
      sink.done();
      return true;
    });
  });
  test::RefusingPort refusing;

  struct Case {
    std::string url;
    std::string expected;
  };
  // A status error gives the code and phrase but no address, while the other errors name one. For
  // the redirects it is the address where following stopped, "/eleven/10", not the one first asked
  // for.
  const Case cases[] = {
      {server.url("/missing"), "`Download request failed with status: 404 Not Found`"},
      {server.url("/teapot"), "`Download request failed with status: 418 I'm a teapot`"},
      {server.url("/eleven"), "error following redirect for url (" + server.url("/eleven/10") + ")"},
      {refusing.url("/setup.exe"), "error sending request for url (" + refusing.url("/setup.exe") + ")"},
      // libcurl refuses a response with a negative Content-Length outright.
      {server.url("/negative"), "error sending request for url (" + server.url("/negative") + ")"},
  };
  for (const Case& c : cases) {
    const DownloadRun run = download(server, c.url);
    EXPECT_EQ(run.error(), c.expected) << c.url;
    EXPECT_EQ(run.finished, 0) << c.url;
    // "/missing" does send a body, "nope", but the body of an error answer must not reach the
    // callback as installer data.
    EXPECT_TRUE(run.chunks.empty()) << c.url;
  }
  // An unusual code such as 299 still counts as success.
  expect_complete(download(server, server.url("/odd")), "fine", 4, "status 299");
}

// The installer comes over https only: any other address is refused before
// a request is made. The scheme's letter case does not matter.
TEST(Download, InstallerAddressMustUseHttps) {
  TestServer server;
  TestServer plain(TestServer::Scheme::Http);
  server.serve("/setup.exe", 200, "MZ", "application/octet-stream");
  plain.serve("/setup.exe", 200, "MZ", "application/octet-stream");
  // Uses the plain server's port, so that a request made by mistake would reach that server and
  // show up in its list.
  const std::string authority = "127.0.0.1:" + std::to_string(plain.port());
  for (const std::string& url :
       {plain.url("/setup.exe"), "HTTP://" + authority + "/setup.exe", "ftp://" + authority + "/setup.exe",
        authority + "/setup.exe", "//" + authority + "/setup.exe", "https-not://" + authority + "/setup.exe",
        " https://" + authority + "/setup.exe", std::string()}) {
    const DownloadRun run = download(server, url);
    // The message ends with the address exactly as given, leading space included; for the empty
    // address it ends after the colon and space.
    EXPECT_EQ(run.error(), "the installer URL must use https: " + url) << url;
    EXPECT_TRUE(run.chunks.empty()) << url;
    EXPECT_EQ(run.finished, 0) << url;
  }
  // The error text alone would not prove that nothing was sent. This does for the plain server.
  EXPECT_TRUE(plain.requests().empty());

  // Cuts the 5 characters of "https" and keeps "://" with the rest, so another spelling of the
  // scheme can be put in front.
  const std::string secure = server.url("/setup.exe").substr(std::string("https").size());
  for (const std::string scheme : {"HTTPS", "hTtPs"}) {
    expect_complete(download(server, scheme + secure), "MZ", 2, scheme);
  }
}

TEST(Download, LateHeadsAndStallsFailButSlowTransfersDoNot) {
  TestServer server;
  // Scaled down: a 3-second limit stands for the 30 seconds.
  server.serve_stalling("/stall", "MZ", 10s, "rest");
  server.serve_trickle("/trickle", 10000, 12, 500ms);  // 5.5 s, never 3 s quiet

  const DownloadRun stalled = download(server, server.url("/stall"), 3s);
  // A stall after the head is reported as a body error, unlike the late head below, which counts
  // as a failure to send the request.
  EXPECT_EQ(stalled.error(), "request or response body error for url (" + server.url("/stall") + ")");
  EXPECT_EQ(stalled.finished, 0);
  // Guards front() and back(), which need at least one chunk.
  ASSERT_FALSE(stalled.chunks.empty());
  EXPECT_EQ(stalled.chunks.front(), 2u);
  // The 2 bytes that came before the stall were passed on, but no end mark follows them. A
  // consumer must not take chunks alone as a sign of a complete installer.
  EXPECT_NE(stalled.chunks.back(), 0u);

  server.serve_slowly("/late-head", 6s, 200, "MZ", "application/octet-stream");
  // The head comes after 6 seconds and the head limit is 2, so the request fails before any body
  // is read.
  const DownloadRun late = download(server, server.url("/late-head"), 3s, {}, 2s);
  EXPECT_EQ(late.error(), "error sending request for url (" + server.url("/late-head") + ")");
  EXPECT_TRUE(late.chunks.empty());

  const auto start = std::chrono::steady_clock::now();
  const DownloadRun slow = download(server, server.url("/trickle"), 3s);
  // The transfer lasted longer than the 3-second limit and still succeeded, which shows that the
  // limit counts silence and not the whole time. It also ends long before the 60-second window of
  // the minimum rate.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
  expect_complete(slow, TestServer::pattern(10000), std::nullopt, "trickle");
  // The 12 pieces and the end mark make 13; a piece may be split further, so more are allowed.
  EXPECT_GE(slow.chunks.size(), 13u);
}

// Scaled down: 65536 bytes in 2 seconds stand for the same in 60. The same
// trickle that never stalls ends when its first window does.
TEST(Download, TransfersBelowTheMinimumRateFail) {
  TestServer server;
  server.serve_trickle("/trickle", 10000, 12, 500ms);
  const auto start = std::chrono::steady_clock::now();
  // With 500 ms between pieces the 3-second stall limit is never reached. The whole body has only
  // 10000 bytes, so no window can hold 65536 and the rate alone ends the transfer.
  const DownloadRun slow = download(server, server.url("/trickle"), 3s, {}, 20s, HttpOptions::MinimumRate{65536, 2s});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(slow.error(),
            "download too slow: fewer than 65536 bytes in 2 seconds for url (" + server.url("/trickle") + ")");
  EXPECT_GE(elapsed, 2s);
  // The trickle would need 5.5 seconds to finish, so ending before 5 shows that it was cut off.
  EXPECT_LT(elapsed, 5s);
  EXPECT_EQ(slow.finished, 0);
  EXPECT_FALSE(slow.chunks.empty());
  // Data came through before the cut, but no end mark, just as after a stall.
  EXPECT_NE(slow.chunks.back(), 0u);
}

}  // namespace
}  // namespace vesprin::updater
