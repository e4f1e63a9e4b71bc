#include "updater/release/download.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "updater/http/status_reasons.hpp"
#include "updater/http/url.hpp"

namespace vesprin::updater {
namespace {

// The facility's own text for a refused status: the standard reason phrase,
// whatever the server wrote.
Error download_status_error(int status) {
  return Error{"`Download request failed with status: " + std::to_string(status) + " " +
               standard_reason_or_unknown(status) + "`"};
}

}  // namespace

std::string download_user_agent(std::string_view running_version) {
  return "vesprin-launcher-updater/" + std::string(running_version);
}

HttpOptions download_http_options(const PendingUpdate& pending) {
  HttpOptions options;
  const HttpOptions::Duration limit = pending.request_time_limit ? HttpOptions::Duration(*pending.request_time_limit)
                                                                 : HttpOptions::Duration(DOWNLOAD_HEAD_TIMEOUT);
  options.connect_timeout = limit;
  options.head_timeout = limit;
  options.stall_timeout = pending.request_time_limit ? limit : HttpOptions::Duration(DOWNLOAD_STALL_TIMEOUT);
  options.min_body_rate = HttpOptions::MinimumRate{DOWNLOAD_MIN_WINDOW_BYTES, DOWNLOAD_RATE_WINDOW};
  return options;
}

Expected<platform::GrowingBuffer> reserve_installer_buffer(const HttpOptions& options) {
  if (!options.max_body_bytes) return fail("the installer download has no size limit");
  const std::uint64_t capacity =
      std::min<std::uint64_t>(*options.max_body_bytes, std::numeric_limits<std::size_t>::max());
  return platform::GrowingBuffer::reserve(static_cast<std::size_t>(capacity));
}

Expected<void> download_update(const PendingUpdate& pending, platform::GrowingBuffer& installer,
                               const DownloadChunkHandler& on_chunk, const DownloadFinishedHandler& on_finished,
                               const HttpOptions& options) {
  // The installer comes over TLS only.
  if (!is_https_url(pending.installer_url)) return fail("the installer URL must use https: " + pending.installer_url);
  HttpOptions http = options;
  http.headers = pending.extra_headers;
  if (!find_header(http.headers, "Accept")) http.headers.emplace_back("Accept", "application/octet-stream");
  if (!find_header(http.headers, "User-Agent"))
    http.headers.emplace_back("User-Agent", download_user_agent(pending.running_version));
  // The client cuts the body off before it could overflow the buffer.
  const std::uint64_t room = installer.capacity() - installer.size();
  http.max_body_bytes = std::min(http.max_body_bytes.value_or(room), room);
  auto client = HttpClient::make(std::move(http));
  if (!client) return pass_up(client);

  std::optional<std::uint64_t> total;
  std::optional<Error> buffer_error;  // memory for a chunk could not be had
  auto head = client->get(
      pending.installer_url,
      [&](const HttpResponseHead& h) -> std::optional<HttpErrorKind> {
        if (h.status < 200 || h.status > 299) return HttpErrorKind::Status;
        if (const auto length = h.header("Content-Length")) {
          total = parse_content_length(*length);
          // Without Transfer-Encoding the Content-Length is what ends the
          // body, and one that is not a size leaves no sound end (RFC 9112,
          // 6.3): libcurl would take "1e3" as 1 and hand over a cut-off body
          // as complete. Such a response is refused, as libcurl itself
          // refuses "-1".
          if (!total && !h.header("Transfer-Encoding")) return HttpErrorKind::Request;
        }
        return std::nullopt;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (auto added = installer.append(chunk); !added) {
          buffer_error = std::move(added.error());
          return false;
        }
        if (on_chunk) on_chunk(installer.bytes().last(chunk.size()), total);
        return true;
      });
  if (buffer_error) return std::unexpected(std::move(*buffer_error));
  if (!head) {
    if (head.error().kind == HttpErrorKind::Status) return std::unexpected(download_status_error(head.error().status));
    return pass_up(head);
  }
  if (on_chunk) on_chunk({}, total);
  if (on_finished) on_finished();
  return {};
}

}  // namespace vesprin::updater
