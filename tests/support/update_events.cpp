/*
 * Turns an update event into one line of text by visiting the variant with a struct of overloads,
 * so an event kind that no overload accepts fails to compile.
 */
#include "support/update_events.hpp"

#include <variant>

namespace vesprin::test {

std::string describe(const updater::UpdateEvent& event) {
  struct {
    std::string operator()(const updater::update_event::Checking&) const { return "Checking"; }
    std::string operator()(const updater::update_event::Downloading& e) const { return "Downloading " + e.version; }
    std::string operator()(const updater::update_event::Progress& e) const {
      // Presence is tested, not value, so a known total of 0 prints as 0 rather than a dash.
      return "Progress " + std::to_string(e.downloaded) + "/" + (e.total ? std::to_string(*e.total) : std::string("-"));
    }
    std::string operator()(const updater::update_event::Installing&) const { return "Installing"; }
    std::string operator()(const updater::update_event::UpToDate&) const { return "UpToDate"; }
    std::string operator()(const updater::update_event::Failed& e) const { return "Failed " + e.message; }
  } visitor;
  return std::visit(visitor, event);
}

}  // namespace vesprin::test
