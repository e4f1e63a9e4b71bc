// The status line's text for every kind of update event.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/screen.hpp"

namespace vesprin::app {
namespace {

// Makes the percentage product overflow in the saturation cases below.
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

struct Case {
  const char* name;
  updater::UpdateEvent event;
  std::string text;
};

// The percentage is received times 100 divided by total, rounded down and capped at 100, so 999 of
// 1000 gives 99%. An absent or zero total leaves the percentage out, which also avoids dividing by
// zero.
TEST(StatusText, EveryEventKind) {
  using namespace updater::update_event;
  // In the saturating case 2^62 times 100 exceeds 64 bits and sticks at MAX; MAX / (MAX / 100) is
  // 100, whereas a wrapped product would be 0 and show 0%. With MAX of MAX the product sticks at
  // MAX too, so the quotient is 1, hence 1% for a finished download.
  const Case cases[] = {
      {"checking", Checking{}, "Comprobando actualizaciones…"},
      {"downloading", Downloading{"0.2.0"}, "Descargando launcher 0.2.0…"},
      {"progress half", Progress{500, 1000}, "Descargando actualización… 50%"},
      {"progress drops the remainder", Progress{999, 1000}, "Descargando actualización… 99%"},
      {"progress at the start", Progress{0, 1000}, "Descargando actualización… 0%"},
      {"progress complete", Progress{1000, 1000}, "Descargando actualización… 100%"},
      {"progress beyond the total", Progress{5000, 1000}, "Descargando actualización… 100%"},
      {"progress product saturates", Progress{std::uint64_t{1} << 62, MAX / 100}, "Descargando actualización… 100%"},
      {"progress saturated, huge total", Progress{MAX, MAX}, "Descargando actualización… 1%"},
      {"progress without a total", Progress{12345, std::nullopt}, "Descargando actualización…"},
      {"progress with a zero total", Progress{12345, 0}, "Descargando actualización…"},
      {"installing", Installing{}, "Instalando la actualización…"},
      {"up to date", UpToDate{}, "Todo al día."},
      {"failed", Failed{"No se pudo comprobar la actualización: timeout"},
       "Sin comprobar actualizaciones: No se pudo comprobar la actualización: timeout"},
      {"failed, empty", Failed{""}, "Sin comprobar actualizaciones: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_text(c.event), c.text) << c.name;
  }
}

}  // namespace
}  // namespace vesprin::app
