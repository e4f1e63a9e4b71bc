// What the POSIX build answers for the Windows system services it stands in
// for: the system's programs by their bare names (the tests' stand-ins are
// found on PATH), no proxy settings beyond the environment, and the machine's
// identifier from /etc/machine-id.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/file.hpp"
#include "platform/machine_id.hpp"
#include "platform/process.hpp"
#include "platform/system_proxy.hpp"

namespace vesprin::platform {
namespace {

TEST(PosixSystem, MachineIdIsTheOneInEtc) {
  const auto text = read_file("/etc/machine-id");
  ASSERT_TRUE(text) << text.error().message;
  const auto id = machine_id();
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id + "\n", *text);
}

TEST(PosixSystem, SystemProgramsByTheirFileNames) {
  struct Case {
    std::string path;
    std::string program;
  };
  for (const auto& c : {Case{"cmd.exe", "cmd.exe"}, Case{"tasklist.exe", "tasklist.exe"},
                        Case{"WindowsPowerShell\\v1.0\\powershell.exe", "powershell.exe"}}) {
    const auto program = system_program(c.path);
    ASSERT_TRUE(program) << program.error().message;
    EXPECT_EQ(*program, c.program);
  }
}

TEST(PosixSystem, NoProxySettingsOutsideTheEnvironment) {
  EXPECT_EQ(system_proxy({"https://updates.example/latest.json", "https", "updates.example"}, std::chrono::seconds(1)),
            std::nullopt);
}

}  // namespace
}  // namespace vesprin::platform
