#include "updater/download.hpp"

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"
#include "build_config.hpp"
#include "platform/memory.hpp"

namespace vesprin {
namespace {

// The facility's own text for a refused status: the standard reason phrase,
// whatever the server wrote.
Error download_status_error(int status) {
  const auto reason = standard_reason_phrase(status);
  return Error{"`Download request failed with status: " + std::to_string(status) + " " +
               std::string(reason ? *reason : "<unknown status code>") + "`"};
}

// Without a bound on the body, the room reserved for an announced size
// stops here: the header is only a hint from the server.
constexpr std::uint64_t UNBOUNDED_RESERVE = std::uint64_t{1} << 28;

// Makes room in `buffer` for `more` bytes. The first room is the announced
// size, when there is one (the client refuses one above the bound), made
// resident at once: faulting a fresh buffer in page by page as the body
// arrives can cost as much as the transfer itself. After that the buffer
// doubles, as a vector does, until doubling would pass half the bound; then
// it grows to the bound in one step. A reallocation holds the old block and
// its copy at once, and this keeps the two within the bound.
void make_room(std::vector<std::uint8_t>& buffer, std::size_t more, std::optional<std::uint64_t> total,
               std::optional<std::uint64_t> bound) {
  const std::uint64_t needed = std::uint64_t{buffer.size()} + more;
  if (needed <= buffer.capacity()) return;
  std::uint64_t room = 0;
  if (buffer.capacity() == 0 && total) {
    room = std::min(*total, bound.value_or(UNBOUNDED_RESERVE));
    if (room >= needed) {
      buffer.reserve(static_cast<std::size_t>(room));
      platform::make_resident(buffer.data(), buffer.capacity());
      return;
    }
  } else {
    room = std::uint64_t{buffer.capacity()} * 2;
    if (bound && room > *bound / 2) room = *bound;
  }
  buffer.reserve(static_cast<std::size_t>(std::max(room, needed)));
}

// The installer comes over TLS only: the scheme, up to the first colon, is
// "https" in any letter case.
bool uses_https(std::string_view url) {
  const std::size_t colon = url.find(':');
  return colon != std::string_view::npos && ascii::iequals(url.substr(0, colon), "https");
}

}  // namespace

std::string download_user_agent() { return "vesprin-launcher-updater/" + std::string(CURRENT_VERSION); }

HttpOptions download_http_options(const PendingUpdate& pending) {
  HttpOptions options;
  const HttpOptions::Duration limit = pending.request_time_limit ? HttpOptions::Duration(*pending.request_time_limit)
                                                                 : HttpOptions::Duration(DOWNLOAD_HEAD_TIMEOUT);
  options.connect_timeout = limit;
  options.head_timeout = limit;
  options.stall_timeout = pending.request_time_limit ? limit : HttpOptions::Duration(DOWNLOAD_STALL_TIMEOUT);
  options.max_body_bytes = MAX_INSTALLER_BYTES;
  return options;
}

Expected<std::vector<std::uint8_t>> download_update(const PendingUpdate& pending, const DownloadChunkHandler& on_chunk,
                                                    const DownloadFinishedHandler& on_finished,
                                                    const HttpOptions& options) {
  if (!uses_https(pending.installer_url)) return fail("the installer URL must use https: " + pending.installer_url);
  HttpOptions http = options;
  http.headers = pending.extra_headers;
  if (!find_header(http.headers, "Accept")) http.headers.emplace_back("Accept", "application/octet-stream");
  if (!find_header(http.headers, "User-Agent")) http.headers.emplace_back("User-Agent", download_user_agent());
  auto client = HttpClient::make(std::move(http));
  if (!client) return std::unexpected(client.error().to_error());

  std::optional<std::uint64_t> total;
  std::vector<std::uint8_t> buffer;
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
        make_room(buffer, chunk.size(), total, options.max_body_bytes);
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        if (on_chunk) on_chunk(std::span(buffer).last(chunk.size()), total);
      });
  if (!head) {
    if (head.error().kind == HttpErrorKind::Status) return std::unexpected(download_status_error(head.error().status));
    return std::unexpected(head.error().to_error());
  }
  if (on_chunk) on_chunk({}, total);
  if (on_finished) on_finished();
  return buffer;
}

}  // namespace vesprin
