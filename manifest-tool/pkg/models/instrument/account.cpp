#include "manifest-tool/pkg/models/instrument/account.h"

#include <crypt.h>
#include <sodium.h>

#include <cstring>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "manifest-tool/pkg/models/util/encoding.h"
#include "manifest-tool/pkg/models/util/random.h"

namespace kestrel::models::instrument {

namespace {

constexpr const char* AUTHENTICATION_FAILED = "Instrument authentication failed";
constexpr const char* PASSWORD_MISMATCH = "hashed password is not the hash of the given password";
constexpr size_t REQUEST_TOKEN_RANDOM_CHARS = 4;
constexpr size_t RESET_KEY_BYTES = crypto_sign_PUBLICKEYBYTES;
constexpr int64_t SECONDS_PER_DAY = 86400;

// Only bcrypt hashes are accepted: the crypt library would also verify other
// schemes, which this account never stores.
bool isBcryptHash(const std::string& hash) {
    for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
        if (hash.compare(0, 4, prefix) == 0) {
            return true;
        }
    }
    return false;
}

// None when the password hashes to the stored hash, else why not.
errors::MaybeError compareBcrypt(const std::string& hash, const std::string& password) {
    if (!isBcryptHash(hash)) {
        return errors::Error{"hashed password is not a bcrypt hash"};
    }
    // The crypt library reads the password only up to its first NUL byte, so
    // anything after one would go unchecked: such a password never matches.
    if (password.find('\0') != std::string::npos) {
        return errors::Error{PASSWORD_MISMATCH};
    }
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
    if (computed == nullptr || computed[0] == '*') {
        return errors::Error{"hashed password is not a bcrypt hash"};
    }
    const size_t length = std::strlen(computed);
    // Constant time, so that the comparison tells nothing about the hash.
    if (length != hash.size() || sodium_memcmp(computed, hash.data(), length) != 0) {
        return errors::Error{PASSWORD_MISMATCH};
    }
    return std::nullopt;
}

std::string utcDate(std::chrono::system_clock::time_point time, int64_t dayOffset) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time) + dayOffset * SECONDS_PER_DAY;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return date;
}

std::string localShortDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%y%m%d", &local);
    return date;
}

} // namespace

std::array<std::string, 4> resetTokenSignatureData(const std::string& requestToken, const std::string& serialNumber,
                                                   std::chrono::system_clock::time_point now) {
    std::array<std::string, 4> texts;
    for (int64_t i = 0; i < 4; ++i) {
        texts[static_cast<size_t>(i)] =
            fmt::format("{}-{}-{}-{}", requestToken, utcDate(now, i - 2), ResetTokenTag, serialNumber);
    }
    return texts;
}

errors::MaybeError Instrument::CheckLoginCredentials(const LoginCredentials* credentials) const {
    if (!InstrumentAccount) {
        return std::nullopt;
    }
    if (credentials == nullptr || credentials->Username != InstrumentAccount->Username) {
        return errors::Error{AUTHENTICATION_FAILED};
    }
    if (errors::MaybeError mismatch = compareBcrypt(InstrumentAccount->PasswordHash, credentials->Password)) {
        return errors::wrap(AUTHENTICATION_FAILED, *mismatch);
    }
    return std::nullopt;
}

void Instrument::CreatePasswordResetRequestToken(const std::string& version) {
    if (!InstrumentAccount || !InstrumentAccount->PasswordResetRequestToken.empty()) {
        return;
    }
    InstrumentAccount->PasswordResetRequestToken =
        fmt::format("{}-{}-{}", version, localShortDate(std::chrono::system_clock::now()),
                    util::GetRandomToken().substr(0, REQUEST_TOKEN_RANDOM_CHARS));
}

std::array<std::string, 4> Instrument::getResetTokenSignatureData(const std::string& requestToken) const {
    return resetTokenSignatureData(requestToken, SerialNumber, std::chrono::system_clock::now());
}

bool Instrument::VerifyPasswordResetToken(const std::string& resetToken, const std::string& resetPasswordKey) const {
    if (!InstrumentAccount || InstrumentAccount->PasswordResetRequestToken.empty()) {
        return false;
    }
    const std::optional<std::string> signature = util::Base64Decode(resetToken);
    const std::optional<std::string> key = util::Base64Decode(resetPasswordKey);
    if (!signature || !key || key->size() != RESET_KEY_BYTES || signature->size() != crypto_sign_BYTES) {
        return false;
    }
    if (sodium_init() < 0) {
        return false;
    }
    for (const std::string& text : getResetTokenSignatureData(InstrumentAccount->PasswordResetRequestToken)) {
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                        reinterpret_cast<const unsigned char*>(key->data())) == 0) {
            return true;
        }
    }
    return false;
}

void Instrument::ResetInstrumentAccount() {
    InstrumentAccount.reset();
}

} // namespace kestrel::models::instrument
