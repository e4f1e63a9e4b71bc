#include "updater/signing/verify.hpp"

#include <sodium.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/signing/minisign.hpp"
#include "updater/signing/update_keys.hpp"

namespace vesprin::updater {
namespace {

constexpr std::string_view VERIFICATION_FAILED = "The signature verification failed";

constexpr std::string_view UNNAMED_RELEASE =
    "the installer's signature names no release version and format; sign it with the release tool";

// The value of the one field of `key` in the signed comment; nothing when
// the comment has none, or more than one.
std::optional<std::string_view> single_field(const std::vector<minisign::CommentField>& fields, std::string_view key) {
  std::optional<std::string_view> value;
  for (const minisign::CommentField& field : fields) {
    if (field.key != key) continue;
    if (value) return std::nullopt;
    value = field.value;
  }
  return value;
}

Error signed_for_another(std::string_view key, std::string_view signed_value, std::string_view offered) {
  return Error{"the installer is signed for " + std::string(key) + " " + std::string(signed_value) + ", not " +
               std::string(offered)};
}

// The release the trusted comment vouches for is the one offered: exactly
// one version and one format field, each equal to the offered one.
Expected<void> check_signed_release(std::string_view trusted_comment, const OfferedRelease& offered) {
  const auto fields = minisign::trusted_comment_fields(trusted_comment);
  const auto version = single_field(fields, "version");
  const auto format = single_field(fields, "format");
  if (!version || !format) return fail(UNNAMED_RELEASE);
  if (*version != offered.version) return std::unexpected(signed_for_another("version", *version, offered.version));
  if (*format != offered.format) return std::unexpected(signed_for_another("format", *format, offered.format));
  return {};
}

bool sodium_ready() {
  // A function-local static: initialised once, safely, whichever thread
  // comes first.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The key and the signature that are to verify an installer.
struct Parties {
  minisign::PublicKey key;
  minisign::Signature signature;
};

// Both read and matched; the first fault found, in the order the checks
// come: the keys' texts, the signature's, then the key id the signature
// names, which one of the keys must have.
Expected<Parties> read_parties(std::string_view signature_base64, std::string_view public_keys) {
  const auto keys = parse_update_keys(public_keys);
  if (!keys) return pass_up(keys);

  const auto signature_text = minisign::decode_file_text(signature_base64);
  if (!signature_text) return pass_up(signature_text);
  auto signature = minisign::read_signature(*signature_text);
  if (!signature) return pass_up(signature);

  const minisign::PublicKey* key = find_update_key(*keys, signature->key_id);
  if (key == nullptr) return fail("The signature was created with a different key than the one provided");
  if (!sodium_ready()) return fail("the cryptographic library could not be initialised");
  return Parties{*key, std::move(*signature)};
}

}  // namespace

struct InstallerVerification::State {
  explicit State(Expected<Parties> read) : parties(std::move(read)) {}

  Expected<Parties> parties;
  // "ED" signs the 64-byte BLAKE2b-512 hash (no key) of the installer,
  // taken here as its bytes are added; "Ed" signs the bytes themselves.
  bool prehashed = false;
  crypto_generichash_state hash{};
  bool hash_failed = false;
  // Where the bytes added lie: finish() judges that memory and no other.
  const std::uint8_t* first = nullptr;
  std::uint64_t added = 0;
  bool one_run = true;  // each chunk began where the one before ended

  [[nodiscard]] bool is_what_was_added(std::span<const std::uint8_t> installer) const {
    return one_run && added == installer.size() && (added == 0 || first == installer.data());
  }
};

InstallerVerification::InstallerVerification(std::string_view signature_base64, std::string_view public_keys)
    : state_(std::make_unique<State>(read_parties(signature_base64, public_keys))) {
  State& s = *state_;
  if (!s.parties || s.parties->signature.algorithm != minisign::ALGORITHM_PREHASHED) return;
  static_assert(crypto_generichash_BYTES_MAX == 64);
  s.prehashed = crypto_generichash_init(&s.hash, nullptr, 0, crypto_generichash_BYTES_MAX) == 0;
  if (!s.prehashed) s.parties = fail(VERIFICATION_FAILED);
}

InstallerVerification::~InstallerVerification() = default;
InstallerVerification::InstallerVerification(InstallerVerification&&) noexcept = default;
InstallerVerification& InstallerVerification::operator=(InstallerVerification&&) noexcept = default;

void InstallerVerification::add(std::span<const std::uint8_t> chunk) {
  State& s = *state_;
  if (chunk.empty()) return;
  if (s.first == nullptr) {
    s.first = chunk.data();
  } else if (chunk.data() != s.first + s.added) {
    s.one_run = false;
  }
  s.added += chunk.size();
  if (s.prehashed && crypto_generichash_update(&s.hash, chunk.data(), chunk.size()) != 0) s.hash_failed = true;
}

Expected<void> InstallerVerification::finish(std::span<const std::uint8_t> installer,
                                             const OfferedRelease& offered) const {
  const State& s = *state_;
  if (!s.parties) return pass_up(s.parties);
  const Parties& p = *s.parties;

  // The hash covers the bytes added; a verdict on any other memory, even
  // of the same size, would approve bytes that were never checked.
  if (!s.is_what_was_added(installer)) return fail(VERIFICATION_FAILED);

  int verdict = -1;
  if (s.prehashed) {
    // The running hash stays as it is, so that finish() may be asked again.
    crypto_generichash_state running = s.hash;
    if (s.hash_failed) return fail(VERIFICATION_FAILED);
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    if (crypto_generichash_final(&running, hash.data(), hash.size()) != 0) {
      return fail(VERIFICATION_FAILED);
    }
    verdict = crypto_sign_verify_detached(p.signature.signature.data(), hash.data(), hash.size(), p.key.key.data());
  } else {
    verdict =
        crypto_sign_verify_detached(p.signature.signature.data(), installer.data(), installer.size(), p.key.key.data());
  }
  if (verdict != 0) return fail(VERIFICATION_FAILED);

  // The global signature covers the signature bytes and then the trusted
  // comment, so an altered comment fails here.
  std::string global_message(p.signature.signature.begin(), p.signature.signature.end());
  global_message += p.signature.trusted_comment;
  if (crypto_sign_verify_detached(p.signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  p.key.key.data()) != 0) {
    return fail(VERIFICATION_FAILED);
  }
  // Only a comment that verified is read.
  return check_signed_release(p.signature.trusted_comment, offered);
}

Expected<void> verify_update(std::span<const std::uint8_t> installer, std::string_view signature_base64,
                             std::string_view public_keys, const OfferedRelease& offered) {
  InstallerVerification verification(signature_base64, public_keys);
  verification.add(installer);
  return verification.finish(installer, offered);
}

}  // namespace vesprin::updater
