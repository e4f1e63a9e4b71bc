// What a launcher started by a self-update says: the variables the update
// hands over read strictly, the notice's text, whether the update check
// runs, and which events leave the notice on the status line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/update_notice.hpp"
#include "updater/release/handover.hpp"

namespace vesprin::app {
namespace {

using updater::UpdateFailure;

// One handover and the notice it must give. A row whose text is nullopt expects no notice, so its
// check value is never compared.
struct Case {
  const char* name;
  std::optional<std::string> version;  // VESPRIN_UPDATE_TO
  std::optional<std::string> reason;   // VESPRIN_UPDATE_FAILED
  std::string current;                 // the running launcher's version
  std::optional<std::string> text;     // the notice; none: the ordinary start
  bool check = true;                   // whether the update check runs
};

TEST(UpdateNotice, HandoverReadStrictlyAndTold) {
  // The prefix 0.2.0- is 6 bytes and the 58 letters bring it to 64, the longest version the table
  // expects to be taken. The row that appends one more letter makes 65 and gets no notice.
  const std::string long_version = "0.2.0-" + std::string(58, 'a');  // 64 bytes
  // The running version decides the outcome: equal to the handed-over one means updated, even with
  // a reason set; older means the install failed, and the reason picks the wording; newer means
  // the handover is ignored. With 0.2.0 handed over, running 0.2.0, 0.1.3 and 0.3.0 give these
  // three results.
  const Case cases[] = {
      {"nothing handed over", std::nullopt, std::nullopt, "0.1.3", std::nullopt},
      {"updated", "0.2.0", std::nullopt, "0.2.0", "Actualizado a la versión 0.2.0."},
      {"updated, a reason is no news", "0.2.0", "in-use", "0.2.0", "Actualizado a la versión 0.2.0."},
      {"updated to a pre-release", "0.2.0-rc.1", std::nullopt, "0.2.0-rc.1", "Actualizado a la versión 0.2.0-rc.1."},
      {"in use", "0.2.0", "in-use", "0.1.3",
       "No se pudo instalar la versión 0.2.0: el programa seguía en uso. Sigues con la 0.1.3.", false},
      {"write", "0.2.0", "write", "0.1.3",
       "No se pudo instalar la versión 0.2.0: no se pudo escribir el programa nuevo. Sigues con la 0.1.3.", false},
      {"rolled back", "0.2.0", "no-start", "0.1.3",
       "No se pudo instalar la versión 0.2.0: la nueva versión no arrancó. Sigues con la 0.1.3.", false},
      {"no reason (the Windows Installer failed)", "0.2.0", std::nullopt, "0.1.3",
       "No se pudo instalar la versión 0.2.0: el instalador no pudo terminar. Sigues con la 0.1.3.", false},
      {"an unknown reason is as none", "0.2.0", "antivirus", "0.1.3",
       "No se pudo instalar la versión 0.2.0: el instalador no pudo terminar. Sigues con la 0.1.3.", false},
      {"a reason code in capitals is unknown", "0.2.0", "IN-USE", "0.1.3",
       "No se pudo instalar la versión 0.2.0: el instalador no pudo terminar. Sigues con la 0.1.3.", false},
      {"64 bytes of version", long_version, "write", "0.1.3",
       "No se pudo instalar la versión " + long_version +
           ": no se pudo escribir el programa nuevo. Sigues con la 0.1.3.",
       false},
      {"65 bytes of version", long_version + "a", "write", "0.1.3", std::nullopt},
      {"a running newer version ignores it", "0.2.0", "write", "0.3.0", std::nullopt},
      {"a leading v", "v0.2.0", "write", "0.1.3", std::nullopt},
      {"spaces", " 0.2.0", "write", "0.1.3", std::nullopt},
      {"free text", "la nueva", "write", "0.1.3", std::nullopt},
      {"empty", "", "write", "0.1.3", std::nullopt},
      {"two numbers", "0.2", "write", "0.1.3", std::nullopt},
      {"a line feed after it", "0.2.0\n", "write", "0.1.3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto notice = update_notice(updater::read_update_handover(c.version, c.reason), c.current);
    // Both must be present or both absent before either is dereferenced below. A mismatch ends the
    // whole test here, so later rows are not run.
    ASSERT_EQ(notice.has_value(), c.text.has_value());
    if (!notice) continue;
    EXPECT_EQ(notice->text, *c.text);
    EXPECT_EQ(notice->check_for_updates, c.check);
  }
}

// The answer depends on both the text and the event: a notice survives Checking and UpToDate, the
// events of a check that finds nothing new, and gives way to the other four.
TEST(UpdateNotice, OnlyTheCheckQuietEventsLeaveTheNotice) {
  using namespace updater::update_event;
  const std::string updated = "Actualizado a la versión 0.2.0.";
  EXPECT_TRUE(keeps_update_notice(updated, Checking{}));
  EXPECT_TRUE(keeps_update_notice(updated, UpToDate{}));
  EXPECT_FALSE(keeps_update_notice(updated, Downloading{"0.3.0"}));
  EXPECT_FALSE(keeps_update_notice(updated, Progress{1, 2}));
  EXPECT_FALSE(keeps_update_notice(updated, Installing{}));
  EXPECT_FALSE(keeps_update_notice(updated, Failed{"x"}));
  // Any other text is replaced as always.
  EXPECT_FALSE(keeps_update_notice("Comprobando actualizaciones…", UpToDate{}));
  // Checking does not keep a text by itself; the line has to hold a notice already.
  EXPECT_FALSE(keeps_update_notice("Abriendo Alpha 0.01…", Checking{}));
}

TEST(UpdateNotice, StartedEventNameReadStrictly) {
  // An accepted name comes back unchanged. An empty optional never equals a string, so this also
  // fails if the name is refused.
  EXPECT_EQ(updater::read_started_event_name("Local\\vesprin-update-started-1234-0A1B2C3D"),
            "Local\\vesprin-update-started-1234-0A1B2C3D");
  // In order: nothing at all, the prefix with no suffix, the Global namespace, another prefix, a
  // further backslash, a space, and a suffix of 33 characters. The accepted suffix above has 13.
  for (const char* bad :
       {"", "Local\\vesprin-update-started-", "Global\\vesprin-update-started-1",
        "Local\\vesprin-launcher-0123456789abcdef", "Local\\vesprin-update-started-1\\x",
        "Local\\vesprin-update-started-1 2", "Local\\vesprin-update-started-123456789012345678901234567890123"}) {
    EXPECT_FALSE(updater::read_started_event_name(std::string(bad))) << bad;
  }
  EXPECT_FALSE(updater::read_started_event_name(std::nullopt));
}

// A nullopt value stands for a variable to clear. Changes is a vector, so the order of the entries
// is compared as well as their content.
TEST(UpdateNotice, InstallerEnvironmentNamesTheVersionAndClearsTheRest) {
  using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(updater::handover_environment("0.2.0", std::string("C:\\Juegos\\Vesprin")),
            (Changes{{"VESPRIN_UPDATE_TO", "0.2.0"},
                     {"VESPRIN_UPDATE_FOLDER", "C:\\Juegos\\Vesprin"},
                     {"VESPRIN_UPDATE_FAILED", std::nullopt},
                     {"VESPRIN_UPDATE_STARTED", std::nullopt}}));
  // Without a folder the entry stays in its place with no value, rather than being left out.
  EXPECT_EQ(updater::handover_environment("0.2.0", std::nullopt), (Changes{{"VESPRIN_UPDATE_TO", "0.2.0"},
                                                                           {"VESPRIN_UPDATE_FOLDER", std::nullopt},
                                                                           {"VESPRIN_UPDATE_FAILED", std::nullopt},
                                                                           {"VESPRIN_UPDATE_STARTED", std::nullopt}}));
}

}  // namespace
}  // namespace vesprin::app
