#include "updater/release/install.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/temp_file.hpp"
#include "updater/release/handover.hpp"

namespace vesprin::updater {
namespace {

constexpr std::string_view NAME_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

using text::join;

std::string quoted(std::string_view text, std::string_view quotes) {
  std::string result(quotes);
  result += text;
  result += quotes;
  return result;
}

// A program in the System32 folder under SYSTEMROOT when that is set (and
// valid Unicode), else the same program of the system folder as Windows
// reports it: never one found by the standard search, which would look in
// the launcher's folder and the current folder first.
Expected<std::string> windows_program(std::string_view in_system32) {
  if (auto root = platform::environment_variable("SYSTEMROOT")) {
    return *root + "\\System32\\" + std::string(in_system32);
  }
  return platform::system_program(in_system32);
}

platform::ProcessCommand detached_command(std::string program, std::vector<std::string> arguments,
                                          const std::string& installer_path, bool no_console_window) {
  platform::ProcessCommand command;
  command.program = std::move(program);
  command.arguments = std::move(arguments);
  // Started in the installer's folder, not the launcher's current one: an
  // installer has no use for whatever folder the launcher was started from,
  // and Windows PowerShell 5.1's Start-Process reads its current folder as a
  // wildcard pattern, so that a "[" in its name would fail the start.
  command.working_directory = platform::path_from_utf8(installer_path).parent_path();
  // The launcher ends right away; the started program has nothing to read
  // from it or to tell it.
  command.standard_input = platform::Stdio::null;
  command.standard_output = platform::Stdio::null;
  command.standard_error = platform::Stdio::null;
  command.no_console_window = no_console_window;
  return command;
}

constexpr std::string_view UNSUPPORTED_FORMAT = "Unsupported update format for the current target";

// The little-endian number of `size` bytes at `at`, when they all lie
// within `bytes`.
std::optional<std::uint32_t> little_endian(std::span<const std::uint8_t> bytes, std::uint64_t at, std::size_t size) {
  if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[static_cast<std::size_t>(at) + i];
  return value;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::uint64_t at, std::span<const std::uint8_t> expected) {
  if (at > bytes.size() || bytes.size() - at < expected.size()) return false;
  return std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A DOS header whose e_lfanew (at 0x3C) leads to the PE signature and a
// machine Windows on x86, x86-64 or ARM64 runs.
bool is_windows_program(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t dos_magic[] = {'M', 'Z'};
  constexpr std::uint8_t pe_signature[] = {'P', 'E', 0, 0};
  if (!starts_with(bytes, 0, dos_magic)) return false;
  const auto pe_offset = little_endian(bytes, 0x3C, 4);
  if (!pe_offset || !starts_with(bytes, *pe_offset, pe_signature)) return false;
  const auto machine = little_endian(bytes, std::uint64_t{*pe_offset} + 4, 2);
  return machine && (*machine == 0x014C || *machine == 0x8664 || *machine == 0xAA64);
}

// The compound-file signature that every Windows Installer package begins
// with.
bool is_windows_installer_package(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t compound_file[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return starts_with(bytes, 0, compound_file);
}

Error start_failure(const Error& error) { return Error{"installer failed to start: " + error.message}; }

// The installer written to a new file in the temporary folder and kept;
// its full path. A file that cannot be written or kept is deleted.
Expected<std::string> write_installer(std::span<const std::uint8_t> installer, std::string_view extension) {
  std::filesystem::path folder = platform::temp_directory();
  if (folder.is_relative()) {
    auto current = platform::current_directory();
    if (!current) return pass_up(current);
    folder = *current / folder;
  }

  auto file = platform::create_file_with_new_name(folder, [extension]() -> Expected<std::string> {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) {
      const auto drawn = platform::random_below(62);
      if (!drawn) return pass_up(drawn);
      name += NAME_CHARACTERS[*drawn];
    }
    return name + std::string(extension);
  });
  if (!file) return pass_up(file);
  if (auto written = file->write_all(installer); !written) {
    Error error{written.error().message + " at path " + platform::path_to_utf8(file->path())};
    file->close();  // not kept: deleted
    return std::unexpected(std::move(error));
  }
  if (auto kept = file->keep(); !kept) {
    file->close();  // not kept: deleted
    return fail("failed to persist temporary file: " + kept.error().message);
  }
  file->close();
  return platform::path_to_utf8(file->path());
}

// A path as a PowerShell double-quoted string, surrounded by `quotes`.
std::string powershell_quoted(std::string_view path, std::string_view quotes) {
  return quoted(powershell_double_quoted_text(path), quotes);
}

// PowerShell starts the installer program and does not wait for it.
platform::ProcessCommand nsis_command(const std::string& powershell, const std::string& installer_path,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> powershell_arguments{"-NoProfile", "-WindowStyle", "Hidden", "Start-Process",
                                                powershell_quoted(installer_path, "\"")};
  if (!arguments.empty()) {
    powershell_arguments.push_back("-ArgumentList");
    powershell_arguments.push_back(join(arguments, ", "));
  }
  return detached_command(powershell, std::move(powershell_arguments), installer_path, /*no_console_window=*/true);
}

// PowerShell runs the Windows Installer, waits for it and then starts the
// launcher again; "$env:SYSTEMROOT" is left for PowerShell to expand. The
// package goes into the running launcher's folder: INSTALLFOLDER, a public
// property on msiexec's own command line, reaches the package's actions
// also where the Windows Installer runs them in its service, which sees
// none of the environment. Start-Process joins the list's elements with
// spaces, so msiexec reads INSTALLFOLDER="<folder>".
platform::ProcessCommand wix_command(const std::string& powershell, const std::string& installer_path,
                                     std::vector<std::string> arguments, const std::string& launcher_path) {
  const std::string folder = platform::path_to_utf8(platform::path_from_utf8(launcher_path).parent_path());
  arguments.push_back("\"INSTALLFOLDER=" + quoted(powershell_double_quoted_text(folder), "\"\"") + "\"");
  return detached_command(
      powershell,
      {"-NoProfile", "-WindowStyle", "Hidden", "Start-Process", "-Wait", "-FilePath",
       "$env:SYSTEMROOT\\System32\\msiexec.exe", "-ArgumentList", "/i,", powershell_quoted(installer_path, "\"\"\""),
       ", " + join(arguments, ", ") + ", /promptrestart;", "Start-Process", powershell_quoted(launcher_path, "\"")},
      installer_path, /*no_console_window=*/true);
}

// Without PowerShell the package still gets installed by the Windows
// Installer, only the launcher is not started again afterwards. The path
// goes to msiexec.exe itself, with no PowerShell to escape it for.
Expected<platform::ProcessCommand> windows_installer_command(const std::string& installer_path,
                                                             const std::vector<std::string>& arguments,
                                                             const std::string& launcher_path) {
  auto msiexec = windows_program("msiexec.exe");
  if (!msiexec) return pass_up(msiexec);
  std::vector<std::string> msiexec_arguments{"/i", quoted(installer_path, "\"\"\"")};
  msiexec_arguments.insert(msiexec_arguments.end(), arguments.begin(), arguments.end());
  msiexec_arguments.push_back("INSTALLFOLDER=" +
                              platform::path_to_utf8(platform::path_from_utf8(launcher_path).parent_path()));
  msiexec_arguments.push_back("/promptrestart");
  return detached_command(std::move(*msiexec), std::move(msiexec_arguments), installer_path,
                          /*no_console_window=*/false);
}

}  // namespace

Expected<void> check_installer_content(InstallerKind kind, std::span<const std::uint8_t> installer) {
  switch (kind) {
    case InstallerKind::Nsis:
      if (!is_windows_program(installer)) return fail("the installer is not a Windows program");
      return {};
    case InstallerKind::Wix:
      if (!is_windows_installer_package(installer)) return fail("the installer is not a Windows Installer package");
      return {};
    case InstallerKind::App:
    case InstallerKind::AppImage: break;
  }
  return fail(UNSUPPORTED_FORMAT);
}

std::string powershell_double_quoted_text(std::string_view text) {
  // U+201C, U+201D and U+201E in UTF-8: E2 80 9C, E2 80 9D, E2 80 9E.
  auto typographic_quote_at = [text](std::size_t i) {
    if (i + 2 >= text.size()) return false;
    const auto last = static_cast<unsigned char>(text[i + 2]);
    return text[i] == '\xE2' && text[i + 1] == '\x80' && last >= 0x9C && last <= 0x9E;
  };
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$' || c == '`' || c == '"' || typographic_quote_at(i)) escaped += '`';
    escaped += c;
  }
  return escaped;
}

std::vector<std::string> installer_arguments(InstallerKind kind, InstallStyle style,
                                             const std::vector<std::string>& extra) {
  std::vector<std::string> arguments;
  const bool windows_installer = kind == InstallerKind::Wix;
  switch (style) {
    case InstallStyle::Passive:
      arguments = windows_installer ? std::vector<std::string>{"/passive"} : std::vector<std::string>{"/P", "/R"};
      break;
    case InstallStyle::Quiet:
      arguments = windows_installer ? std::vector<std::string>{"/quiet"} : std::vector<std::string>{"/S", "/R"};
      break;
    case InstallStyle::BasicUi:
      if (windows_installer) arguments = {"/qb+"};
      break;
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

Error install_update(const PendingUpdate& update, std::span<const std::uint8_t> installer) {
  const InstallerKind kind = update.installer_kind;
  const bool program = kind == InstallerKind::Nsis;
  if (!program && kind != InstallerKind::Wix) return Error{std::string(UNSUPPORTED_FORMAT)};
  // Only bytes of the announced kind are written and started.
  if (auto content = check_installer_content(kind, installer); !content) return content.error();

  // The update goes into the running launcher's folder, and the restart
  // after a Windows Installer run needs the launcher's path; asked before
  // the file is written, so that this failure leaves nothing behind.
  auto path = platform::executable_path();
  if (!path) return path.error();
  const std::string launcher_path = platform::path_to_utf8(*path);

  const auto installer_path = write_installer(installer, program ? ".exe" : ".msi");
  if (!installer_path) return installer_path.error();

  const std::vector<std::string> arguments =
      installer_arguments(kind, update.config.install_style, update.config.extra_installer_arguments);
  // What the installer and the launcher it starts learn of this update:
  // the version it installs, and for the installer program the folder it
  // goes into (its command line stays "/P /R").
  const auto environment = handover_environment(
      update.version, program ? std::optional(platform::path_to_utf8(path->parent_path())) : std::nullopt);
  const auto powershell = windows_program("WindowsPowerShell\\v1.0\\powershell.exe");
  Expected<void> started = pass_up(powershell);
  if (powershell) {
    auto command = program ? nsis_command(*powershell, *installer_path, arguments)
                           : wix_command(*powershell, *installer_path, arguments, launcher_path);
    command.environment_changes = environment;
    started = platform::start_detached(command);
  }
  // Ending now would look like a started update while nothing runs.
  if (!started && !program) {
    auto command = windows_installer_command(*installer_path, arguments, launcher_path);
    if (command) command->environment_changes = environment;
    started = command ? platform::start_detached(*command) : Expected<void>(pass_up(command));
  }
  if (!started) return start_failure(started.error());
  platform::exit_process_now(0);
}

}  // namespace vesprin::updater
