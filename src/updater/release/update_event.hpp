// Messages from the update flow to the screen. The variant's alternative
// order is the order of the event tags.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "updater/release/channel.hpp"

namespace vesprin::updater {

namespace update_event {
struct Checking {
  friend bool operator==(const Checking&, const Checking&) = default;
};
// Sent before the installer's buffer is reserved, so a failed reservation shows up after it.
struct Downloading {
  std::string version;
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Progress {
  // The running sum, not the chunk's size: two chunks of 16384 bytes report 16384, then 32768.
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  friend bool operator==(const Progress&, const Progress&) = default;
};
// Sent when the body ends, before the signature's verdict, so Failed can still follow.
struct Installing {
  friend bool operator==(const Installing&, const Installing&) = default;
};
// Also sent when the quick check saw a newer version but the second manifest request yields no
// update.
struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace update_event

using UpdateEvent = std::variant<update_event::Checking, update_event::Downloading, update_event::Progress,
                                 update_event::Installing, update_event::UpToDate, update_event::Failed>;

using UpdateEventSender = Sender<UpdateEvent>;
using UpdateEventReceiver = Receiver<UpdateEvent>;

}  // namespace vesprin::updater
