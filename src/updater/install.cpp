#include "updater/install.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "base/fatal.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/temp_file.hpp"

namespace vesprin {
namespace {

constexpr std::string_view NAME_CHARACTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

std::string quoted(std::string_view text, std::string_view quotes) {
  std::string result(quotes);
  result += text;
  result += quotes;
  return result;
}

// A program in the System32 folder under SYSTEMROOT when that is set (and
// valid Unicode), else the bare name for the system's program search.
std::string system_program(std::string_view under_system_root, std::string_view bare_name) {
  if (auto root = platform::environment_variable("SYSTEMROOT")) {
    return *root + std::string(under_system_root);
  }
  return std::string(bare_name);
}

platform::ProcessCommand detached_command(std::string program, std::vector<std::string> arguments,
                                          bool no_console_window) {
  platform::ProcessCommand command;
  command.program = std::move(program);
  command.arguments = std::move(arguments);
  // The launcher ends right away; the started program has nothing to read
  // from it or to tell it.
  command.standard_input = platform::Stdio::null;
  command.standard_output = platform::Stdio::null;
  command.standard_error = platform::Stdio::null;
  command.no_console_window = no_console_window;
  return command;
}

Error start_failure(const Error& error) { return Error{"installer failed to start: " + error.message}; }

}  // namespace

std::vector<std::string> installer_arguments(std::string_view kind, InstallStyle style,
                                             const std::vector<std::string>& extra) {
  std::vector<std::string> arguments;
  const bool windows_installer = kind == "wix";
  switch (style) {
    case InstallStyle::Passive:
      arguments = windows_installer ? std::vector<std::string>{"/passive"}
                                    : std::vector<std::string>{"/P", "/R"};
      break;
    case InstallStyle::Quiet:
      arguments = windows_installer ? std::vector<std::string>{"/quiet"}
                                    : std::vector<std::string>{"/S", "/R"};
      break;
    case InstallStyle::BasicUi:
      if (windows_installer) arguments = {"/qb+"};
      break;
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

Error install_update(const PendingUpdate& update, std::span<const std::uint8_t> installer) {
  const std::string& kind = update.installer_kind;
  std::string extension;
  if (kind == "nsis") {
    extension = ".exe";
  } else if (kind == "wix") {
    extension = ".msi";
  } else {
    return Error{"Unsupported update format for the current target"};
  }

  // The restart after a Windows Installer run needs the launcher's path;
  // asked before the file is written, so that this failure leaves nothing
  // behind.
  std::optional<std::string> launcher_path;
  if (kind == "wix") {
    auto path = platform::executable_path();
    if (!path) return path.error();
    launcher_path = platform::path_to_utf8(*path);
  }

  std::filesystem::path folder = platform::temp_directory();
  if (folder.is_relative()) {
    auto current = platform::current_directory();
    if (!current) return current.error();
    folder = *current / folder;
  }

  auto file = platform::create_file_with_new_name(folder, [&extension] {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += NAME_CHARACTERS[platform::random_below(62)];
    return name + extension;
  });
  if (!file) return file.error();
  if (auto written = file->write_all(installer); !written) {
    Error error{written.error().message + " at path " + platform::path_to_utf8(file->path())};
    file->close();  // not kept: deleted
    return error;
  }
  if (auto kept = file->keep(); !kept) {
    file->close();  // not kept: deleted
    return Error{"failed to persist temporary file: " + kept.error().message};
  }
  file->close();
  const std::string installer_path = platform::path_to_utf8(file->path());

  const std::vector<std::string> arguments =
      installer_arguments(kind, update.config.install_style, update.config.extra_installer_arguments);
  const std::string powershell =
      system_program("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "powershell.exe");

  if (kind == "nsis") {
    std::vector<std::string> powershell_arguments{"-NoProfile", "-WindowStyle", "Hidden",
                                                  "Start-Process", quoted(installer_path, "\"")};
    if (!arguments.empty()) {
      powershell_arguments.push_back("-ArgumentList");
      powershell_arguments.push_back(join(arguments, ", "));
    }
    auto started = platform::start_detached(
        detached_command(powershell, std::move(powershell_arguments), /*no_console_window=*/true));
    if (!started) return start_failure(started.error());
  } else {
    // PowerShell runs the Windows Installer, waits for it and then starts
    // the launcher again; "$env:SYSTEMROOT" is left for PowerShell to expand.
    std::vector<std::string> powershell_arguments{
        "-NoProfile",
        "-WindowStyle",
        "Hidden",
        "Start-Process",
        "-Wait",
        "-FilePath",
        "$env:SYSTEMROOT\\System32\\msiexec.exe",
        "-ArgumentList",
        "/i,",
        quoted(installer_path, "\"\"\""),
        ", " + join(arguments, ", ") + ", /promptrestart;",
        "Start-Process",
        quoted(*launcher_path, "\"")};
    auto started = platform::start_detached(
        detached_command(powershell, std::move(powershell_arguments), /*no_console_window=*/true));
    if (!started) {
      // Without PowerShell the package still gets installed, only the
      // launcher is not started again afterwards.
      std::vector<std::string> msiexec_arguments{"/i", quoted(installer_path, "\"\"\"")};
      msiexec_arguments.insert(msiexec_arguments.end(), arguments.begin(), arguments.end());
      msiexec_arguments.push_back("/promptrestart");
      auto fallback = platform::start_detached(
          detached_command(system_program("\\System32\\msiexec.exe", "msiexec.exe"),
                           std::move(msiexec_arguments), /*no_console_window=*/false));
      // Ending now would look like a started update while nothing runs.
      if (!fallback) return start_failure(fallback.error());
    }
  }
  platform::exit_process_now(0);
}

}  // namespace vesprin
