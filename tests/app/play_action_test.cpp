#include "app/play_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/standin.hpp"

namespace vesprin::app {
namespace {

namespace fs = std::filesystem;

class FakeContext final : public gui::Context {
 public:
  void request_redraw() override { ++redraw_requests; }
  void close_window() override { ++close_requests; }
  [[nodiscard]] std::uint64_t frames_shown() const override { return frames; }
  void drop_input() override { ++drop_input_requests; }
  int redraw_requests = 0;
  int close_requests = 0;
  int drop_input_requests = 0;
  std::uint64_t frames = 0;
};

// A launcher with two versions in a game root, and stand-in "tasklist.exe"
// and "cmd.exe" first on PATH.
class PlayActionTest : public ::testing::Test {
 protected:
  PlayActionTest() : path_(standins_.path()) {
    standins_.install("tasklist.exe", {.standard_output = "INFO: No tasks are running.\r\n"});
    standins_.install("cmd.exe");
    app_.game_root = standins_.path() / "game";
    fs::create_directories(app_.game_root);
    // The directory must exist first, as ofstream creates none. Only this script is written;
    // missing.bat is deliberately absent, so index 1 is a version that cannot start.
    std::ofstream(app_.game_root / "start-1815.cmd") << "@echo off\r\n";
    app_.versions = {
        game::GameVersion{
            .id = "v2", .name = "Edición 1815", .released = "2024-05-01", .notes = "", .launch = "start-1815.cmd"},
        game::GameVersion{
            .id = "v1", .name = "Prólogo", .released = "2023-01-01", .notes = "", .launch = "missing.bat"},
    };
    app_.status = "Todo al día.";
  }

  std::size_t check_runs() const { return standins_.runs("tasklist.exe").size(); }

  // One activation as the screen makes it: the opening text in one frame,
  // that frame shown, and the check and start at the beginning of the next.
  void activate() {
    play_selected(app_, context_);
    ++context_.frames;
    (void)run_pending_play(app_, context_);
  }

  // Declared before path_, which is initialised from its directory; members are destroyed in
  // reverse, so PATH is dealt with before the directory goes.
  test::StandinDir standins_;
  test::ScopedPathPrepend path_;
  LauncherApp app_;
  FakeContext context_;
};

TEST_F(PlayActionTest, NothingHappensWithoutAValidSelection) {
  for (const std::optional<std::size_t> selected : {std::optional<std::size_t>(), std::optional<std::size_t>(2)}) {
    app_.selected = selected;
    activate();
    EXPECT_EQ(app_.status, "Todo al día.");
  }
  EXPECT_EQ(check_runs(), 0u);
  EXPECT_TRUE(standins_.runs("cmd.exe").empty());
  EXPECT_EQ(context_.close_requests, 0);
}

TEST_F(PlayActionTest, StartClosesTheWindowAndKeepsTheOpeningText) {
  app_.selected = 0;
  const auto versions_before = app_.versions;
  activate();
  EXPECT_EQ(app_.status, "Abriendo Edición 1815…");
  EXPECT_EQ(context_.close_requests, 1);
  EXPECT_EQ(check_runs(), 1u);
  const auto run = standins_.wait_for_run("cmd.exe");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"/D", "/C", (app_.game_root / "start-1815.cmd").string()}));
  EXPECT_EQ(run->working_directory, app_.game_root.string());
  EXPECT_EQ(app_.versions, versions_before);
  EXPECT_EQ(app_.selected, 0u);
}

TEST_F(PlayActionTest, RunningGameIsRefusedAndTheWindowStays) {
  standins_.configure("tasklist.exe", {.standard_output = "\"Vesprin-Desktop.exe\",\"4242\",\"Console\"\r\n"});
  app_.selected = 0;
  activate();
  EXPECT_EQ(app_.status, "Ya hay una partida abierta. Ciérrala antes de lanzar otra.");
  EXPECT_EQ(context_.close_requests, 0);
  EXPECT_EQ(check_runs(), 1u);
  EXPECT_TRUE(standins_.runs("cmd.exe").empty());
}

TEST_F(PlayActionTest, FailedStartLeavesItsTextAndARetryChecksAgain) {
  app_.selected = 1;
  activate();
  EXPECT_EQ(app_.status, "No se encuentra missing.bat.");
  activate();
  EXPECT_EQ(app_.status, "No se encuentra missing.bat.");
  EXPECT_EQ(check_runs(), 2u);
  EXPECT_EQ(context_.close_requests, 0);

  // Without "cmd.exe" on the system, the start itself fails.
  fs::remove(standins_.path("cmd.exe"));
  app_.selected = 0;
  activate();
  EXPECT_EQ(app_.status, "No se pudo abrir Edición 1815: No such file or directory (os error 2)");
  EXPECT_EQ(context_.close_requests, 0);
}

// The activation only writes the opening text and asks for a frame; the
// check waits until that frame has been shown, runs once, and has the
// input that came in meanwhile dropped.
TEST_F(PlayActionTest, TheCheckWaitsForTheFrameThatShowsTheOpeningText) {
  app_.selected = 0;
  play_selected(app_, context_);
  EXPECT_EQ(app_.status, "Abriendo Edición 1815…");
  EXPECT_EQ(context_.redraw_requests, 1);
  // Further passes of the same frame run nothing.
  EXPECT_FALSE(run_pending_play(app_, context_));
  EXPECT_FALSE(run_pending_play(app_, context_));
  EXPECT_EQ(check_runs(), 0u);
  EXPECT_EQ(context_.close_requests, 0);

  ++context_.frames;
  EXPECT_TRUE(run_pending_play(app_, context_));
  EXPECT_EQ(check_runs(), 1u);
  EXPECT_EQ(context_.drop_input_requests, 1);
  EXPECT_EQ(context_.close_requests, 1);
  ++context_.frames;
  EXPECT_FALSE(run_pending_play(app_, context_));
  EXPECT_EQ(check_runs(), 1u);
}

TEST_F(PlayActionTest, MissingTasklistCountsAsNoGameRunning) {
  fs::remove(standins_.path("tasklist.exe"));
  app_.selected = 0;
  activate();
  EXPECT_EQ(app_.status, "Abriendo Edición 1815…");
  EXPECT_EQ(context_.close_requests, 1);
  EXPECT_TRUE(standins_.wait_for_run("cmd.exe"));
}

}  // namespace
}  // namespace vesprin::app
