// The installer download of a pending update: the whole body into one
// contiguous buffer in memory, with a report after every chunk that arrives.
// The buffer holds memory only for the bytes that have arrived: an
// announced Content-Length is passed on for progress and sizes nothing.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/growing_buffer.hpp"
#include "updater/http/client.hpp"
#include "updater/release/pending_update.hpp"

namespace vesprin::updater {

// The download's time limits. A transfer that keeps moving is never cut
// off, however long the installer takes on a slow line: the limits apply to
// reaching the server and getting the response head, and to each wait for
// the next byte of the body.
inline constexpr std::chrono::seconds DOWNLOAD_HEAD_TIMEOUT{30};
inline constexpr std::chrono::seconds DOWNLOAD_STALL_TIMEOUT{30};
// The slowest download taken: at least this many bytes in every minute,
// the minutes counted one after another from the response head. A line
// that slow would take days over an installer, and a server that sends a
// byte every 29 seconds would otherwise hold the update, and its memory, as
// long as it likes.
inline constexpr std::uint64_t DOWNLOAD_MIN_WINDOW_BYTES = 65536;
inline constexpr std::chrono::seconds DOWNLOAD_RATE_WINDOW{60};

// Called with each chunk of the body as it arrives (the bytes just added
// to the buffer, which stay there for as long as the caller keeps it), then
// once with no bytes at its end, each time with the announced total
// (Content-Length).
using DownloadChunkHandler =
    std::function<void(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;
using DownloadFinishedHandler = std::function<void()>;

// The facility's product token, sent as the download's User-Agent: it
// names the running launcher's version.
[[nodiscard]] std::string download_user_agent(std::string_view running_version);

// The limits above, or the pending update's request_time_limit in place of
// the time limits when it is set. The body's size limit and the trust are
// the build's, which the update flow's defaults add
// (default_download_http_options).
[[nodiscard]] HttpOptions download_http_options(const PendingUpdate& pending);

// An empty buffer for the installer, its capacity the options'
// max_body_bytes: address space only, with memory committed as the bytes
// arrive. Failure: "the installer download has no size limit" when the
// options set none; the system's text.
[[nodiscard]] Expected<platform::GrowingBuffer> reserve_installer_buffer(const HttpOptions& options);

// GET of `pending.installer_url` with its extra headers, then "Accept:
// application/octet-stream" and the User-Agent unless already given, the
// body appended to `installer` (empty, as a rule). The caller owns the
// bytes, also when the download fails, so that it may go on reading the
// chunks it was handed (BackgroundVerification hashes them on a thread of
// its own) until it lets the buffer go.
// Errors: "the installer URL must use https: {url}" for any other scheme
// (compared without regard to case), before any request; the client's
// messages; "`Download request failed with status:
// {code} {standard reason}`" for a status outside 200 to 299; "error sending
// request for url ({address})" also for a response without Transfer-Encoding
// whose Content-Length is not a size, as nothing then marks the body's end;
// "response body larger than {limit} bytes for url ({address})" past the
// options' max_body_bytes or the room left in `installer`, whichever is
// less (declared or sent); "download too slow: fewer than {bytes} bytes in
// {seconds} seconds for url ({address})" below the options' min_body_rate;
// the system's text when memory for the bytes that arrived cannot be
// committed.
// `on_finished` is called once, after the final zero-byte `on_chunk`, when
// the whole body has arrived. The limits and trust come from `options`; its
// headers are not used.
[[nodiscard]] Expected<void> download_update(const PendingUpdate& pending, platform::GrowingBuffer& installer,
                                             const DownloadChunkHandler& on_chunk,
                                             const DownloadFinishedHandler& on_finished, const HttpOptions& options);

}  // namespace vesprin::updater
