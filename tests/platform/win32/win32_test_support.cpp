/*
 * Helpers through which a test starts copies of its own program and reads back what they leave on
 * disk. A Folder gives each test a private place, copy_self() puts the running executable there,
 * and the children's results arrive as files. Since a child writes at its own pace, tests poll
 * with wait_until() around read_file() before they compare.
 */
#include "win32_test_support.hpp"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/paths.hpp"
#include "platform/random.hpp"

namespace vesprin::test::win32 {

std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2166136261u ^ seed;
  for (std::size_t i = 0; i < size; ++i) {
    // The block number i / 4096 enters each step: bytes 0 to 4095 add 0, byte 4096 is the first to
    // add 1. The top byte is taken because the low bits of such products repeat in short cycles.
    state = state * 16777619u + static_cast<std::uint32_t>(i / 4096);
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::filesystem::path utf8_path(std::string_view text) {
  // A plain char string would be read in the ANSI code page on Windows; char8_t marks the text as
  // UTF-8.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path self_path() {
  auto path = platform::executable_path();
  if (!path) throw std::runtime_error(path.error().message);
  return *path;
}

void copy_self(const std::filesystem::path& target) {
  std::filesystem::copy_file(self_path(), target, std::filesystem::copy_options::overwrite_existing);
}

Folder::Folder(std::string_view prefix) {
  const auto base = platform::temp_directory();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>('a' + platform::random_below(26).value()));
    auto candidate = base / utf8_path(name);
    std::error_code error;
    // False without an error when the name is already taken, so a folder that existed before is
    // never adopted, nor later deleted.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be created");
}

Folder::~Folder() {
  // A child that has just ended may still hold a file for a moment.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The \\?\ form reaches files deeper than MAX_PATH too.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(L"\\\\?\\" + path_.wstring()), error);
    if (!error && !std::filesystem::exists(path_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Tested before the deadline, so the condition runs at least once, even with a limit of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

Records parse_records(std::string_view bytes) {
  Records records;
  while (!bytes.empty()) {
    const std::size_t key_end = bytes.find('\0');
    if (key_end == std::string_view::npos) break;
    const std::size_t value_end = bytes.find('\0', key_end + 1);
    // An unfinished last pair is dropped: "a\0b\0c" gives only (a, b).
    if (value_end == std::string_view::npos) break;
    records.emplace_back(std::string(bytes.substr(0, key_end)),
                         std::string(bytes.substr(key_end + 1, value_end - key_end - 1)));
    bytes.remove_prefix(value_end + 1);
  }
  return records;
}

std::vector<std::string> values_of(const Records& records, std::string_view key) {
  std::vector<std::string> values;
  for (const auto& [k, v] : records) {
    if (k == key) values.push_back(v);
  }
  return values;
}

// A file that cannot be opened reads as empty text, which lets callers poll for one not yet
// written. Binary mode keeps "\r\n" as it stands.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace vesprin::test::win32
