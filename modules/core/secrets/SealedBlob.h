#pragma once

#include <QByteArray>

#include <optional>

// Authenticated encryption of small byte strings under a 32-byte key, in the
// layout the secret store keeps on disk:
//   version byte 0x01 | 12-byte nonce | ciphertext (plaintext length) | 16-byte tag
// The version byte is also the associated data, so it cannot be changed
// without the tag failing.
namespace sealed {

inline constexpr int kKeyBytes = 32;
inline constexpr int kNonceBytes = 12;
inline constexpr int kTagBytes = 16;
inline constexpr int kOverheadBytes = 1 + kNonceBytes + kTagBytes;
inline constexpr int kMaxBlobBytes = 65536;

// Bytes from the private random generator. Throws std::invalid_argument for a
// negative count and std::runtime_error when the generator fails.
QByteArray randomBytes(int count);

// Throws std::invalid_argument for a key that is not 32 bytes and
// std::runtime_error when the cipher fails.
QByteArray seal(const QByteArray &key, const QByteArray &plaintext);

// Empty for every kind of failure (key length, size, version, tag); never throws.
std::optional<QByteArray> unseal(const QByteArray &key, const QByteArray &blob);

} // namespace sealed
